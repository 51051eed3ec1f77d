/*
 * Puts the core's note and vault code behind text, so callers pass ids and sheets as strings and
 * get strings back. Ids and sheet JSON are parsed on the way in, and ids become text again on the
 * way out. Functions that need the disk make a file system for the one call and share none. The
 * vault writer wraps the core's: a pass goes from the briefs through an adapter that asks the
 * caller for sheets, and two functions given to the core gather cited sources and turn them into a
 * bibliography.
 */
#include "service/vault.h"

#include <set>

#include "core/cite/bibtex_entries.h"
#include "core/cite/identities.h"
#include "core/cite/quotes.h"
#include "core/convert.h"
#include "core/notes/read_note.h"
#include "core/records/sheet.h"
#include "core/vault/file_system.h"
#include "core/vault/front_matter.h"
#include "core/vault/note_body.h"
#include "core/vault/note_names.h"
#include "service/sheet_files.h"
#include "service/sheet_text.h"

namespace service {

std::string obsidian_open_url(std::string_view vault, std::string_view path) {
  return core::notes::obsidian_open_url(vault, path);
}

std::optional<ObsidianNote> parse_open_url(std::string_view link) {
  return core::notes::parse_open_url(link);
}

Answer<std::string> open_link(std::string_view workspace, std::optional<std::string_view> sheet) {
  std::optional<core::Uuid> sheet_id;
  // Parsed ahead of the workspace because VOVA_TRY returns at the first failure: swapping the two
  // would change which text the message names when both are bad. A missing sheet is no error and
  // leaves sheet_id none.
  if (sheet) {
    VOVA_TRY(id, read_id(*sheet));
    sheet_id = id;
  }
  VOVA_TRY(workspace_id, read_id(workspace));
  return core::notes::web_open_link(workspace_id, sheet_id);
}

std::optional<std::string> link_card_id(std::string_view link) {
  auto id = core::notes::link_card_id(link);
  if (!id) return std::nullopt;
  return id->to_string();
}

std::optional<ZazezLinkParts> open_link_parts(std::string_view link) {
  auto parts = core::notes::open_link_parts(link);
  // None means the core did not take the text for an open link. In a link it did take, either id
  // can still be missing by itself and then stays none.
  if (!parts) return std::nullopt;
  ZazezLinkParts out;
  if (parts->workspace) out.workspace = parts->workspace->to_string();
  if (parts->sheet) out.sheet = parts->sheet->to_string();
  return out;
}

ReadNote vault_note_parts(std::string_view text) { return core::notes::note_parts(text); }

std::string read_vault_note(std::string_view markdown, std::optional<std::string_view> name, uint32_t limit) {
  return core::notes::read_note(markdown, name, limit);
}

bool is_generated_note(std::string_view text) { return core::notes::is_generated(text); }

std::string note_plain_text(std::string_view markdown, std::optional<std::string_view> dropping,
                            uint32_t limit) {
  return core::notes::plain_text(markdown, dropping, limit);
}

std::vector<NoteLink> note_links(std::string_view text) { return core::links::find_links(text); }

std::optional<std::vector<Retargeted>> retargeted_links(std::string_view before, std::string_view after) {
  return core::links::retargeted(before, after);
}

VaultFiles vault_files(const std::string& folder, const std::optional<std::string>& skipping) {
  // The result comes back even when some folder could not be listed, so a caller that would take a
  // missing note for a deleted one needs whole_vault_files.
  core::vault::DiskFileSystem disk;
  return core::links::vault_files(disk, folder, skipping);
}

namespace {

// The disk, remembering whether any listing failed.
class CountedDisk final : public core::vault::FileSystem {
 public:
  bool rename(const std::string& from, const std::string& to) override { return disk.rename(from, to); }
  bool exists(const std::string& path) override { return disk.exists(path); }
  // The answer is passed on unchanged, so the walk runs just as on the plain disk and only the
  // flag tells of the failure.
  std::optional<std::vector<core::vault::Entry>> list(const std::string& folder) override {
    auto entries = disk.list(folder);
    // Once set the flag stays set, however many later listings succeed. An empty folder gives an
    // empty list and not none, so it does not count as a failure.
    failed = failed || !entries;
    return entries;
  }
  core::vault::DiskFileSystem disk;
  bool failed = false;
};

}  // namespace

std::optional<VaultFiles> whole_vault_files(const std::string& folder,
                                            const std::optional<std::string>& skipping) {
  CountedDisk disk;
  auto files = core::links::vault_files(disk, folder, skipping);
  // Read only after the walk, since any folder on the way can set it. One failed listing discards
  // the whole result, because nothing tells which notes it would have held.
  if (disk.failed) return std::nullopt;
  return files;
}

std::optional<NoteFound> find_note(std::string_view target, NoteLinkKind kind, std::string_view from,
                                   const std::vector<std::string>& notes) {
  return core::links::find_note(target, kind, from, notes);
}

Repointed rewrite_vault_links(std::string_view text, std::string_view from, std::string_view old,
                              std::string_view new_path, const std::vector<std::string>& notes) {
  return core::links::rewrite_links(text, from, old, new_path, notes);
}

std::string safe_vault_folder(std::string_view folder) { return core::notes::safe_folder(folder); }

std::string sheet_title(const std::optional<std::string>& name, double created, int32_t offset) {
  return core::store::sheet_title(name, created, offset);
}

std::string vault_note_name(std::string_view title) { return core::vault::note_name(title); }

Answer<std::string> vault_sheet_note(std::string_view json, const std::map<std::string, core::Frame>& boxes,
                                     const std::optional<std::string>& folder, std::string_view title,
                                     const std::optional<std::string>& pictures,
                                     const std::map<std::string, std::string>& copies) {
  VOVA_TRY(sheet, sheet_from_json(json));
  std::map<core::Uuid, std::string> by_id;
  // An id text that does not parse is passed over without an error. Should two texts give the same
  // id, emplace keeps the one that comes first in the map's text order.
  for (const auto& [id, path] : copies)
    if (auto parsed = core::Uuid::parse(id)) by_id.emplace(*parsed, path);
  core::vault::DiskFileSystem disk;
  return core::notes::sheet_note(sheet, frames_by_id(boxes), folder, title, pictures, disk, by_id);
}

Answer<std::optional<std::string>> vault_renames(std::string_view json, const std::vector<NoteMove>& moves,
                                                 std::string_view vault) {
  VOVA_TRY(sheet, sheet_from_json(json));
  // The sheet is changed in place, and the return value tells whether anything was. The none sits
  // inside a successful Answer, so callers can tell that nothing needs saving from a sheet that
  // could not be read.
  if (!core::vault::apply_renames(moves, vault, sheet)) return std::optional<std::string>();
  return std::optional<std::string>(sheet_to_json(sheet));
}

std::string note_html(std::string_view markdown, std::string_view title, NoteVault& vault) {
  return core::markdown::note_page(markdown, title, vault);
}

std::string note_blocks_html(std::string_view markdown, NoteVault& vault) {
  return core::markdown::blocks_html(markdown, vault);
}

std::string note_inline_html(std::string_view text, NoteVault& vault) {
  return core::markdown::to_html(text, vault);
}

std::string escape_html(std::string_view text) { return core::markdown::escape_html(text); }

bool is_picture(std::string_view path) { return core::markdown::is_picture(path); }

std::optional<std::string> note_link_name(std::string_view url) {
  return core::markdown::note_link_name(url);
}

std::string content_hash(std::string_view bytes) { return core::writer::content_hash(bytes); }

namespace {

// Lets the core writer ask the caller's host for a sheet: the id goes out as text, and the JSON
// and boxes come back as core types. It holds the host by reference only, so the host must outlive
// it.
class HostOfPass final : public core::writer::VaultHost {
 public:
  explicit HostOfPass(service::VaultHost& host) : host_(host) {}
  std::optional<core::writer::SheetData> sheet(const core::Uuid& id) override {
    auto answer = host_.sheet(id.to_string());
    if (!answer) return std::nullopt;
    auto sheet = sheet_from_json(answer->json);
    // Unreadable JSON looks to the writer just like a sheet the host does not have; the reason for
    // the failure goes no further.
    if (!sheet) return std::nullopt;
    // The answer belongs to this call, so the picture bytes and the folder are moved out of it.
    return core::writer::SheetData{std::move(*sheet), frames_by_id(answer->boxes),
                                   std::move(answer->snapshot), std::move(answer->folder)};
  }

