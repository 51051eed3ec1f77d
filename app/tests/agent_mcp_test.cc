// MCP messages as the agent server answers them: replies and silences, argument readers, tool
// calls that wait, and the tool table's schemas and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include "app/agent/Agent.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace agent {
namespace agent_mcp_test {

// Drives the agent's message handling in-process, with no transport, and compares exact replies.
// Most tests hand a parsed message to `Mcp::handle` with a callback that collects answers. Others
// call the rows of `toolTable`, the `Args` readers or `readLine` directly. The agents made here
// are never bound, so a tool whose arguments pass ends in the not-ready error, which the tests use
// as proof that argument checking let the call through. Expected replies are compact text with
// sorted keys, so a change in wording, key order or spacing fails them.
json::Object object(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed && parsed->is_object()) << text;
  // A bad text has already failed the test by now. The empty object lets the caller go on, since a
  // gtest ASSERT can't be used in a function that returns a value.
  return parsed && parsed->is_object() ? *parsed->if_object() : json::Object();
}

// Every reply handed back, in order.
struct Replies {
  std::vector<json::Object> got;
  // The callback keeps a pointer to this object, so the `Replies` has to outlive every call that
  // may still answer, including those that answer long after `handle` returns.
  std::function<void(json::Object)> take() {
    return [this](json::Object reply) { got.push_back(std::move(reply)); };
  }
};

std::string text(const json::Value& v) { return json::to_text(v, json::Layout::Compact); }

TEST(AgentMcp, RepliesAndSilences) {
  apptest::ensureApp();
  Agent agent;  // never bound: every tool fails as not ready
  Mcp mcp([&agent] { return toolTable(agent); });
  struct Case {
    std::string message;
    std::optional<std::string> reply;  // compact, keys sorted; none for silence
  };
  // A message without an id is never answered here, even when its method is malformed, and an id
  // without a method is silent too. An id of null still counts as an id, and a method of null
  // counts as present but wrong. An unknown tool is a protocol error (-32602), while a tool that
  // ran and failed is an ordinary result with `isError` true. Arguments that aren't an object read
  // as none given, so "x" for open_sheet ends in "`sheet` is needed."
  const Case cases[] = {
      {R"({"method":"ping"})", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {R"({"id":1,"method":7})",
       R"({"error":{"code":-32600,"message":"Invalid Request: its method has to be a string"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":null,"params":{}})",
       R"({"error":{"code":-32600,"message":"Invalid Request: its method has to be a string"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"method":["ping"]})", std::nullopt},
      {R"({"method":"tools/call","params":{"name":"list_sheets"}})", std::nullopt},
      {R"({"id":"a/b","method":"ping"})", R"({"id":"a/b","jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-12,"method":"ping","params":[1]})", R"({"id":-12,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Unknown method Ping"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"No tool called "},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/call","params":{"name":"List_sheets"}})",
       R"({"error":{"code":-32602,"message":"No tool called List_sheets"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"open_sheet","arguments":"x"}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"`sheet` is needed.","type":"text"}],"isError":true}})"},
      {R"({"id":4,"method":"tools/call","params":{"name":"list_sheets"}})",
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Vovadavare isn't ready yet. Try again in a moment.","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) {
    // Each case collects into a fresh list, so a stray second reply shows up as a wrong count for
    // that case and not for the next.
    Replies replies;
    mcp.handle(object(c.message), replies.take());
    if (!c.reply) {
      EXPECT_TRUE(replies.got.empty()) << c.message;
      continue;
    }
    // The next line indexes the reply, so a wrong count has to stop the test here.
    ASSERT_EQ(replies.got.size(), 1u) << c.message;
    EXPECT_EQ(text(replies.got[0]), *c.reply) << c.message;
  }
}

