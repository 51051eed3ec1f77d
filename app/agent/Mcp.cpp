/*
 * Takes an agent's JSON-RPC lines and answers them, running tools on request. readLine turns a
 * line of text into a message or an immediate error reply, and Mcp::handle answers the protocol's
 * own methods itself and passes tools/call to the named tool's run, wrapping whatever comes back
 * in a result. The Args readers and checkArguments share numberOf and the same limits for whole
 * numbers, so that an argument that passes the check also reads afterwards. The tool table is
 * built on first use and shared by listing and calling.
 */
#include "app/agent/Mcp.h"

#include <locale.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "app/keys/OpenKey.h"
#include "app/telemetry/Telemetry.h"
#include "app/version/Version.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace agent {
namespace json = core::json;

std::optional<bool> Args::boolean(std::string_view key) const {
  const json::Value* v = values.find(key);
  return v ? v->as_bool() : std::nullopt;
}

namespace {

// strtod in the C locale whatever LC_NUMERIC says; the whole text must be the number.
std::optional<double> cNumber(const std::string& text) {
  // Made once, on the first call, and kept for the life of the process. In a locale with a decimal
  // comma plain strtod would stop at the point of "1.5", and the whole-text test below would
  // refuse it.
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || !c) return std::nullopt;
  // No leading or trailing spaces: strtod would skip the leading ones.
  if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  double d = strtod_l(text.c_str(), &end, c);
  // "12px" stops after 2 of its 4 characters and is refused. Texts such as "inf", "nan" and
  // "1e999" do pass and give a number that isn't finite, so callers have to test for that
  // themselves.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return d;
}

}  // namespace

std::optional<double> numberOf(const json::Value& value) {
  if (auto b = value.as_bool()) return *b ? 1.0 : 0.0;
  if (auto d = value.as_f64()) return d;
  if (const auto* s = value.if_string()) return cNumber(*s);
  return std::nullopt;
}

std::optional<double> Args::number(std::string_view key) const {
  const json::Value* v = values.find(key);
  return v ? numberOf(*v) : std::nullopt;
}

std::optional<std::string> Args::string(std::string_view key) const {
  const json::Value* v = values.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return *v->if_string();
}

std::vector<std::string> Args::strings(std::string_view key) const {
  const json::Value* v = values.find(key);
  if (!v) return {};
  if (const auto* s = v->if_string()) return {*s};
  std::vector<std::string> out;
  for (const auto& item : v->items()) {
    // One item that isn't text empties the whole answer: ["a", 1] gives no strings, not just "a".
    if (!item.is_string()) return {};
    out.push_back(*item.if_string());
  }
  return out;
}

vova::Result<std::string, std::string> Args::required(std::string_view key) const {
  auto s = string(key);
  if (!s || s->empty()) return vova::err(std::string("`").append(key) + "` is needed.");
  return *s;
}

vova::Result<std::optional<int64_t>, std::string> Args::integer(std::string_view key) const {
  auto d = number(key);
  if (!d) return std::optional<int64_t>();
  // The fraction goes before the range is tested, so 2.9 gives 2 and -2.9 gives -2. The limit is
  // 2^63, the first double past the largest int64_t; casting it or anything beyond would be
  // undefined. The comparison is on the absolute value, so -2^63 is refused too, although it would
  // fit.
  double whole = std::trunc(*d);
  if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0)
    return vova::err(std::string("`").append(key) + "` has to be a whole number.");
  return std::optional<int64_t>(static_cast<int64_t>(whole));
}

