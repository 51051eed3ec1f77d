/*
 * Hands telemetry calls to the core, reading the properties from JSON text on the way for both
 * events and error reports. The texts those two give are collected by the caller and passed with
 * the token to the batch call, which makes one request body of them. An event may give none, so it
 * must be checked before it is queued.
 */
#include "service/analytics.h"

namespace service {

namespace analytics = core::analytics;

AnalyticsLimits analytics_limits() { return analytics::limits(); }

std::optional<std::string> analytics_event(std::string_view name, std::string_view properties,
                                           const AnalyticsContext& context, int64_t timestamp,
                                           std::string_view uuid) {
  return analytics::event(name, analytics::read_properties(properties), context, timestamp, uuid);
}

std::string error_report(std::string_view type, std::string_view message,
                         const std::vector<AnalyticsFrame>& frames, std::string_view properties,
                         const AnalyticsContext& context, std::string_view uuid, bool handled,
                         int64_t timestamp) {
  return analytics::error_report(type, message, frames, analytics::read_properties(properties), context, uuid,
                                 handled, timestamp);
}

std::string analytics_batch(std::string_view token, const std::vector<std::string>& events) {
  return analytics::batch(token, events);
}

}  // namespace service