TEST(AgentMcp, InitializeAnswersAVersionItSpeaks) {
  apptest::ensureApp();
  Mcp mcp([] { return std::vector<Tool>(); });
  // `asked` is pasted into the message as raw JSON, which is why the strings carry their own
  // quotes and the bare 5 arrives as a number. The two older versions are echoed back. A future
  // version, an empty text and a number all fall back to 2025-06-18.
  for (auto [asked, answered] :
       std::vector<std::pair<std::string, std::string>>{{R"("2024-11-05")", "2024-11-05"},
                                                        {R"("2025-03-26")", "2025-03-26"},
                                                        {R"("2099-01-01")", "2025-06-18"},
                                                        {R"("")", "2025-06-18"},
                                                        {"5", "2025-06-18"}}) {
    Replies replies;
    mcp.handle(object(R"({"id":1,"method":"initialize","params":{"protocolVersion":)" + asked + "}}"),
               replies.take());
    ASSERT_EQ(replies.got.size(), 1u);
    const json::Value& body = *replies.got[0].find("result");
    EXPECT_EQ(body["protocolVersion"].as_string(), answered) << asked;
    EXPECT_EQ(body["serverInfo"]["name"].as_string(), "vovadavare");
    EXPECT_EQ(text(body["capabilities"]), R"({"tools":{}})");
    auto instructions = std::string(*body["instructions"].as_string());
    EXPECT_TRUE(instructions.starts_with("Vovadavare is a moodboard on the edge of the user's screen: "));
    // The instructions have to name the shortcut with Ctrl, and the check after this one rules out
    // the Command key's sign, U+2318.
    EXPECT_NE(instructions.find("take back with Ctrl+Z. To make"), std::string::npos);
    EXPECT_EQ(instructions.find("\u2318"), std::string::npos);
  }
}

TEST(AgentMcp, ArgumentReaders) {
  // Qt's locale would make strtod read "3,5"; the readers keep to the C locale.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  Args args{object(R"({"i":3,"d":3.5,"s":"3.5","t":true,"f":false,"lead":" 3","trail":"3 ","hex":"0x10",
                       "inf":"inf","comma":"3,5","word":"three","list":["a","b"],"one":"a","mixed":["a",1],
                       "empty":"","blank":"  ","n":null,"big":"1e300","neg":-2.9})")};
  struct NumberCase {
    std::string key;
    std::optional<double> want;
  };
  // A number may come as JSON or as text, and true and false read as 1 and 0. Text has to be a
  // number from end to end: "0x10" gives 16, but a space on either side or the comma in "3,5"
  // gives nothing. Null reads the same as a missing key.
  for (const auto& c :
       {NumberCase{"i", 3}, NumberCase{"d", 3.5}, NumberCase{"s", 3.5}, NumberCase{"t", 1},
        NumberCase{"f", 0}, NumberCase{"lead", std::nullopt}, NumberCase{"trail", std::nullopt},
        NumberCase{"hex", 16}, NumberCase{"comma", std::nullopt}, NumberCase{"word", std::nullopt},
        NumberCase{"n", std::nullopt}, NumberCase{"missing", std::nullopt}}) {
    EXPECT_EQ(args.number(c.key), c.want) << c.key;
  }
  // `number` lets infinity through, so a caller that needs a finite value can't rely on it alone.
  // `integer` refuses the same text further down.
  EXPECT_TRUE(std::isinf(*args.number("inf")));
  // The numeric locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_NUMERIC, "C");

  EXPECT_EQ(args.strings("list"), (std::vector<std::string>{"a", "b"}));
  // A bare text counts as a list of one.
  EXPECT_EQ(args.strings("one"), (std::vector<std::string>{"a"}));
  // One entry that isn't text empties the whole list; the "a" beside it isn't kept.
  EXPECT_TRUE(args.strings("mixed").empty());
  EXPECT_TRUE(args.strings("i").empty());
  EXPECT_EQ(args.string("i"), std::nullopt) << "numbers are not strings";
  EXPECT_EQ(args.boolean("t"), true);
  // `boolean` doesn't convert the way `number` does: 3 is no boolean, though true is a number.
  EXPECT_EQ(args.boolean("i"), std::nullopt);

  // `required` refuses an empty text but not one of spaces, so blank input reaches the tool as it
  // is.
  EXPECT_EQ(*args.required("blank"), "  ");
  EXPECT_EQ(args.required("empty").error(), "`empty` is needed.");
  EXPECT_EQ(args.required("i").error(), "`i` is needed.");

  // Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3, and the text
  // "3.5" gives 3.
  EXPECT_EQ(*args.integer("neg"), -2);
  EXPECT_EQ(*args.integer("s"), 3);
  // There are two layers to the answer. A missing key is a success holding nothing, while a value
  // that can't be a whole number is an error, so callers have to check the outer layer before the
  // inner one.
  EXPECT_EQ(*args.integer("missing"), std::nullopt);
  // Infinity and 1e300 both read as numbers but fit no integer, so they are errors and not clamped
  // values.
  EXPECT_FALSE(args.integer("inf"));
  EXPECT_FALSE(args.integer("big"));
}

