// The Model Context Protocol as the agent server speaks it: one JSON-RPC message in, at most one
// reply out. Only tools are offered. Tool calls answer through a continuation, so a call that
// waits lets other messages be answered meanwhile. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/value.h"

namespace agent {

// A tool's answer: its content items, or the failure text sent back as an error result.
using ToolAnswer = vova::Result<core::json::Array, std::string>;
using ToolDone = std::function<void(ToolAnswer)>;

// The typed readers of one call's arguments.
struct Args {
  core::json::Object values;

  std::optional<bool> boolean(std::string_view key) const;
  // A number, a Boolean as 1 or 0, or a string that is wholly a C-locale number.
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  // An array of strings, or one string as a list of one; else empty.
  std::vector<std::string> strings(std::string_view key) const;
  // A non-empty string, or the failure "`key` is needed.".
  vova::Result<std::string, std::string> required(std::string_view key) const;
  // `number` as a 64-bit integer, the fraction dropped; none when absent, a failure when the
  // number has no integer.
  vova::Result<std::optional<int64_t>, std::string> integer(std::string_view key) const;
};

// A JSON value as `Args::number` reads it.
std::optional<double> numberOf(const core::json::Value& value);

// Whether a call gives every argument in `required`, readable and not empty (else "`key` is
// needed.", or the text `needed` holds for that key), and each argument it gives reads as its
// schema in `properties` says: its type, a finite number, a whole number that fits 64 bits. The
// objects and lists inside arguments are looked into by their own schemas, and a null counts as
// not given; only the call's own arguments are required.
vova::Result<void, std::string> checkArguments(const core::json::Object& properties,
                                               const std::vector<std::string>& required, const Args& args,
                                               const std::map<std::string, std::string>& needed = {});

struct Tool {
  std::string name;
  std::string description;
  core::json::Object properties;
  std::vector<std::string> required;
  bool readOnly = false;
  std::function<void(const Args&, ToolDone)> run;

  // Its tools/list form.
  core::json::Value dictionary() const;
};

// A one-item content array: `value` as sorted, indented JSON text; a failure when it holds a
// number that isn't finite, which JSON has no way to write.
ToolAnswer textContent(const core::json::Value& value);
core::json::Value textItem(std::string text);
core::json::Value imageItem(std::string_view png);

// The texts the agent reads, with this desktop's key names and screen.
std::string forAgent(std::string_view text);
extern const std::string_view kInstructions;

// What a client may ask for as the protocol version; the newest when it asks for another.
std::string protocolVersion(const core::json::Value& asked);

// One line a client sent, as the server takes it: the message to hand on, or the reply it gets
// at once (a parse error; an invalid request or its params when a number or text in it can't be
// read), or neither (a blank line, or a notification).
struct Line {
  std::optional<core::json::Object> message;
  std::optional<core::json::Object> reply;
};
Line readLine(std::string_view line);

class Mcp {
 public:
  // `tools` builds the whole table; it is called once, when first needed, and the table kept.
  explicit Mcp(std::function<std::vector<Tool>()> tools) : tools_(std::move(tools)) {}

  // Handles one message; `reply` is called once with the reply, at once or after a tool's wait,
  // and never for a message that gets none.
  void handle(const core::json::Object& message, std::function<void(core::json::Object)> reply);

 private:
  // The table, built once: building it for every call cost a stream of calls a twentieth of its time.
  const std::shared_ptr<const std::vector<Tool>>& table();
  std::function<std::vector<Tool>()> tools_;
  std::shared_ptr<const std::vector<Tool>> table_;
};

}  // namespace agent
