// The interface's telemetry functions: properties texts read at the door, results from the core.
#include "service/analytics.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace analytics_test {

service::AnalyticsContext context() { return {"i", "s", "a", "v", "b", "o", "ov", "d"}; }

core::json::Value properties_of(const std::string& event) {
  // A text that does not parse fails the test but still yields a null value, so the caller's
  // lookups go on without dereferencing an error.
  auto v = core::json::parse(event);
  EXPECT_TRUE(v.ok()) << event;
  return v.ok() ? v->get("properties") : core::json::Value();
}

TEST(AnalyticsService, PropertiesTexts) {
  const auto with = service::analytics_event("copied", " {\"count\":2} ", context(), 0, "u");
  ASSERT_TRUE(with);
  EXPECT_EQ(properties_of(*with).get("count").as_i64(), 2);
  // None of these is exactly one JSON object, so the event is still made, with its own properties
  // such as $lib but without the caller's. Blanks around a single object, as above, do no harm.
  for (const char* text : {"[]", "{\"count\":2} {}", "{\"count\":2} x", "", "null"}) {
    const auto without = service::analytics_event("copied", text, context(), 0, "u");
    ASSERT_TRUE(without) << text;
    EXPECT_TRUE(properties_of(*without).get("count").is_null()) << text;
    EXPECT_EQ(properties_of(*without).get("$lib").as_string(), "vovadavare-core") << text;
  }
  EXPECT_FALSE(service::analytics_event("not_an_event", "{}", context(), 0, "u"));
}

TEST(AnalyticsService, ReportsBatchesAndLimits) {
  // The path in "at /x" must come out as an ellipsis, and 1001 milliseconds must print as one
  // second and one millisecond past the epoch.
  const std::string report = service::error_report("E", "at /x", {{"m", "f", true}}, "{\"step\":\"one\"}",
                                                   context(), "u", true, 1001);
  const auto props = properties_of(report);
  EXPECT_EQ(props.get("step").as_string(), "one");
  EXPECT_EQ(props.get("$exception_list").at(0).get("value").as_string(), "at \u2026");
  EXPECT_EQ(core::json::parse(report)->get("timestamp").as_string(), "1970-01-01T00:00:01.001Z");
  const std::string body = service::analytics_batch("tok", {report, "nope"});
  // Two texts went in; "nope" is not JSON and is dropped, leaving one.
  EXPECT_EQ(core::json::parse(body)->get("batch").items().size(), 1u);
  EXPECT_EQ(service::analytics_limits().batch_size, 50u);
}

}  // namespace analytics_test