TEST(AgentMcp, AWaitingCallLetsOtherMessagesThrough) {
  apptest::ensureApp();
  // Holds the unfinished call. The tool below only stores its `done` here, so nothing answers
  // until the test runs the entry.
  std::vector<std::function<void()>> waiting;
  Mcp mcp([&] {
    return std::vector<Tool>{
        Tool{"slow", "Waits.", {}, {}, false, [&](const Args&, ToolDone done) {
               waiting.push_back([done] { done(textContent(json::Object{{"done", true}})); });
             }}};
  });
  Replies replies;
  mcp.handle(object(R"({"id":1,"method":"tools/call","params":{"name":"slow"}})"), replies.take());
  mcp.handle(object(R"({"id":2,"method":"ping"})"), replies.take());
  // Only the ping has been answered, though it came second: a waiting call must not hold up the
  // messages after it.
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].find("id")->as_i64(), 2);
  ASSERT_EQ(waiting.size(), 1u);
  // Finishing the call adds its reply at once, still under id 1, so `done` has to carry the id of
  // its own message and not that of the latest one.
  waiting[0]();
  ASSERT_EQ(replies.got.size(), 2u);
  // The tool's object travels as text inside the reply. That inner text is laid out over indented
  // lines, so its newlines and quotes appear escaped within the compact outer message.
  EXPECT_EQ(
      text(replies.got[1]),
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"done\": true\n}","type":"text"}]}})");
}

// The table is built once, however many lists and calls come: building it for each call cost a
// stream of calls a twentieth of its time. A call still runs its own row, and may answer later.
TEST(AgentMcp, TheTableIsBuiltOnceForEveryListAndCall) {
  apptest::ensureApp();
  int built = 0, ran = 0;
  std::vector<ToolDone> waiting;
  Mcp mcp([&] {
    ++built;
    // Odd runs answer at once and even runs keep their `done` for later, so the four calls below
    // cover both ways: ids 2 and 4 answer immediately, 3 and 5 wait.
    return std::vector<Tool>{Tool{"count", "Counts.", {}, {}, false, [&](const Args&, ToolDone done) {
                                    if (++ran % 2) return done(textContent(json::Object{{"ran", ran}}));
                                    waiting.push_back(std::move(done));
                                  }}};
  });
  Replies replies;
  mcp.handle(object(R"({"id":1,"method":"tools/list"})"), replies.take());
  for (int id = 2; id < 6; ++id)
    mcp.handle(
        object(R"({"id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"count"}})"),
        replies.take());
  // An unknown name is looked up in the same table. It must neither build it again nor run a row,
  // and it still gets an error reply.
  mcp.handle(object(R"({"id":6,"method":"tools/call","params":{"name":"none"}})"), replies.take());
  EXPECT_EQ(built, 1);
  EXPECT_EQ(ran, 4);
  ASSERT_EQ(waiting.size(), 2u);
  for (auto& done : waiting) done(textContent(json::Object{{"later", true}}));
  // Six messages make six replies, in order of answering: the list, calls 2 and 4, the unknown
  // name with id 6, then the waiting calls 3 and 5.
  ASSERT_EQ(replies.got.size(), 6u);
  EXPECT_EQ(text(replies.got[1]),
            R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ran\": 1\n}","type":"text"}]}})");
}

