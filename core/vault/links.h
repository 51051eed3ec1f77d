// Links between the notes of a vault: finding wiki links, Markdown links and canvas file values
// in a text, telling which links changed between two versions of a text, listing a vault's notes
// and canvases, resolving a link to the note it means, and pointing links at a moved note. A note
// is named by its path inside the vault without ".md"; a canvas by its path with its extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/file_system.h"

namespace core::links {

enum class NoteLinkKind { Wiki, Markdown, Canvas };

// One link; offsets are UTF-8 bytes into the text.
struct NoteLink {
  uint64_t start = 0;  // the target, as written
  uint64_t end = 0;
  std::string target;
  NoteLinkKind kind = NoteLinkKind::Wiki;
  // Wiki links only: the whole inside of the brackets (target, heading and label).
  std::optional<uint64_t> span_start;
  std::optional<uint64_t> span_end;
  bool operator==(const NoteLink&) const = default;
};

struct Retargeted {
  NoteLink from;
  NoteLink to;
  bool operator==(const Retargeted&) const = default;
};

// The links of `text`, sorted by start.
std::vector<NoteLink> find_links(std::string_view text);
// `text` with each link's span (its target when it has none) replaced by U+0001.
std::string masked_text(std::string_view text, const std::vector<NoteLink>& links);
// The links whose targets differ between the two texts, paired by position; none when the texts
// differ anywhere but inside their links.
std::optional<std::vector<Retargeted>> retargeted(std::string_view before, std::string_view after);
// The text after the last "." of the path's last segment; empty without a dot or for a name that
// starts with its only dot.
std::string_view extension(std::string_view path);

struct VaultFiles {
  std::vector<std::string> notes;     // paths without ".md", sorted
  std::vector<std::string> canvases;  // paths with their extension, sorted
  bool operator==(const VaultFiles&) const = default;
};

// The notes and canvases below `folder`, hidden entries and the relative folder `skipping` left
// out; links are never followed.
VaultFiles vault_files(vault::FileSystem& files, const std::string& folder,
                       const std::optional<std::string>& skipping);

struct NoteFound {
  std::string path;
  bool ambiguous = false;  // several notes fit and none was preferred
  std::vector<std::string> could;
  bool operator==(const NoteFound&) const = default;
};

// The note of `notes` a link target means, read from the note at `from`.
std::optional<NoteFound> find_note(std::string_view target, NoteLinkKind kind, std::string_view from,
                                   const std::vector<std::string>& notes);

struct Repointed {
  std::string text;
  uint32_t changed = 0;  // links rewritten
  uint32_t unclear = 0;  // ambiguous links that could have meant `old`, left alone
  bool operator==(const Repointed&) const = default;
};

// `text`, the note or canvas at `from`, with the links that meant note `old` naming `new_path`;
// only the targets change.
Repointed rewrite_links(std::string_view text, std::string_view from, std::string_view old,
                        std::string_view new_path, const std::vector<std::string>& notes);

}  // namespace core::links