namespace {

using Checked = vova::Result<void, std::string>;

Checked refused(std::string_view key, std::string_view why) {
  return vova::err(std::string("`").append(key) + "` " + std::string(why));
}

// A schema without a type, or with a list of types, gives an empty text, which matches none of the
// types tested below; checkValue then lets the value through.
std::string_view typeOf(const json::Object& schema) {
  const json::Value* type = schema.find("type");
  return type && type->is_string() ? std::string_view(*type->if_string()) : std::string_view();
}

// Gives an empty object instead of a null, so lookups can be chained without tests. Otherwise the
// reference points into `schema` and lasts only as long as that does.
const json::Object& part(const json::Object& schema, std::string_view key) {
  static const json::Object none;
  const json::Value* found = schema.find(key);
  return found && found->is_object() ? *found->if_object() : none;
}

bool whole(double d) {
  // Has to keep the same limits as Args::integer, or an argument accepted here could fail when the
  // tool reads it.
  double w = std::trunc(d);
  return std::isfinite(w) && std::fabs(w) < 9223372036854775808.0;
}

// What a required argument must at least be; anything less is not given.
bool given(const json::Value& v, const json::Object& schema) {
  // An empty text counts as missing, while false for a number counts as given, since numberOf
  // reads it as 0. A text that is no number, such as "abc", is therefore reported as needed and
  // not as the wrong type.
  std::string_view type = typeOf(schema);
  if (type == "string") return v.is_string() && !v.if_string()->empty();
  if (type == "boolean") return v.is_bool();
  if (type == "number" || type == "integer") return numberOf(v).has_value();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array() || (v.is_string() && typeOf(part(schema, "items")) == "string");
  return !v.is_null();
}

// Declared ahead because it and checkValue call each other, once for each level of nested objects.
Checked checkMembers(const json::Object& values, const json::Object& properties);

// `v` as `schema` types it; a null is an argument not given, but never an element of a list.
Checked checkValue(std::string_view key, const json::Value& v, const json::Object& schema, bool element) {
  if (v.is_null() && !element) return {};
  std::string_view type = typeOf(schema);
  if (type == "string" && !v.is_string()) return refused(key, "needs to be text.");
  if (type == "boolean" && !v.is_bool()) return refused(key, "needs to be true or false.");
  if (type == "number") {
    auto d = numberOf(v);
    if (!d) return refused(key, "needs a number.");
    // Reached by texts such as "1e999", which numberOf reads as infinity.
    if (!std::isfinite(*d)) return refused(key, "needs a finite number.");
  }
  if (type == "integer") {
    auto d = numberOf(v);
    if (!d || !whole(*d)) return refused(key, "needs a whole number in range.");
  }
  if (type == "object") {
    if (!v.is_object()) return refused(key, "needs to be an object.");
    return checkMembers(*v.if_object(), part(schema, "properties"));
  }
  if (type == "array") {
    const json::Object& items = part(schema, "items");
    std::string_view itemType = typeOf(items);
    // One text stands for a list of one, as `Args::strings` reads it.
    if (v.is_string() && itemType == "string") return {};
    if (!v.is_array())
      return refused(key, itemType == "string" ? "needs to be a list of texts." : "needs to be a list.");
    for (const auto& item : v.items()) {
      // What is not an object in a list of objects is the operation's to refuse, in its words.
      if (itemType == "object" && !item.is_object()) continue;
      if (itemType == "string" && !item.is_string()) return refused(key, "needs to be a list of texts.");
      // Items are checked under the list's own key, so a refusal names the list and not the
      // position in it. Passing true makes a null item go through the type tests instead of
      // counting as not given.
      VOVA_TRY_VOID(checkValue(key, item, items, true));
    }
  }
  return {};
}

Checked checkMembers(const json::Object& values, const json::Object& properties) {
  // Goes by the schema's properties, not by the values, so an argument the schema doesn't list is
  // passed over without a refusal.
  for (const auto& [name, schema] : properties)
    if (const json::Value* v = values.find(name); v && schema.is_object())
      VOVA_TRY_VOID(checkValue(name, *v, *schema.if_object(), false));
  return {};
}

}  // namespace

vova::Result<void, std::string> checkArguments(const json::Object& properties,
                                               const std::vector<std::string>& required, const Args& args,
                                               const std::map<std::string, std::string>& needed) {
  // Missing arguments are reported before wrong types, in the order of `required`. A name that
  // `properties` doesn't describe is judged by an empty schema, where anything but null will do.
  for (const auto& name : required) {
    const json::Value* v = args.values.find(name);
    if (v && given(*v, part(properties, name))) continue;
    if (auto text = needed.find(name); text != needed.end()) return vova::err(text->second);
    return refused(name, "is needed.");
  }
  return checkMembers(args.values, properties);
}

json::Value Tool::dictionary() const {
  json::Array names;
  for (const auto& r : required) names.emplace_back(r);
  json::Object schema{{"type", "object"}, {"properties", properties}, {"required", std::move(names)}};
  // The destructive hint comes from the name alone, so renaming a tool to or from a name starting
  // with "delete" changes what clients are told about it.
  json::Object hints{{"readOnlyHint", readOnly}, {"destructiveHint", name.starts_with("delete")}};
  return json::Object{{"name", name},
                      {"description", description},
                      {"inputSchema", std::move(schema)},
                      {"annotations", std::move(hints)}};
}

json::Value textItem(std::string text) { return json::Object{{"type", "text"}, {"text", std::move(text)}}; }

json::Value imageItem(std::string_view png) {
  // fromRawData doesn't copy the bytes, but toBase64 makes new ones within the same statement, so
  // `png` only has to live through this call.
  QByteArray data = QByteArray::fromRawData(png.data(), static_cast<qsizetype>(png.size())).toBase64();
  return json::Object{{"type", "image"}, {"data", data.toStdString()}, {"mimeType", "image/png"}};
}