TEST(AgentMcp, TheToolTable) {
  apptest::ensureApp();
  Agent agent;
  Mcp mcp([&agent] { return toolTable(agent); });
  Replies replies;
  mcp.handle(object(R"({"id":1,"method":"tools/list"})"), replies.take());
  ASSERT_EQ(replies.got.size(), 1u);
  const json::Array& tools = replies.got[0].find("result")->get("tools").items();
  // The loop and the fixed indexes below read up to entry 28, so a different count has to stop the
  // test here. Adding or moving a tool means changing this number, the rows, the loop's bound and
  // those indexes together.
  ASSERT_EQ(tools.size(), 29u);

  // name: property count, read-only, destructive
  struct Row {
    std::string name;
    size_t properties;
    // A row that leaves these out expects both hints to be false.
    bool readOnly = false, destructive = false;
  };
  // Rows are matched to tools by position, so their order is part of what is checked.
  const Row rows[] = {
      {"list_workspaces", 0, true},
      {"open_workspace", 1},
      {"list_sheets", 2, true},
      {"read_sheet", 3, true},
      {"open_sheet", 1},
      {"new_sheet", 0},
      {"delete_sheet", 1, false, true},
      {"build", 7},
      {"add_note", 14},
      {"add_words", 11},
      {"add_link", 9},
      {"add_quote", 10},
      {"add_picture", 11},
      {"add_sticker", 12},
      {"list_stickers", 1, true},
      {"move", 11},
      {"layout", 8},
      {"resize", 4},
      {"edit_text", 3},
      {"delete", 2, false, true},
      {"group", 2},
      {"ungroup", 2},
      {"connect", 7},
      {"disconnect", 3},
      {"arrange", 3},
      {"undo", 0},
      {"redo", 0},
      {"view", 11},
      {"show", 4},
  };
  for (size_t i = 0; i < 29; ++i) {
    const json::Value& tool = tools[i];
    EXPECT_EQ(tool["name"].as_string(), rows[i].name);
    EXPECT_EQ(tool["inputSchema"]["type"].as_string(), "object");
    EXPECT_TRUE(tool["inputSchema"]["properties"].is_object()) << rows[i].name;
    EXPECT_TRUE(tool["inputSchema"]["required"].is_array()) << rows[i].name;
    EXPECT_EQ(tool["inputSchema"]["properties"].if_object()->size(), rows[i].properties) << rows[i].name;
    EXPECT_EQ(tool["annotations"]["readOnlyHint"].as_bool(), rows[i].readOnly) << rows[i].name;
    EXPECT_EQ(tool["annotations"]["destructiveHint"].as_bool(), rows[i].destructive) << rows[i].name;
    // Every required name is a property.
    for (const auto& r : tool["inputSchema"]["required"].items())
      EXPECT_TRUE(tool["inputSchema"]["properties"].if_object()->contains(*r.as_string())) << rows[i].name;
    EXPECT_EQ(text(tool).find("\u2318"), std::string::npos) << rows[i].name;
  }
  EXPECT_EQ(tools[28]["inputSchema"]["properties"].if_object()->contains("sheet"), true);
  EXPECT_FALSE(tools[27]["inputSchema"]["properties"].if_object()->contains("sheet")) << "view has no sheet";

  const json::Value& build = tools[7]["inputSchema"]["properties"];
  // One schema describes every kind of thing `build` can place. That is why only `kind` is
  // required, and why a description such as that of `text` says what the property means for each
  // kind.
  const json::Value& thing = build["things"]["items"];
  EXPECT_EQ(thing["properties"].if_object()->size(), 22u);
  EXPECT_EQ(thing["properties"]["text"]["description"].as_string(),
            "note: what's on it. words: the words. quote: the words quoted.");
  EXPECT_EQ(text(thing["required"]), R"(["kind"])");
  // A nested object with nothing required leaves the key out, unlike a tool's own schema, where
  // `required` is there even when empty.
  EXPECT_FALSE(build["layout"].if_object()->contains("required"));
  EXPECT_FALSE(build["layout"]["properties"]["style"].if_object()->contains("description"));
  EXPECT_EQ(text(build["layout"]["properties"]["style"]["enum"]), R"(["grid","row","column","timeline"])");
  EXPECT_EQ(build["threads"]["items"]["properties"]["label"]["description"].as_string(),
            "A word or two on a tag halfway along, like \"led to\" or \"inspired\".");
  EXPECT_EQ(tools[19]["description"].as_string(), "Takes things off the sheet (Ctrl+Z brings them back).");
  EXPECT_EQ(tools[26]["description"].as_string(),
            "Puts back the last change undo took back, as Ctrl+Shift+Z does.");
  // A tool without arguments still gives a full object schema, with empty properties and an empty
  // list.
  EXPECT_EQ(text(tools[25]["inputSchema"]), R"({"properties":{},"required":[],"type":"object"})");
}

