// The agent's sheet operations as the shell's scripted actions reach them. The agent binds the
// real ones; tests lend a fake. Each fails with the text the user is to see.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/json/value.h"

namespace shell {

class AgentOperations {
 public:
  template <class T>
  using Answer = vova::Result<T, std::string>;

  virtual ~AgentOperations() = default;
  // Adds a thing described by `arguments` ("kind" and its fields) to the named sheet, or the one
  // on screen. A link waits for its card to fill in, so the answer may come later.
  virtual void add(const std::optional<std::string>& sheet, const core::json::Object& arguments,
                   std::function<void(Answer<core::json::Value>)> done) = 0;
  virtual Answer<core::json::Value> newSheet() = 0;
  virtual Answer<core::json::Value> openSheet(const std::string& id) = 0;
  // Summaries ("id", "first_words", "created"), newest first.
  virtual Answer<std::vector<core::json::Value>> listSheets(const std::optional<std::string>& query,
                                                            int64_t limit) = 0;
  // The same answered through `done`, which may run later.
  using ListedThen = std::function<void(Answer<std::vector<core::json::Value>>)>;
  virtual void listSheetsThen(const std::optional<std::string>& query, int64_t limit, ListedThen done) {
    done(listSheets(query, limit));
  }
  // The sheet's Markdown reading; none when it has no text.
  virtual Answer<std::optional<std::string>> readSheet(const std::optional<std::string>& sheet,
                                                       bool full) = 0;
  // Brings the panel out with the sheet on screen.
  virtual Answer<void> reveal() = 0;
};

}  // namespace shell