 private:
  service::VaultHost& host_;
};

// A sheet's sources for the manifest: its pictures, links, cards and files that give a BibTeX
// entry, in the sheet's order, each as its sheet-file JSON object.
std::vector<core::json::Value> sheet_cited_sources(const core::doc::CoreSheet& sheet) {
  const auto things = core::cite::cited_things(sheet, std::nullopt);
  // Built from all the things before any is asked for its entry, so each is judged with the whole
  // sheet known.
  const auto aliases = core::cite::Identities::of_things(things);
  std::set<core::Uuid> cited;
  for (const auto& thing : things) {
    if (core::cite::bibtex::entry(thing, false, false, aliases)) cited.insert(thing.id);
  }
  std::vector<core::json::Value> sources;
  // A second walk is needed because entries are decided on the core's things, while the manifest
  // takes image objects in their file form. The ids join the two; a cited id without an image
  // there adds nothing.
  for (const auto& image : core::convert::sheet_for_file(sheet).images) {
    if (cited.contains(image.id)) sources.push_back(image.to_value());
  }
  return sources;
}

// "references.bib" of the gathered sources, read back into one sheet that holds nothing else;
// a source that no longer reads as a picture record is passed over.
std::string bibliography_file(const std::vector<core::json::Value>& sources) {
  // A sheet made only to carry the records through the usual conversion from file form. The id is
  // new on each call, while both times are one fixed text.
  core::SheetV1 holder;
  holder.id = core::Uuid::random();
  holder.created = holder.modified = "1970-01-01T00:00:00Z";
  for (const auto& source : sources) {
    // Moved in the order of the sources, which is how the sheet then holds them.
    if (auto image = core::ImageV1::from_value(source)) holder.images.push_back(std::move(*image));
  }
  auto sheet = core::convert::sheet_from_file(holder);
  // The function has no way to report an error, so a holder that does not convert gives a file
  // with a single line break.
  if (!sheet) return "\n";
  return core::cite::bibtex::file(core::cite::cited_things(*sheet, std::nullopt), false, false);
}

}  // namespace

Answer<VaultWriting> VaultWriting::make(std::string base, std::string vault, std::string folder,
                                        std::string_view workspace, std::string workspace_name,
                                        int32_t offset) {
  // The only step here that reports an error, and it comes before the strings are moved into the
  // writer.
  VOVA_TRY(id, read_id(workspace));
  // The two functions work as a pair: the first gathers a sheet's sources as JSON, and the second
  // takes such JSON and makes the bibliography text.
  return VaultWriting(core::writer::VaultWriting(std::move(base), std::move(vault), std::move(folder), id,
                                                 std::move(workspace_name), offset,
                                                 {sheet_cited_sources, bibliography_file}));
}

VaultOutcome VaultWriting::write(const std::vector<SheetBrief>& sheets, const std::string& today,
                                 VaultHost& host, double now) const {
  std::vector<core::writer::SheetBrief> briefs;
  for (const auto& sheet : sheets) {
    auto id = core::Uuid::parse(sheet.id);
    // The writer never sees a brief whose id does not parse, so the outcome cannot mention it.
    if (id) briefs.push_back({*id, sheet.name, sheet.created, sheet.modified});
  }
  // The adapter and the disk are made for this pass and are gone when it returns, so the writer
  // must not hold on to either.
  HostOfPass pass_host(host);
  core::vault::DiskFileSystem disk;
  return writer_.write(briefs, today, pass_host, now, disk);
}

std::optional<std::string> VaultWriting::link(std::string_view sheet) const {
  auto id = core::Uuid::parse(sheet);
  if (!id) return std::nullopt;
  core::vault::DiskFileSystem disk;
  // The writer can give none as well, so none does not prove that the text was no id.
  return writer_.link(*id, disk);
}

VaultFiles VaultWriting::managed_files() const {
  core::vault::DiskFileSystem disk;
  return writer_.managed_files(disk);
}

std::vector<NoteMove> VaultWriting::moved_notes() const {
  core::vault::DiskFileSystem disk;
  return writer_.moved_notes(disk);
}

}  // namespace service
