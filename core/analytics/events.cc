/*
 * Turns usage events and errors into compact JSON texts, then gathers such texts into one request
 * body. A usage event passes three stages: its name must be in the fixed list, the caller's
 * properties are filtered, and the envelope adds the standard ones. An error report shares the
 * last two stages but has its free text scrubbed word by word instead of checked against a list.
 * Batching parses the finished texts again, so the stages meet only through strings. Nothing is
 * kept between calls, and time and uuid come in as arguments, so equal input gives equal output.
 */
#include "core/analytics/events.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/web/chars.h"

#ifndef VOVA_TELEMETRY_HOST
#error "VOVA_TELEMETRY_HOST names the telemetry capture host"
#endif

namespace core::analytics {

namespace {

// A name missing here makes event() return nothing, so a new usage event must be added to this
// list first. "$exception" is absent on purpose of the lookup: error_report() builds its envelope
// directly and never asks known_event().
constexpr auto kEventNames = std::to_array<std::string_view>({
    "Application Installed",
    "Application Updated",
    "Application Opened",
    "Application Backgrounded",
    "zazez_opened",
    "tool_picked",
    "pen_picked",
    "sticker_picked",
    "stencil_shape_picked",
    "pad_picked",
    "layers_shown",
    "lock_toggled",
    "cheat_sheet_shown",
    "sheet_created",
    "sheet_opened",
    "sheet_renamed",
    "sheet_duplicated",
    "sheet_deleted",
    "sheet_flipped",
    "sheet_cleared",
    "history_shown",
    "workspace_added",
    "workspace_switched",
    "zazez_folder_chosen",
    "card_added",
    "picture_added",
    "file_added",
    "note_added",
    "dropped_on_zazez",
    "archived",
    "card_opened",
    "deleted",
    "duplicated",
    "undo",
    "redo",
    "copied",
    "pasted",
    "import_shown",
    "export_shown",
    "exported",
    "zotero_added",
    "zotero_linked",
    "zotero_opened",
    "readwise_sent",
    "reader_saved",
    "obsidian_added",
    "obsidian_opened",
    "obsidian_link_copied",
    "obsidian_vault_linked",
    "link_opened",
    "handoff_continued",
    "agent_used",
    "search_shown",
    "search_result_opened",
    "archive_shown",
    "shop_shown",
    "theme_changed",
    "fabric_changed",
    "charm_changed",
    "zazez_size_changed",
    "welcome_tour_shown",
    "welcome_tour_finished",
    "welcome_page_shown",
    "quests_started",
    "quest_done",
    "quests_skipped",
    "quests_finished",
    "permission_asked",
    "permission_granted",
    "settings_changed",
    "update_checked",
    "signed_up",
    "signed_in",
    "signed_out",
    "email_confirmed",
    "sync_turned_on",
    "sync_turned_off",
    "workspace_shared",
    "sheet_published",
    "sheet_unpublished",
    "site_changed",
    "visitor_notes_shown",
});

// Counted from the front of the span: of 100 frames the first 64 are sent and the last 36 dropped.
constexpr size_t kMaxFrames = 64;
// The language of the application layer, sent with every stack frame.
constexpr std::string_view kLanguage = "cpp";

// Accepts 1 to 32 bytes of a-z, 0-9 and "_", plus whatever characters `extra` lists. Capitals,
// blanks and every byte of a non-ASCII character fail, so ordinary prose can't pass: "pen_2" does,
// "Pen 2" doesn't.
bool token_of(std::string_view text, std::string_view extra) {
  if (text.empty() || text.size() > 32) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           extra.find(c) != std::string_view::npos;
  });
}

// Texts written into an event are UTF-8 whatever the caller passed, so the JSON always reads.
std::string text(std::string_view s) { return web::lossy_utf8(s); }

// Expects properties that are already filtered. A caller's key can't clash with the "$" names set
// here, because token_of() refuses "$" in keys.
json::Object envelope(std::string_view name, json::Object properties, const Context& c, int64_t timestamp,
                      std::string_view uuid) {
  properties.set("$session_id", text(c.session));
  properties.set("$app_name", text(c.app));
  properties.set("$app_version", text(c.version));
  properties.set("$app_build", text(c.build));
  properties.set("$os", text(c.os));
  properties.set("$os_version", text(c.os_version));
  properties.set("$device_type", text(c.device));
  properties.set("$lib", "vovadavare-core");
  properties.set("$lib_version", "0.1.0");
  properties.set("$process_person_profile", false);
  properties.set("$geoip_disable", true);
  return json::Object{
      {"distinct_id", text(c.install)},         {"event", text(name)}, {"properties", std::move(properties)},
      {"timestamp", timestamp_text(timestamp)}, {"uuid", text(uuid)},
  };
}

