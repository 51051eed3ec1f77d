// The interface's telemetry functions: the constants of the telemetry client, one usage event or
// error report as the JSON text the client queues, and the body of a batch request. Properties
// arrive as JSON object text; a text that is not one object (white space around it allowed)
// counts as no properties. None fails; all may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analytics/events.h"

namespace service {

using AnalyticsLimits = core::analytics::Limits;
using AnalyticsContext = core::analytics::Context;
using AnalyticsFrame = core::analytics::Frame;

AnalyticsLimits analytics_limits();
// None for an event name the core does not know. `timestamp` is in milliseconds since 1970.
std::optional<std::string> analytics_event(std::string_view name, std::string_view properties,
                                           const AnalyticsContext& context, int64_t timestamp,
                                           std::string_view uuid);
std::string error_report(std::string_view type, std::string_view message,
                         const std::vector<AnalyticsFrame>& frames, std::string_view properties,
                         const AnalyticsContext& context, std::string_view uuid, bool handled,
                         int64_t timestamp);
// `token` is the project's; it lives with the application, never in the core.
std::string analytics_batch(std::string_view token, const std::vector<std::string>& events);

}  // namespace service