ToolAnswer textContent(const json::Value& value) {
  json::Writer writer(json::Layout::Pretty);
  writer.value(value);
  // Asked only after the whole value is written, since such a number may sit anywhere in it; the
  // text written so far is then dropped.
  if (writer.non_finite())
    return vova::err(
        std::string("Vovadavare couldn't write its answer: it came to a number that isn't finite, "
                    "which a thing placed or sized too far out gives."));
  // Strings in the value were checked UTF-8 when read, so the text stays valid.
  return json::Array{textItem(writer.take())};
}

std::string forAgent(std::string_view text) {
  std::string out(text);
  constexpr std::string_view mac = "the user's Mac screen", plain = "the user's screen";
  // Only the first match is replaced, and only when the wording is exactly this.
  if (auto at = out.find(mac); at != std::string::npos) out.replace(at, mac.size(), plain);
  return shell::keyGlyphs(out);
}

// forAgent looks for "the user's Mac screen" in this text, so that phrase has to stay as it is for
// the replacement to work.
const std::string_view kInstructions =
    "Vovadavare is a moodboard on the edge of the user's Mac screen: a stack of clear sheets they draw on "
    "and stick notes, links, quotes, pictures and stickers to, with threads between them. Changes happen on "
    "the sheet on screen (a tool's `sheet` argument puts another one there first), each call one undo step "
    "the user can take back with \u2318Z. To make a board, use build: everything in one call, with refs so "
    "threads can point at things before they have ids, and a layout or placement beside other things so you "
    "needn't work out coordinates. Positions are in points on the sheet: x grows to the right, y grows "
    "UPWARDS, and x and y always name a thing's middle. Leave out a position and the thing goes in the first "
    "free space on screen. Every change replies with where things ended up (x, y, w, h) and what they "
    "overlap, so there's no need to read the sheet again to check; read_sheet's picture shows it all, "
    "threads included. The sheet can be bigger than the screen: the view tool zooms and pans, and build "
    "zooms out to fit what it made. Ids can be shortened to their first 8 characters. Every sheet is also a "
    "folder of plain files (sheet.md, sheet.json, preview.png) in the zazez folder, which list_workspaces "
    "shows.";

std::string protocolVersion(const json::Value& asked) {
  // Oldest first: the last entry is the answer to any version not listed, so a newer one has to be
  // added at the end. Asking for "2024-11-05" gets it back, while an unknown version or no text at
  // all gets "2025-06-18".
  static constexpr std::array<std::string_view, 3> spoken{"2024-11-05", "2025-03-26", "2025-06-18"};
  if (auto s = asked.as_string())
    if (std::find(spoken.begin(), spoken.end(), *s) != spoken.end()) return std::string(*s);
  return std::string(spoken.back());
}

namespace {

json::Object result(const json::Value& id, json::Object body) {
  return json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(body)}};
}

json::Object failure(const json::Value& id, int64_t code, std::string message) {
  return json::Object{{"jsonrpc", "2.0"},
                      {"id", id},
                      {"error", json::Object{{"code", code}, {"message", std::move(message)}}}};
}

std::string lower(std::string s) {
  // Through unsigned char because tolower is undefined for negative values, which the bytes of
  // non-ASCII text can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Line readLine(std::string_view line) {
  Line out;
  if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }))
    return out;
  // The usual way out: a line that parses is handed on or refused here. What follows is only for
  // lines that don't, and goes through them member by member to find the id the error reply should
  // carry.
  auto parsed = json::parse(line);
  if (parsed) {
    if (parsed->is_object())
      out.message = std::move(*parsed->if_object());
    else
      out.reply = failure(json::Value(), -32600, "Invalid Request: one JSON object a line");
    return out;
  }
  const std::string why = parsed.error().text();
  // Well-formed all the same, as when a number is too large for a double: its members that read.
  json::Reader reader(line);
  json::Form form{};
  // Only an object can carry an id, so a list that didn't parse is answered as a parse error.
  bool wellFormed = reader.begin_record("a map", form) && form == json::Form::Object;
  json::Object members;
  std::set<std::string> unread;
  while (wellFormed) {
    std::string_view key;
    bool more = false;
    if (!reader.next_key(key, more)) {
      wellFormed = false;
    } else if (!more) {
      // Both ends are tested, so text after the closing brace makes the line malformed as well.
      wellFormed = reader.end_object() && reader.end();
      break;
    } else {
      std::string name(key);
      size_t from = reader.offset();
      if (!reader.skip_value()) {
        wellFormed = false;
        break;
      }
      // From the key's colon on.
      std::string_view text = line.substr(from, reader.offset() - from);
      // For `"id": 7` this leaves the value after the colon. With no colon in the slice, npos + 1
      // wraps round to 0 and nothing is cut.
      text.remove_prefix(std::min(text.find(':') + 1, text.size()));
      // Each value is parsed alone, so one that can't be read spoils only its own member and the
      // others still serve for the reply.
      if (auto value = json::parse(text))
        members.append(std::move(name), std::move(*value));
      else
        unread.insert(std::move(name));
    }
  }
  if (!wellFormed) {
    out.reply = failure(json::Value(), -32700, "Parse error: " + why);
    return out;
  }
  members.finish();
  const json::Value* id = members.find("id");
  // The id is tested first because without it a reply can't be matched to its request. With {"id":
  // 7, "method": "tools/call", "params": {"x": 1e999}} the id and method read but params doesn't,
  // so the client gets code -32602 under id 7.
  if (unread.count("id"))
    out.reply = failure(json::Value(), -32600, "Invalid Request: its id can't be read: " + why);
  else if (!id)
    return out;  // a notification is never answered
  else if (unread.count("method"))
    out.reply = failure(*id, -32600, "Invalid Request: " + why);
  else if (unread.count("params"))
    out.reply = failure(*id, -32602, "Invalid params: " + why);
  else
    out.message = std::move(members);  // only members nobody reads were left out
  return out;
}