// A property that fails is dropped on its own; the others, and the event itself, still go out.
json::Object cleaned(const json::Object& properties) {
  json::Object out;
  for (const auto& [key, value] : properties) {
    if (clean_property(key, value)) out.append(key, value);
  }
  out.finish();
  return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
  // lengths follow one pattern in every year.
  days += 719468;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
  // for negative days: -1 gives era -1, not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // The year within the era, 0 to 399, found by taking out the leap days passed so far. For
  // 1970-01-01, `days` is 719468, era 4 and doe 135080, which gives yoe 369 and doy 306.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them in a row span 153 days. Day 306 gives mp 10,
  // January, and day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one more: 369 + 1600
  // + 1 = 1970.
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

// The address is joined from adjacent literals at compile time, so VOVA_TELEMETRY_HOST has to be a
// quoted string.
Limits limits() { return Limits{"https://" VOVA_TELEMETRY_HOST "/batch/", 50, 1000}; }

bool known_event(std::string_view name) {
  return std::find(kEventNames.begin(), kEventNames.end(), name) != kEventNames.end();
}

// Values may also hold "." and "-", so "1.2.0" passes as a value but not as a key. Null, arrays,
// objects and the empty string are refused.
bool clean_property(std::string_view key, const json::Value& value) {
  if (!token_of(key, "")) return false;
  if (value.is_bool() || value.is_number()) return true;
  if (auto s = value.as_string()) return token_of(*s, ".-");
  return false;
}

// Callers can't tell malformed text from "{}": both give no properties.
json::Object read_properties(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok() || !value->is_object()) return {};
  return std::move(*value->if_object());
}

// The result views either `word` itself or a literal, so it is valid only as long as the caller's
// text.
std::string_view scrub_word(std::string_view word) {
  if (word.find_first_of("/\\@") != std::string_view::npos || word.starts_with("~")) return "\u2026";
  return word;
}

// Words are scrubbed before the cut. Cutting first could shorten "me@host" to "me", which would
// then pass. `clean` has to outlive the loop, since the words are views into it.
std::string scrub(std::string_view raw, size_t max) {
  const std::string clean = web::lossy_utf8(raw);
  std::string joined;
  for (auto word : web::split_white(clean)) {
    if (!joined.empty()) joined += ' ';
    joined.append(scrub_word(word));
  }
  // Finds the byte offset of the first character beyond `max`, so the cut never falls inside a
  // UTF-8 sequence. With max 2, "aéb" has offsets 0, 1 and 3 and is cut at 3. Shorter text keeps
  // `cut` at its end.
  size_t count = 0;
  size_t cut = joined.size();
  web::for_each_code_point(joined, [&](char32_t, size_t at, size_t) {
    if (count++ == max && cut == joined.size()) cut = at;
  });
  joined.resize(cut);
  return joined;
}

// For -1 the fraction becomes 999 and the second -1, then the rest becomes 86399 and the day -1:
// "1969-12-31T23:59:59.999Z".
std::string timestamp_text(int64_t milliseconds) {
  // Floor division, so an instant before 1970 keeps a positive fraction.
  int64_t seconds = milliseconds / 1000;
  int64_t fraction = milliseconds % 1000;
  if (fraction < 0) fraction += 1000, --seconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civil(days, year, month, day);
  if (year < -9999 || year > 9999) return "1970-01-01T00:00:00Z";
  if (year < 0) return "";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year),
                month, day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  std::string out = buffer;
  // 120 gives ".12" and 5 gives ".005". A zero fraction has to be skipped, as dropping its zeros
  // would leave a bare point.
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(fraction));
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out + "Z";
}

std::optional<std::string> event(std::string_view name, const json::Object& properties,
                                 const Context& context, int64_t timestamp, std::string_view uuid) {
  if (!known_event(name)) return std::nullopt;
  return json::to_text(envelope(name, cleaned(properties), context, timestamp, uuid), json::Layout::Compact);
}

// `handled` decides both the mechanism flag and the level, "error" or "fatal". The caller's
// properties go through the same filter as those of a usage event.
std::string error_report(std::string_view type, std::string_view message, std::span<const Frame> frames,
                         const json::Object& properties, const Context& context, std::string_view uuid,
                         bool handled, int64_t timestamp) {
  json::Object exception{
      {"mechanism", json::Object{{"handled", handled}, {"synthetic", false}}},
      {"type", scrub(type, 100)},
      {"value", scrub(message, 300)},
  };
  // Without frames the "stacktrace" key is left out altogether rather than sent empty.
  if (!frames.empty()) {
    json::Array list;
    for (const Frame& f : frames.first(std::min(frames.size(), kMaxFrames))) {
      list.push_back(json::Object{
          {"function", scrub(f.function, 200)},
          {"in_app", f.in_app},
          {"lang", kLanguage},
          {"module", scrub(f.module, 80)},
          {"platform", "custom"},
          {"resolved", true},
      });
    }
    exception.set("stacktrace", json::Object{{"frames", std::move(list)}, {"type", "raw"}});
  }
  // The exception keys are set after the filtering, which would drop them for their "$" and the
  // list for being an array.
  json::Object props = cleaned(properties);
  props.set("$exception_list", json::Array{std::move(exception)});
  props.set("$exception_level", handled ? "error" : "fatal");
  return json::to_text(envelope("$exception", std::move(props), context, timestamp, uuid),
                       json::Layout::Compact);
}

// Each text is parsed again so that one damaged entry is lost alone instead of making the whole
// body unreadable. Every text given is taken; keeping to the batch size of limits() is up to the
// caller.
std::string batch(std::string_view token, const std::vector<std::string>& events) {
  json::Array parsed;
  for (const auto& text_of_event : events) {
    if (auto value = json::parse(text_of_event); value.ok()) parsed.push_back(std::move(*value));
  }
  return json::to_text(
      json::Object{{"api_key", text(token)}, {"batch", std::move(parsed)}, {"historical_migration", false}},
      json::Layout::Compact);
}

}  // namespace core::analytics
