/*
 * Builds the guide for agents and keeps it at the top of a workspace folder as AGENTS.md.
 * `agentsGuide` joins two fixed pieces of Markdown around one shell command, in which `shellWord`
 * quotes the executable's path. `writeAgentsGuide` builds that text first, then compares it with
 * what is on disk, and writes when there is no guide yet or when the one there still starts with
 * the marker and differs.
 */
#include "app/sheets/AgentsGuide.h"

#include <QStringDecoder>
#include <filesystem>

#include "app/platform/CoordinatedFiles.h"
#include "core/store/files.h"

namespace sheets {
namespace {

// The first line has to stay the same text as `kGuideMarker`: were they to differ, a guide written
// here would be taken for the user's own and not updated again. The key symbol sits in an ordinary
// literal because a raw one would keep the escape as typed. The piece ends just inside an open
// code fence.
constexpr std::string_view kBefore =
    R"(<!-- Written by Vovadavare. Delete this line to keep your own changes. -->
# This is a Vovadavare folder

Vovadavare is a moodboard on the edge of the screen: a stack of clear sheets with drawings, sticky notes, links, quotes, pictures and files on them. Everything is kept here as plain files.

```
Sheets/2026-10-10 14.32/   one folder per sheet, named for when it was started
  sheet.md                 what's on it, as Markdown: read this
  sheet.json               the sheet itself, as JSON
  preview.png              a picture of the sheet
  pictures/ files/ stickers/   what's on it
Stickers/                  sticker groups, a folder each
Archive/                   files, links and cards kept for later (see below)
.vovadavare/workspace.json this workspace's id and name
```

## Reading

Read `Sheets/*/sheet.md`. Each lists the sheet's notes, words, quotes, links, files and
pictures top to bottom, then the threads between them. Pen drawings are only counted: look at
`preview.png` to see them. `sheet.md` is written each time the sheet is saved.

## Changing things

Use Vovadavare's MCP server: it can make sheets and add, move, edit, group, connect and
delete what's on them, live on screen, each change one )"
    "\u2318"
    R"(Z away. To add it to Claude Code:

```
)";

// The leading line break ends the command that `agentsGuide` puts before it, and the fence closes
// the block `kBefore` opened.
constexpr std::string_view kAfter = R"(
```

`sheet.json` can be edited directly too. Keep each thing's `id` (or a stroke's `key`) as it
is, so it stays the same thing; Vovadavare takes the change in the next time it looks at the
sheet, along with anything changed in the app meanwhile.

Files can be added to `Archive/` straight from the file manager or the shell: Vovadavare picks them up
the next time the archive is opened. Every workspace shares one archive, kept in the first
workspace's folder, so a workspace other than the first has no `Archive/` of its own. A card
kept there is a `<title>.vunkocard/` folder: `card.json` (the card), `preview.png`, and the
`pictures/` and `files/` it needs.)";

}  // namespace

// For /usr/bin/vovadavare the middle line reads: claude mcp add vovadavare --
// "/usr/bin/vovadavare" --mcp
std::string agentsGuide(std::string_view executable) {
  std::string guide(kBefore);
  guide += "claude mcp add vovadavare -- ";
  guide += shellWord(executable);
  guide += " --mcp";
  guide += kAfter;
  return guide;
}

std::string thisExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/usr/bin/vovadavare") : path.string();
}

std::string shellWord(std::string_view path) {
  // Spaces and single quotes need no more than the double quotes, so "my app" and "it's" pass
  // through here unchanged.
  if (path.find_first_of("\"\\$`!") == std::string_view::npos)
    return std::string("\"").append(path).append("\"");
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote in the path closes them, adds an
  // escaped quote and opens them again: a$b'c becomes 'a$b'\''c'.
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void writeAgentsGuide(const std::string& folder, std::string_view executable) {
  std::string path = (std::filesystem::path(folder) / "AGENTS.md").string();
  std::string guide = agentsGuide(executable);
  // A workspace folder is outside input: anything there but a plain file is left alone, unread.
  auto read = core::store::read_plain(path);
  if (!read) return;  // unreadable: not ours to replace
  if (*read) {
    QByteArray text = QByteArray::fromStdString(**read);
    // A guide in another encoding is the user's.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(text));
    // Decoding happens as the result is turned into a QString, so the discarded conversion above
    // is what sets this error.
    if (utf8.hasError()) return;
    if (!text.startsWith(
            QByteArray::fromRawData(kGuideMarker.data(), static_cast<qsizetype>(kGuideMarker.size()))))
      return;
    // An unchanged guide is not written again, which leaves the file's modification time alone.
    if (text.size() == static_cast<qsizetype>(guide.size()) &&
        std::string_view(text.constData(), text.size()) == guide)
      return;
  }
  platform::coordinatedWrite(guide, path);
}

}  // namespace sheets
