// The notes of the user's vaults as the application reads them: one note file read into a
// record (unchanged files answered from memory), the note files of a vault folder, the cards
// that stand for notes on a sheet, and whether Obsidian is there to open them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/vaults/ObsidianVaults.h"

class QMimeData;
class QObject;

namespace vaults {

struct Note {
  core::Uuid vault;
  std::string vaultName;
  std::string path;      // inside the vault, "/" between folders, with its extension
  int64_t modified = 0;  // the file's change time in nanoseconds
  std::vector<std::string> tags;
  std::string body;
  bool isOurs = false;  // written by our vault writer
  bool operator==(const Note&) const = default;
};

// The note at `file`, which must lie inside the vault folder `folder`; at most its first
// 262,144 bytes are read. None when it is outside, no plain file or unreadable.
std::optional<Note> readNote(const std::string& file, const std::string& folder, const Vault& vault);
// The note's folder inside the vault; none at the top.
std::optional<std::string> noteFolder(const Note& note);
// The ".md" files below a vault folder, hidden ones and folder links left out, in walking order.
std::vector<std::string> noteFiles(const std::string& folder);
// Asks xdg-mime whether an application opens obsidian:// links and calls `then` with the answer
// on the interface thread (no past 5 s) while events go on; never once `context` is gone. Called
// on the interface thread.
void whenObsidianKnown(QObject* context, std::function<void(bool)> then);

// The card of a read note, and of a note known only by its vault's name and its path.
sheets::Card noteCard(const Note& note);
sheets::Card pathCard(const std::string& vaultName, const std::string& path);
// The card of an obsidian://open link: from the note when it reads, else from the link alone;
// none only when the text is no such link.
std::optional<sheets::Card> openURLCard(const std::string& link, const ObsidianVaults& vaults);
// A dropped or pasted Markdown file inside a listed vault: its card and obsidian://open link.
std::optional<std::pair<sheets::Card, std::string>> fileCard(const std::string& file,
                                                             const ObsidianVaults& vaults);
// The obsidian://open link on a pasteboard: a URL of one, else its whole text trimmed.
std::optional<std::string> pasteboardOpenURL(const QMimeData& data);

}  // namespace vaults