TEST(AgentMcp, StandInToolsCheckTheirArgumentsFirst) {
  apptest::ensureApp();
  Agent agent;
  auto table = toolTable(agent);
  // Runs a row directly, without `Mcp`. The answer is written to a local, so this relies on the
  // tool answering before `run` returns. An unknown name or a tool that stays silent gives an
  // empty text, which matches none of the expectations.
  auto call = [&](std::string_view name, std::string_view arguments) {
    std::string got;
    for (auto& tool : table)
      if (tool.name == name)
        tool.run(Args{object(arguments)}, [&](ToolAnswer answer) { got = answer ? "ok" : answer.error(); });
    return got;
  };
  // With both missing, `width` is reported before `id`. The next call shows that a width given as
  // the text "12" is accepted, since only `id` is then refused.
  EXPECT_EQ(call("resize", "{}"), "`width` is needed.");
  EXPECT_EQ(call("resize", R"({"width":"12"})"), "`id` is needed.");
  EXPECT_EQ(call("layout", R"({"ids":["a"]})"), "`style` is needed.");
  EXPECT_EQ(call("disconnect", R"({"to":"b"})"), "`from` is needed.");
  // An argument the tool doesn't use, here `kind`, doesn't stop the call from reaching the
  // operation.
  EXPECT_EQ(call("add_note", R"({"text":"hi","kind":"words"})"),
            "Vovadavare isn't ready yet. Try again in a moment.");
}

// Every tool's arguments as its schema gives them: a required one missing, then each argument,
// and each argument inside its objects and lists, of a wrong type. Each is refused naming it
// before the operation (here never ready) is reached.
TEST(AgentMcp, EveryToolChecksItsArgumentsByItsSchema) {
  apptest::ensureApp();
  Agent agent;
  auto table = toolTable(agent);
  const std::string notReady = "Vovadavare isn't ready yet. Try again in a moment.";
  // Gives an empty text for a schema without a type, so it can also be asked about the `items` of
  // a schema that isn't a list.
  auto typeOf = [](const json::Value& schema) {
    return std::string(schema["type"].as_string().value_or(""));
  };
  // A value of the right type and no more. Its content may make no sense to the tool, which is
  // enough because the operation is never reached.
  auto fine = [&](const json::Value& schema) -> json::Value {
    std::string type = typeOf(schema);
    if (type == "number" || type == "integer") return 1;
    if (type == "boolean") return true;
    if (type == "array") return json::Array{"x"};
    if (type == "object") return json::Object();
    return "x";
  };
  // What a missing required argument is told as.
  auto needed = [](const std::string& key) {
    return key == "things" ? "`things` is needed: a list of things to put on the sheet."
                           : "`" + key + "` is needed.";
  };
  // A value of another type than the schema's, and what its refusal says of `key`.
  auto wrong = [&](const json::Value& schema, const std::string& key,
                   bool required) -> std::pair<json::Value, std::string> {
    std::string type = typeOf(schema), named = "`" + key + "` ";
    // An object of the wrong shape stands for any bad required value. A required argument of the
    // wrong type is refused in the same words as a missing one, so the schema's type doesn't
    // matter here.
    if (required) return {json::Object{{"no", "such"}}, needed(key)};
    // The text has to be one that can't be read as a number: "12" would be accepted.
    if (type == "number") return {"far", named + "needs a number."};
    if (type == "integer") return {"two", named + "needs a whole number in range."};
    if (type == "boolean") return {"yes", named + "needs to be true or false."};
    // The wrong value is a number because a bare text would pass as a list of one. What the list
    // holds decides the wording of the refusal.
    if (type == "array")
      return {5, named + (typeOf(schema["items"]) == "string" ? "needs to be a list of texts."
                                                              : "needs to be a list.")};
    if (type == "object") return {5, named + "needs to be an object."};
    return {5, named + "needs to be text."};
  };
  for (auto& tool : table) {
    SCOPED_TRACE(tool.name);
    auto call = [&](const json::Object& arguments) {
      std::string got;
      tool.run(Args{arguments}, [&](ToolAnswer answer) { got = answer ? "ok" : answer.error(); });
      return got;
    };
    json::Object base;
    // The smallest set of arguments the schema allows. Later checks change one argument of it at a
    // time, so a refusal can only come from that one.
    for (const auto& name : tool.required) base.set(name, fine(*tool.properties.find(name)));
    // `connect` takes either two ends or `pairs`, a choice its required list doesn't express, so
    // its base arguments get a refusal of their own instead of reaching the operation.
    EXPECT_EQ(call(base), tool.name == "connect"
                              ? "Say which two things to connect (from and to), or give `pairs`."
                              : notReady)
        << "its required arguments given, the call goes on";
    // Only the first required name is taken away; the others stay filled in, so the refusal has to
    // name that one.
    if (!tool.required.empty()) {
      json::Object missing = base;
      missing.erase(tool.required.front());
      std::string text = needed(tool.required.front());
      EXPECT_EQ(call(missing), text);
      missing.set(tool.required.front(), nullptr);
      EXPECT_EQ(call(missing), text) << "null is not given";
    }
    for (const auto& [name, schema] : tool.properties) {
      bool required = std::count(tool.required.begin(), tool.required.end(), name) > 0;
      auto [value, text] = wrong(schema, name, required);
      json::Object arguments = base;
      // For `connect` this also shows the order of its checks: a wrong type is reported before the
      // lack of two ends.
      arguments.set(name, value);
      // The view's `to` is a step or a level, so a number is no wrong type for it.
      if (tool.name == "view" && name == "to") text = notReady;
      EXPECT_EQ(call(arguments), text) << name;
      // Inside an object, or the objects of a list, by their own schemas.
      const json::Value* inner = typeOf(schema) == "object"            ? &schema["properties"]
                                 : typeOf(schema["items"]) == "object" ? &schema["items"]["properties"]
                                                                       : nullptr;
      // Plain arguments, lists of plain values and objects that declare no properties have nothing
      // further to check.
      if (!inner || !inner->is_object()) continue;
      for (const auto& [key, part] : *inner->if_object()) {
        // Always passed as not required, because inside an object a wrong type is named as such
        // even for a key its schema requires. A bad `kind` in `things` is told its type, not that
        // it is needed.
        auto [bad, said] = wrong(part, key, false);
        // The holder has just the bad key, so a wrong type inside has to be reported before any
        // other inner key is missed.
        json::Object holder{{key, bad}};
        arguments.set(name,
                      typeOf(schema) == "object" ? json::Value(holder) : json::Value(json::Array{holder}));
        EXPECT_EQ(call(arguments), said) << name << "." << key;
      }
    }
  }
}

