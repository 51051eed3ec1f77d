// Any properties text, error text and frame texts give events and reports that read back as JSON
// objects, and a batch of them carries every one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/analytics/events.h"
#include "core/json/reader.h"

namespace {

// Aborting is what makes the fuzzer report the input as a failure.
void check_object(const std::string& text) {
  auto v = core::json::parse(text);
  if (!v.ok() || !v->is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace analytics = core::analytics;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Lines: properties, error type, message, then one frame per line.
  std::vector<std::string_view> lines;
  // The bound includes input.size(), so empty input still gives one empty line and "a\n" gives "a"
  // and an empty line.
  for (size_t from = 0; from <= input.size();) {
    const size_t end = input.find('\n', from);
    lines.push_back(input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  // Short inputs lack some lines; those read as empty text, so every input reaches all the calls
  // below.
  auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string_view(); };
  const analytics::Context context{std::string(line(1)), "s", "a", "v", "b", "o", "ov", "d"};
  const auto properties = analytics::read_properties(line(0));
  std::vector<analytics::Frame> frames;
  for (size_t i = 3; i < lines.size(); ++i)
    frames.push_back({std::string(lines[i]), std::string(lines[i]), i % 2 == 0});
  // Odd sizes give times before the epoch: size 3 gives -3000000021, size 2 gives 2000000014.
  const int64_t timestamp = static_cast<int64_t>(size) * 1'000'000'007LL * (size % 2 ? -1 : 1);

  std::vector<std::string> events;
  // An event may be refused, but the error report is always added, so the batch holds one or two
  // entries.
  if (auto event = analytics::event("sheet_created", properties, context, timestamp, line(2)))
    events.push_back(*event);
  events.push_back(
      analytics::error_report(line(1), line(2), frames, properties, context, "u", size % 2, timestamp));
  for (const auto& e : events) check_object(e);
  const std::string body = analytics::batch(line(2), events);
  auto parsed = core::json::parse(body);
  // The count is compared after parsing, so an entry whose text broke out of its place in the
  // array would show.
  if (!parsed.ok() || parsed->get("batch").items().size() != events.size()) std::abort();
  // Scrubbed text must hold no slash, whatever the input was.
  if (analytics::scrub(input, 300).find('/') != std::string::npos) std::abort();
  return 0;
}