void Mcp::handle(const json::Object& message, std::function<void(json::Object)> reply) {
  const json::Value* method = message.find("method");
  const json::Value* found = message.find("id");
  // Without a method it is the client's answer to something, which is never answered; a method
  // that is no name is a request nobody can serve, and the client would wait for it for ever.
  if (method && !method->is_string() && found) {
    reply(failure(*found, -32600, "Invalid Request: its method has to be a string"));
    return;
  }
  if (!method || !method->is_string()) return;
  // A message without an id is a notification, so nothing runs for it, not even a tools/call.
  if (!found) return;
  // Copied because the continuation below needs it when a tool answers late, and by then `message`
  // may be gone.
  const json::Value id = *found;
  const json::Value* given = message.find("params");
  // Params that are missing or not an object count as empty, so initialize still works, and
  // tools/call fails further down for want of a tool name.
  const json::Object params = given && given->is_object() ? *given->if_object() : json::Object();
  const std::string& name = *method->if_string();

  if (name == "initialize") {
    const json::Value* asked = params.find("protocolVersion");
    auto version = shell::appVersion();
    reply(result(id, json::Object{
                         {"protocolVersion", protocolVersion(asked ? *asked : json::Value())},
                         {"capabilities", json::Object{{"tools", json::Object()}}},
                         {"serverInfo", json::Object{{"name", "vovadavare"},
                                                     {"version", version.empty() ? "1.0" : version}}},
                         {"instructions", forAgent(kInstructions)},
                     }));
    return;
  }
  if (name == "ping") {
    reply(result(id, json::Object()));
    return;
  }
  if (name == "tools/list") {
    json::Array list;
    for (const auto& tool : *table()) list.push_back(tool.dictionary());
    reply(result(id, json::Object{{"tools", std::move(list)}}));
    return;
  }
  // Everything below may take it that the method is tools/call; a new method has to be handled
  // above this test.
  if (name != "tools/call") {
    reply(failure(id, -32601, "Unknown method " + name));
    return;
  }
  const json::Value* toolName = params.find("name");
  std::string wanted = toolName && toolName->is_string() ? *toolName->if_string() : std::string();
  const json::Value* arguments = params.find("arguments");
  // Arguments are handed on as they came, and anything but an object becomes an empty set, so the
  // tool sees them as absent.
  Args args{arguments && arguments->is_object() ? *arguments->if_object() : json::Object()};
  // Held for the call, which may answer long after this returns.
  auto table = this->table();
  auto tool = std::find_if(table->begin(), table->end(), [&](const Tool& t) { return t.name == wanted; });
  if (tool == table->end()) {
    reply(failure(id, -32602, "No tool called " + wanted));
    return;
  }
  // Sent only once the tool is found, so a name a client made up never goes out; the arguments
  // aren't included.
  shell::Telemetry::send("agent_used", json::Object{{"tool", lower(wanted)}});
  // A tool's failure still goes back as a JSON-RPC result, marked isError, so its text arrives as
  // content; the error form is kept for requests that never reached a tool. `reply` is moved into
  // the continuation, so nothing after this may call it.
  tool->run(args, [id, reply = std::move(reply)](ToolAnswer answer) {
    if (answer)
      reply(result(id, json::Object{{"content", std::move(*answer)}}));
    else
      reply(result(id, json::Object{{"content", json::Array{textItem(answer.error())}}, {"isError", true}}));
  });
}

const std::shared_ptr<const std::vector<Tool>>& Mcp::table() {
  // tools_ isn't asked again once the table exists, so later changes in what it would return don't
  // show. The vector is const, which keeps references to its tools valid while somebody holds the
  // table.
  if (!table_) table_ = std::make_shared<const std::vector<Tool>>(tools_());
  return table_;
}

}  // namespace agent
