// What the note preview reads and writes, apart from its views: the index of a vault's notes and
// other files by lower-cased keys, link and picture lookups in it, the text shown for a note or a
// page file (at most 4 MiB), the whole text read for editing, writes that replace a file whole and
// keep its mode, the card's saved copy, and where a clicked link goes. A note path from a card is
// outside data: it joins its vault only when it stays inside. Main thread only.
#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

#include "app/cards/MarkdownPages.h"

namespace notepreview {

inline constexpr size_t kShownBytes = 4'194'304;
inline constexpr long long kLargestPicture = 14'999'999;

// "a//b/./c" as "a/b/c"; ".." is left as it is.
std::string standardized(const std::string& path);

struct VaultIndex {
  std::map<std::string, std::string> notes;  // lower-cased key -> path inside the vault
  std::map<std::string, std::string> files;
  // Walks the folder, hidden entries and links left out.
  static VaultIndex of(const std::string& folder);
  void add(const std::string& path, bool isNote);
  // A link target: from the vault's top, by bare name, then from the shown note's folder.
  std::optional<std::string> resolveNote(const std::string& target, const std::string& shownPath) const;
  // A picture's path: from the shown note's folder, then by its name.
  std::optional<std::string> resolvePicture(const std::string& name, const std::string& shownPath) const;
};

// The file of a note inside its vault; none when the path leaves the vault.
std::optional<std::string> noteFile(const std::string& folder, const std::string& path);

// How a file reads. `unreadable`: it is there but gives no text (a folder, no permission, an I/O
// error), which is never an empty page and never written over.
struct FileText {
  enum class State { text, missing, unreadable } state = State::missing;
  std::string bytes;
  static FileText read(const std::string& path, size_t limit);
};
// Bytes as text, invalid sequences replaced.
std::string decoded(const std::string& bytes);
bool isUtf8(const std::string& bytes);

// Replaces the file whole, keeping its mode; false, and nothing written, when it is there but
// unreadable.
bool writeWhole(const std::string& path, const std::string& text);

// An editing object for the file: none when it can't be read, is not UTF-8 or is larger than
// kMostEditedBytes. The file's whole bytes are read, never the shown part; what others write
// meanwhile is merged as bytes.
inline constexpr size_t kMostEditedBytes = size_t(64) << 20;
std::optional<canvas::MarkdownPages::Editing> editing(const std::string& path);

// The card's saved text, or none, followed by the callout that this is not the whole note.
std::string savedCopyMarkdown(const std::optional<std::string>& saved, const std::string& vaultName,
                              bool vaultFound);
inline constexpr const char* kUnreadablePage =
    "> [!info] This page's file can't be read\n> It may have been moved or deleted.";

// Where a clicked link goes.
struct LinkGoal {
  enum class Kind { note, browser, system, nothing } kind = Kind::nothing;
  std::string target;  // the note's name for `note`, else the address
};
LinkGoal linkGoal(const std::string& address);

// A file's MIME type by its extension, "image/png" when unknown.
std::string mimeOf(const std::string& path);

}  // namespace notepreview