TEST(AgentMcp, ALineThatDoesNotReadIsAnsweredWhenItHasAnId) {
  struct Case {
    // At most one of the two is set: `message` for a line to pass on, `reply` for one answered
    // straight away. Neither is set for a line to drop.
    std::string line;
    std::optional<std::string> message, reply;  // compact, keys sorted
  };
  // What a number out of range does depends on where it stands. In `params` or `method` the error
  // keeps the message's id, in the id itself the reply's id is null, and in an unused member such
  // as `_meta` that member is dropped and the message goes on. Without an id there is no reply.
  // Broken JSON is a parse error with a null id, even when an id was read first. The column is
  // that of the number's last character: in {"id":1e999 six characters come before it, so it ends
  // at 11.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {" \r", std::nullopt, std::nullopt},
      {R"({"id":1,"method":"ping"})", R"({"id":1,"method":"ping"})", std::nullopt},
      {R"({"id":1,"method":"tools/call","params":{"name":"move","arguments":{"ids":["a"],"dx":1e999}}})",
       std::nullopt,
       R"({"error":{"code":-32602,"message":"Invalid params: number out of range at line 1 column 89"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":"x","method":"ping","_meta":-1e400})",
       R"({"id":"x","jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {R"({"method":"tools/call","params":{"x":1e999}})", std::nullopt, std::nullopt},
      {R"({"id":1e999,"method":"ping"})", std::nullopt,
       R"({"error":{"code":-32600,"message":"Invalid Request: its id can't be read: number out of range at line 1 column 11"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":1e999})", std::nullopt,
       R"({"error":{"code":-32600,"message":"Invalid Request: number out of range at line 1 column 22"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"ping",)", std::nullopt,
       R"({"error":{"code":-32700,"message":"Parse error: EOF while parsing a value at line 1 column 24"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":4,"params":{"a":1e999}} x)", std::nullopt,
       R"({"error":{"code":-32700,"message":"Parse error: number out of range at line 1 column 27"},"id":null,"jsonrpc":"2.0"})"},
      {"[1]", std::nullopt,
       R"({"error":{"code":-32600,"message":"Invalid Request: one JSON object a line"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    // Reading a line needs neither an `Mcp` nor the application, so this test sets up neither.
    Line read = readLine(c.line);
    EXPECT_EQ(read.message ? std::optional(text(json::Value(*read.message))) : std::nullopt, c.message)
        << c.line;
    EXPECT_EQ(read.reply ? std::optional(text(json::Value(*read.reply))) : std::nullopt, c.reply) << c.line;
  }
}

}  // namespace agent_mcp_test
}  // namespace agent
