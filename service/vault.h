// The interface's vault functions: note and sheet links, links found in and rewritten in notes,
// the notes and canvases of a vault, a sheet's standalone note and renames in it, and reading a
// note's tags and plain text. All are pure but `vault_files`, which lists a folder; any thread may
// call them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notes/note_parts.h"
#include "core/notes/open_links.h"
#include "core/types.h"
#include "core/vault/links.h"
#include "core/vault/note_html.h"
#include "core/vault/renames.h"
#include "core/vault/writing.h"
#include "service/frame.h"

namespace service {

using ObsidianNote = core::notes::ObsidianNote;
using ReadNote = core::notes::ReadNote;
using NoteLink = core::links::NoteLink;
using NoteLinkKind = core::links::NoteLinkKind;
using Retargeted = core::links::Retargeted;
using VaultFiles = core::links::VaultFiles;
using NoteFound = core::links::NoteFound;
using Repointed = core::links::Repointed;
using NoteMove = core::vault::NoteMove;
// The application's vault as the note renderers ask it for pictures and notes, on the calling
// thread.
using NoteVault = core::markdown::NoteVault;
using NotePicture = core::markdown::NotePicture;

// The ids of one of our open links, as upper-case UUID text.
struct ZazezLinkParts {
  std::optional<std::string> workspace;
  std::optional<std::string> sheet;
  bool operator==(const ZazezLinkParts&) const = default;
};

std::string obsidian_open_url(std::string_view vault, std::string_view path);
std::optional<ObsidianNote> parse_open_url(std::string_view link);
// The web open link; fails with "{text} isn't an id" for the first text that is not one (the
// sheet's first).
Answer<std::string> open_link(std::string_view workspace, std::optional<std::string_view> sheet);
std::optional<std::string> link_card_id(std::string_view link);
std::optional<ZazezLinkParts> open_link_parts(std::string_view link);

ReadNote vault_note_parts(std::string_view text);
// A note's plain words within `limit` grapheme clusters, its first heading dropped when it is
// `name`; search and import read notes with it.
std::string read_vault_note(std::string_view markdown, std::optional<std::string_view> name, uint32_t limit);
bool is_generated_note(std::string_view text);
// At most `limit` word-boundary segments of the note's plain words; the app's cards ask for 360.
std::string note_plain_text(std::string_view markdown, std::optional<std::string_view> dropping,
                            uint32_t limit);

std::vector<NoteLink> note_links(std::string_view text);
std::optional<std::vector<Retargeted>> retargeted_links(std::string_view before, std::string_view after);
// The notes and canvases of the vault at `folder`, leaving out the relative folder `skipping`.
VaultFiles vault_files(const std::string& folder, const std::optional<std::string>& skipping);
// The same, or none when a folder on the way could not be listed: a note missing from such a
// listing is unknown, not gone.
std::optional<VaultFiles> whole_vault_files(const std::string& folder,
                                            const std::optional<std::string>& skipping);
std::optional<NoteFound> find_note(std::string_view target, NoteLinkKind kind, std::string_view from,
                                   const std::vector<std::string>& notes);
Repointed rewrite_vault_links(std::string_view text, std::string_view from, std::string_view old,
                              std::string_view new_path, const std::vector<std::string>& notes);

std::string safe_vault_folder(std::string_view folder);
std::string sheet_title(const std::optional<std::string>& name, double created, int32_t offset);
std::string vault_note_name(std::string_view title);

// A sheet's note as a Markdown file of its own; pictures are linked from `pictures` when given,
// and each thing named in `copies` (id text to a path relative to the note) links its file's copy.
Answer<std::string> vault_sheet_note(std::string_view json, const std::map<std::string, core::Frame>& boxes,
                                     const std::optional<std::string>& folder, std::string_view title,
                                     const std::optional<std::string>& pictures,
                                     const std::map<std::string, std::string>& copies = {});
// The sheet's JSON with its links to moved notes of `vault` repointed; none when nothing changed.
Answer<std::optional<std::string>> vault_renames(std::string_view json, const std::vector<NoteMove>& moves,
                                                 std::string_view vault);

// A note's Markdown as a whole HTML page, as its blocks, or as one run of inline text.
std::string note_html(std::string_view markdown, std::string_view title, NoteVault& vault);
std::string note_blocks_html(std::string_view markdown, NoteVault& vault);
std::string note_inline_html(std::string_view text, NoteVault& vault);
std::string escape_html(std::string_view text);
bool is_picture(std::string_view path);
std::optional<std::string> note_link_name(std::string_view url);
// 24 hexadecimal digits of the SHA-256 digest.
std::string content_hash(std::string_view bytes);

// The vault writer of one workspace's vault folder (an absolute path). Its passes run on the
// caller's thread, one at a time per folder.
struct SheetBrief {
  std::string id;
  std::optional<std::string> name;
  double created = 0;
  double modified = 0;
};
struct VaultSheet {
  std::string json;
  std::map<std::string, core::Frame> boxes;
  std::optional<std::string> snapshot;  // PNG bytes
  std::optional<std::string> folder;    // the sheet folder
};
using VaultOutcome = core::writer::VaultOutcome;
class VaultHost {
 public:
  virtual ~VaultHost() = default;
  // Asked at most once per sheet per pass, with the id as upper-case UUID text.
  virtual std::optional<VaultSheet> sheet(const std::string& id) = 0;
};

class VaultWriting {
 public:
  // Fails with "{workspace} isn't an id". Reads and writes nothing.
  static Answer<VaultWriting> make(std::string base, std::string vault, std::string folder,
                                   std::string_view workspace, std::string workspace_name, int32_t offset);

  // One pass; sheets whose id is no UUID are left out. Never fails.
  VaultOutcome write(const std::vector<SheetBrief>& sheets, const std::string& today, VaultHost& host,
                     double now) const;
  // The wiki link to the sheet's note as last written; none for a text that is no id.
  std::optional<std::string> link(std::string_view sheet) const;
  // The notes (without ".md") and canvases the writer manages, as paths inside the vault.
  VaultFiles managed_files() const;
  // Notes moved in the vault, found through the links of managed notes; run before a pass.
  std::vector<NoteMove> moved_notes() const;

 private:
  explicit VaultWriting(core::writer::VaultWriting writer) : writer_(std::move(writer)) {}
  core::writer::VaultWriting writer_;
};

}  // namespace service
