/*
 * Supplies the sync client with its wording and checks: hashes as text, the slow-sync notice, the
 * Windows name check, socket answers and sheet merges. The functions keep no state between calls.
 * Those that can fail return none or a SyncProblem, and the helpers at the top serve the notice
 * and the name check.
 */
#include "core/sync/texts.h"

#include "core/convert.h"
#include "core/doc/merge_versions.h"
#include "core/json/reader.h"
#include "core/records/sheet.h"

namespace core::sync {

namespace {

constexpr std::string_view kNothingLost = "Nothing's lost: every change still syncs, just less often.";

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
  // A comma goes before each digit that has a multiple of three digits left: for the seven of
  // 1234567 that is at i = 1 and i = 4. The test on i keeps 123 from becoming ",123".
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// An end of zero or less counts as unknown. An end already past is clamped to no time left and
// reads as under an hour.
std::string duration(int64_t until, int64_t now) {
  if (until <= 0) return "for a while";
  // Computed in 128 bits: the two times are the service's and may be anything.
  const __int128 diff = static_cast<__int128>(until) - now;
  const __int128 remaining = diff < 0 ? 0 : diff;
  constexpr int64_t kHour = 3'600'000, kDay = 86'400'000;
  if (remaining < 48 * static_cast<__int128>(kHour)) {
    if (remaining > kHour) {
      // Rounds up: 5,400,000 ms, an hour and a half, gives 2. Exactly one hour takes the other
      // branch, so "1 hours" can't come out.
      return "for about " + std::to_string(static_cast<int64_t>((remaining + kHour - 1) / kHour)) + " hours";
    }
    return "for under an hour";
  }
  // Rounds down, and at least 48 hours remain here, so the number is 2 or more; 71 hours still
  // says 2 days.
  return "for " + std::to_string(static_cast<int64_t>(remaining / kDay)) + " days, until the month's out";
}

// Takes an unsigned char so that the bytes of UTF-8 letters, 0x80 and up, don't turn negative and
// pass for control characters in the last test. The slash isn't listed because the caller splits
// on it.
bool forbidden_letter(unsigned char c) {
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
    case 0x7F:
      return true;
  }
  return c < 0x20;
}

// U+0080 to U+009F, written C2 80 to C2 9F.
bool c1_control(std::string_view part, size_t i) {
  return static_cast<unsigned char>(part[i]) == 0xC2 && i + 1 < part.size() &&
         static_cast<unsigned char>(part[i + 1]) >= 0x80 && static_cast<unsigned char>(part[i + 1]) <= 0x9F;
}

// Looks at what stands before the first dot, in any ASCII case: "con.tar.gz" is reserved, while
// "COM0" and "COM10" are not.
bool reserved_stem(std::string_view part) {
  std::string stem(part.substr(0, part.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string hex(const crypto::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string content_hash(crypto::ByteView bytes) { return hex(crypto::sha256(bytes)); }

std::string slow_notice(std::string_view period, uint64_t limit, int64_t until, int64_t now) {
  // The notice for everyone names no limit or end. A period that is none of the three known ones
  // gets the plain sentence at the bottom, so the result is never empty.
  if (period == "all") {
    return "Sync is going slowly for everyone for a while, as we fix something. " + std::string(kNothingLost);
  }
  if (period == "day" || period == "month") {
    const bool day = period == "day";
    return "Sync is going slowly " + duration(until, now) + ": this account sent over " + grouped(limit) +
           " changes " + (day ? "today" : "this month") + ", more than a person working can. " +
           std::string(kNothingLost) + " If you weren't at it all " + (day ? "day" : "month") +
           ", something may be saving over and over (a plugin, a script).";
  }
  return std::string("Sync is going slowly for a while. ").append(kNothingLost);
}

std::optional<std::string> windows_name_problem(std::string_view path) {
  size_t start = 0;
  // Checks each part between slashes and reports the first problem found. Empty parts, as in
  // "a//b", pass, and `back()` is guarded against them.
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    for (size_t i = 0; i < part.size(); ++i) {
      if (forbidden_letter(static_cast<unsigned char>(part[i])) || c1_control(part, i)) {
        return std::string("its name has a letter Windows can't have in one (< > : \" \\ | ? *)");
      }
    }
    if (!part.empty() && (part.back() == ' ' || part.back() == '.')) {
      return std::string("its name ends with a space or a dot, which Windows can't keep");
    }
    if (reserved_stem(part)) {
      return std::string("its name is one Windows keeps for itself (CON, PRN, AUX, NUL, COM1…, LPT1…)");
    }
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

SyncProblem problem_from_body(const json::Value& value, std::string_view fallback) {
  // Falls back when a field isn't a text; an empty text is kept. Both are copied into strings, so
  // the problem doesn't depend on `value` staying alive.
  const auto code = value["error"].as_string();
  const auto message = value["message"].as_string();
  return SyncProblem{std::string(code.value_or("failed")), std::string(message.value_or(fallback))};
}

vova::Result<json::Value, SyncProblem> read_socket_answer(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return vova::err(SyncProblem{"failed", "Vovadavare's server didn't answer as it should."});
  // A "res" that is missing or no text compares unequal to "ok" and is treated as a refusal. The
  // value is moved out only on success, because the line below still reads it.
  if ((*value)["res"].as_string() == std::optional<std::string_view>("ok")) return std::move(*value);
  return vova::err(problem_from_body(*value, "Vovadavare's server couldn't do that."));
}

std::optional<doc::CoreSheet> read_sheet_text(std::string_view text) {
  auto file = SheetV1::from_json(text);
  if (!file) return std::nullopt;
  auto sheet = convert::sheet_from_file(*file);
  if (!sheet) return std::nullopt;
  return std::move(*sheet);
}

std::optional<std::string> merge_sheet_files(std::string_view base, std::string_view mine,
                                             std::string_view theirs) {
  // All three texts must read before the merge starts; there is no partial merge or fallback to
  // one side, so the caller must handle none.
  auto from = read_sheet_text(base);
  auto ours = read_sheet_text(mine);
  auto other = read_sheet_text(theirs);
  if (!from || !ours || !other) return std::nullopt;
  auto merged = doc::merge_versions(*from, *ours, *other);
  if (!merged) return std::nullopt;
  return convert::sheet_for_file(*merged).to_json();
}

}  // namespace core::sync
