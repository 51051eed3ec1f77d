// The texts of the notes the vault writer leaves in a vault: a sheet's generated note, the note
// kept for a deleted sheet and the stub left under a renamed sheet's old name; and the readers
// that find the generated part of a note again. Pure text functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/types.h"
#include "core/uuid.h"
#include "core/vault/file_system.h"
#include "core/vault/note_body.h"

namespace core::vault {

inline constexpr std::string_view kStartMarker =
    "%% vovadavare:start \xC2\xB7 Vovadavare writes this part again whenever the sheet changes %%";
// What recognises a start marker, whatever older wording follows it.
inline constexpr std::string_view kStartPrefix = "%% vovadavare:start";
inline constexpr std::string_view kEndMarker = "%% vovadavare:end %%";
inline constexpr std::string_view kTipHead = "> [!tip] Yours from here down";
inline constexpr std::string_view kTipText =
    "> Vovadavare writes everything above this line again whenever the sheet changes. Anything you write "
    "below it is kept.";

// The two tip lines, an empty line and the end marker; no final line feed.
std::string tip_block();

// "vovadavare" and, when the workspace name leaves a slug, "vovadavare/{slug}".
std::vector<std::string> note_tags(std::string_view workspace_name);

// A front-matter value between double quotes, backslashes doubled and quotes escaped.
std::string quoted(std::string_view value);

struct NoteSplit {
  std::vector<std::string> front_matter;  // the lines between the fences
  std::vector<std::string> body;
};
// Cut at line feeds only; front matter only between a first line and a later one that trim to
// "---". Unlike the reader of vault notes, "..." closes nothing: merging relies on this.
NoteSplit split_front_matter(std::string_view note);

// The body lines from the first start marker through the first end marker after it.
std::optional<std::string> generated_block(std::string_view note);

// The whole note of a sheet. `updated` is the sheet's modified time; `picture` whether a picture
// of the sheet lies beside the note; `aliases` the sheet's earlier titles.
std::string generated_note(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                           const std::optional<std::string>& folder, const Context& context, double updated,
                           bool picture, const std::vector<std::string>& aliases, int32_t offset,
                           FileSystem& files);

// The note left at a deleted sheet's note: a warning with the date in words, then what its note
// last showed (`old_note`), or its title when it never had one.
std::string deleted_note(std::string_view title, const Uuid& sheet, std::string_view workspace_name,
                         double deleted, const std::optional<std::string>& old_note,
                         std::string_view date_words);

// `new_note` written over `existing`: the generated block and keys from the new note, the user's
// text above and below the markers and the user's own keys from the existing one, tags and aliases
// of both. None when either lacks its markers.
std::optional<std::string> merge_note(std::string_view new_note, std::string_view existing);

// The stub left at a renamed sheet's old note, pointing at `target`.
std::string renamed_note(const Uuid& sheet, std::string_view target, std::string_view label, bool deleted);

}  // namespace core::vault
