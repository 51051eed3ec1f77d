// What a sheet is called outside the app, and the small name rules of vault notes: a sheet's
// title, its note's file name, a wiki link's label, a folder inside a vault and the file name of
// a sheet's picture. All are pure but `picture_file`, which looks on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/uuid.h"
#include "core/vault/file_system.h"

namespace core::store {

// The name when it holds more than spaces, unchanged; else "Sheet YYYY-MM-DD HH.MM" of the local
// creation time.
std::string sheet_title(const std::optional<std::string>& name, double created, int32_t offset);

}  // namespace core::store

namespace core::vault {

// The title as a note's file name: characters that notes cannot have and control characters
// blanked, white space collapsed, dots taken off both ends, at most 120 characters and 200 bytes,
// trimmed. Possibly empty.
std::string note_name(std::string_view title);

}  // namespace core::vault

namespace core::notes {

// `text` safe as a wiki link's label: "]" and "[" escaped, "|" as "-", line feeds as spaces.
std::string link_label(std::string_view text);

// The pieces of a folder path made safe note names, without empty, "." and ".." pieces.
std::vector<std::string> folder_parts(std::string_view text);
// Those pieces joined with "/", or "Vovadavare" when none is left.
std::string safe_folder(std::string_view text);

// "{ID}.jpg" when the sheet `folder` holds that file under "pictures", else "{ID}.png".
std::string picture_file(vault::FileSystem& files, const Uuid& id, const std::optional<std::string>& folder);

}  // namespace core::notes
