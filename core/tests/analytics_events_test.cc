// Usage events and error reports: the property rules, standard properties, timestamps, scrubbing
// and batches. Every text written is checked with Python's JSON reader for syntax and for keys in
// byte order at every level, when Python is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/analytics/events.h"
#include "core/json/reader.h"

namespace analytics_events_test {

namespace analytics = core::analytics;
using core::json::Object;
using core::json::Value;

analytics::Context context() {
  return {"install-1", "session-1", "Vovadavare", "1.4.2", "42", "Linux", "6.1", "desktop"};
}

Value parsed_event(const std::string& text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

bool python_present() { return std::system("test -x /usr/bin/python3") == 0; }

// Runs Python's json.tool on the text, then checks that every object lists its keys in byte order.
void check_with_python(const std::string& text) {
  const auto path =
      std::filesystem::temp_directory_path() / ("event_" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << text;
  const std::string tool = "/usr/bin/python3 -m json.tool " + path.string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(tool.c_str()), 0) << "json.tool refuses " << text;
  const std::string order =
      "/usr/bin/python3 -c \"import json,sys\n"
      "def hook(pairs):\n"
      "    keys=[k.encode('utf-8') for k,_ in pairs]\n"
      "    assert keys==sorted(keys), keys\n"
      "    return dict(pairs)\n"
      "json.load(open(sys.argv[1],encoding='utf-8'),object_pairs_hook=hook)\" " +
      path.string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(order.c_str()), 0) << "keys out of byte order in " << text;
  std::filesystem::remove(path);
}

TEST(AnalyticsEvents, PropertyRules) {
  const struct {
    const char* key;
    Value value;
    bool kept;
  } cases[] = {
      {"kind", "note", true},
      {"count", 3, true},
      {"ratio", 0.25, true},
      {"ok", true, true},
      {"version", "1.4.2-beta_3", true},
      {"k", std::string(32, 'a'), true},
      {"k", std::string(33, 'a'), false},
      {"k", "", false},
      {"k", "Zotero", false},
      {"k", "two words", false},
      {"k", "a/b", false},
      {"k", Value(), false},
      {"k", core::json::Array{}, false},
      {"k", Object{}, false},
      {"Title", "x", false},
      {"with-dash", "x", false},
      {"$session_id", "x", false},
      {"", "x", false},
      {"abcdefghijklmnopqrstuvwxyz012345", 1, true},
      {"abcdefghijklmnopqrstuvwxyz0123456", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(analytics::clean_property(c.key, c.value), c.kept) << c.key;
}

TEST(AnalyticsEvents, EventKeepsCleanPropertiesAndAddsStandardOnes) {
  const Object props = analytics::read_properties(
      R"( {"kind":"note","count":3,"ok":true,"Title":"x","where":"Zotero","tags":["a"],"$os":"spoofed"} )");
  const auto text = analytics::event("sheet_created", props, context(), 1500, "uuid-1");
  ASSERT_TRUE(text);
  const Value expected = Object{
      {"distinct_id", "install-1"},
      {"event", "sheet_created"},
      {"properties", Object{{"count", 3},
                            {"kind", "note"},
                            {"ok", true},
                            {"$session_id", "session-1"},
                            {"$app_name", "Vovadavare"},
                            {"$app_version", "1.4.2"},
                            {"$app_build", "42"},
                            {"$os", "Linux"},
                            {"$os_version", "6.1"},
                            {"$device_type", "desktop"},
                            {"$lib", "vovadavare-core"},
                            {"$lib_version", "0.1.0"},
                            {"$process_person_profile", false},
                            {"$geoip_disable", true}}},
      {"timestamp", "1970-01-01T00:00:01.5Z"},
      {"uuid", "uuid-1"},
  };
  EXPECT_EQ(parsed_event(*text), expected);
  EXPECT_NE(text->find(R"("$app_build":"42","$app_name")"), std::string::npos) << *text;
  if (python_present()) check_with_python(*text);
}

TEST(AnalyticsEvents, UnknownNamesGiveNothing) {
  EXPECT_FALSE(analytics::event("Sheet_created", {}, context(), 0, "u"));
  EXPECT_FALSE(analytics::event("$exception", {}, context(), 0, "u"));
  EXPECT_TRUE(analytics::event("Application Opened", {}, context(), 0, "u"));
}

TEST(AnalyticsEvents, PropertiesTextsThatAreNoObject) {
  for (const char* text : {"[]", "null", "", "{} x", "{\"a\":1} {\"b\":2}", "{\"a\":", "  \t\n"}) {
    EXPECT_TRUE(analytics::read_properties(text).empty()) << text;
  }
  EXPECT_EQ(analytics::read_properties("\n {\"a\":1,\"a\":2} \r\n").find("a")->as_i64(), 2);
}

TEST(AnalyticsEvents, Timestamps) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1500, "1970-01-01T00:00:01.5Z"},
      {1001, "1970-01-01T00:00:01.001Z"},
      {1010, "1970-01-01T00:00:01.01Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1700000000123, "2023-11-14T22:13:20.123Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "1970-01-01T00:00:00Z"},
      {-62167219200000, "0000-01-01T00:00:00Z"},
      {-62167219200001, ""},
      {-377705116800000, ""},
      {-377705116800001, "1970-01-01T00:00:00Z"},
      {INT64_MIN, "1970-01-01T00:00:00Z"},
      {INT64_MAX, "1970-01-01T00:00:00Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(analytics::timestamp_text(ms), text) << ms;
}

TEST(AnalyticsEvents, Scrubbing) {
  const struct {
    std::string text;
    size_t max;
    std::string scrubbed;
  } cases[] = {
      {"Couldn't  open ~/Notes/a.txt now", 300, "Couldn't open \u2026 now"},
      {"cannot open /tmp/notes.txt at ~/x", 300, "cannot open \u2026 at \u2026"},
      {"mail ada@example.com or see https://example.com/a", 300, "mail \u2026 or see \u2026"},
      {"C:\\Users\\ada\\file.txt failed on C: with 1.2.3", 300, "\u2026 failed on C: with 1.2.3"},
      {"/home/ada/x", 300, "\u2026"},
      {"~", 300, "\u2026"},
      {" \t\n\u2003", 300, ""},
      {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
      {"bad \xff byte", 300, "bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(analytics::scrub(c.text, c.max), c.scrubbed) << c.text;

  std::string long_message;
  for (int i = 0; i < 1000; ++i) long_message += "word ";
  EXPECT_EQ(analytics::scrub(long_message, 300).size(), 300u);
}

TEST(AnalyticsEvents, ErrorReports) {
  std::vector<analytics::Frame> frames;
  for (int i = 0; i < 70; ++i)
    frames.push_back({"/home/ada/app/mod" + std::to_string(i), "Sheet::save", i % 2 == 0});
  const std::string text = analytics::error_report(
      "FileError", "couldn't write /home/ada/sheet.json for ada@example.com on C:\\Users\\ada", frames,
      analytics::read_properties(R"({"step":"save","path":"/home/ada"})"), context(), "uuid-2", false, 0);
  const Value report = parsed_event(text);
  EXPECT_EQ(report.get("event").as_string(), "$exception");
  const Value& props = report.get("properties");
  EXPECT_EQ(props.get("$exception_level").as_string(), "fatal");
  EXPECT_EQ(props.get("step").as_string(), "save");
  EXPECT_TRUE(props.get("path").is_null());
  const Value& exception = props.get("$exception_list").at(0);
  EXPECT_EQ(exception.get("type").as_string(), "FileError");
  EXPECT_EQ(exception.get("value").as_string(), "couldn't write \u2026 for \u2026 on \u2026");
  EXPECT_EQ(exception.get("mechanism"), (Value(Object{{"handled", false}, {"synthetic", false}})));
  const Value& stack = exception.get("stacktrace");
  EXPECT_EQ(stack.get("type").as_string(), "raw");
  ASSERT_EQ(stack.get("frames").items().size(), 64u);
  EXPECT_EQ(stack.get("frames").at(0), (Value(Object{{"function", "Sheet::save"},
                                                     {"in_app", true},
                                                     {"lang", "cpp"},
                                                     {"module", "\u2026"},
                                                     {"platform", "custom"},
                                                     {"resolved", true}})));
  // Nothing private anywhere in the text.
  for (const char* secret : {"/home", "ada@", "example.com", "C:\\\\", "Users"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  if (python_present()) check_with_python(text);

  const Value handled =
      parsed_event(analytics::error_report("E", "m", {}, {}, context(), "u", true, 0)).get("properties");
  EXPECT_EQ(handled.get("$exception_level").as_string(), "error");
  EXPECT_FALSE(handled.get("$exception_list").at(0).if_object()->contains("stacktrace"));
}

TEST(AnalyticsEvents, Batches) {
  const auto one = *analytics::event("undo", {}, context(), 0, "u1");
  const auto three = *analytics::event("redo", {}, context(), 0, "u3");
  const std::string body = analytics::batch("token-1", {one, "{not json", " " + three + " \n", "{} {}"});
  const Value parsed_body = parsed_event(body);
  EXPECT_EQ(parsed_body.get("api_key").as_string(), "token-1");
  EXPECT_EQ(parsed_body.get("historical_migration"), Value(false));
  ASSERT_EQ(parsed_body.get("batch").items().size(), 2u);
  EXPECT_EQ(parsed_body.get("batch").at(0).get("uuid").as_string(), "u1");
  EXPECT_EQ(parsed_body.get("batch").at(1).get("uuid").as_string(), "u3");
  EXPECT_EQ(analytics::batch("t", {}), R"({"api_key":"t","batch":[],"historical_migration":false})");
  if (python_present()) check_with_python(body);
}

TEST(AnalyticsEvents, LimitsAreHttpsBatches) {
  const auto limits = analytics::limits();
  EXPECT_TRUE(limits.url.starts_with("https://")) << limits.url;
  EXPECT_TRUE(limits.url.ends_with("/batch/")) << limits.url;
  EXPECT_EQ(limits.batch_size, 50u);
  EXPECT_EQ(limits.queue_limit, 1000u);
}

}  // namespace analytics_events_test
