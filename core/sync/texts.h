// Small pieces the sync client shares: content hashes, the slow-sync notice, the Windows file
// name check, reading the service's socket answers into problems, and the merge of a sheet file
// changed on two devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/doc/sheet_model.h"
#include "core/json/value.h"
#include "core/sync/primitives.h"

namespace core::sync {

// A refusal of the service, or of an answer that did not read: a code and a message for a person.
struct SyncProblem {
  std::string code;
  std::string message;

  bool operator==(const SyncProblem&) const = default;
};

// The 32 bytes as 64 lower-case hexadecimal digits.
std::string hex(const crypto::Digest& digest);
// The SHA-256 of a file's bytes, as hex.
std::string content_hash(crypto::ByteView bytes);

// The notice shown while the service slows this account's sync down: `period` is the service's
// ("all", "day", "month", ...), `until` and `now` milliseconds since 1970.
std::string slow_notice(std::string_view period, uint64_t limit, int64_t until, int64_t now);

// Why a workspace path could not exist on Windows (a lower-case fragment for a longer message),
// or none.
std::optional<std::string> windows_name_problem(std::string_view path);

// The problem an error body names: its "error" and "message" when they are texts.
SyncProblem problem_from_body(const json::Value& value, std::string_view fallback);
// A socket answer: its JSON when "res" is "ok", else the problem it reports.
vova::Result<json::Value, SyncProblem> read_socket_answer(std::string_view text);

// A sheet.json text as the core's sheet, or none when it does not read.
std::optional<doc::CoreSheet> read_sheet_text(std::string_view text);
// The sheet.json that takes `mine` and the changes from `base` to `theirs` together, or none when
// a text does not read or the three are not one sheet.
std::optional<std::string> merge_sheet_files(std::string_view base, std::string_view mine,
                                             std::string_view theirs);

}  // namespace core::sync
