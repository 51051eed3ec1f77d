/*
 * Writes a workspace's sheets into a vault folder as Markdown notes with attachments, and records
 * them in a manifest. `write` plans the names, moves or retires former notes, writes the changed
 * ones, then the redirects and the bibliography, and saves the manifest last. `link` and
 * `managed_files` answer from that manifest. `moved_notes` compares the recorded texts with those
 * on disk to learn where linked notes went. They all load it through `own_manifest`, so another
 * workspace's record counts as none.
 */
#include "core/vault/writing.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/store/paths.h"
#include "core/text/unicode.h"
#include "core/vault/front_matter.h"
#include "core/vault/generated_note.h"
#include "core/vault/links.h"
#include "core/vault/managed_files.h"
#include "core/vault/note_body.h"
#include "core/vault/note_names.h"

namespace core::writer {
namespace {

// Recorded as the modified time of a note that has to be written again: an ordinary time is
// greater, so the check for unchanged notes in `write` fails.
constexpr double kLowest = std::numeric_limits<double>::lowest();

// Doubles in IEEE total order: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
int64_t total_order(double value) {
  auto bits = std::bit_cast<int64_t>(value);
  // For a negative value the mask has every bit but the sign, which reverses the order of
  // magnitudes; for a positive one it is zero. So -0 maps to -1, just below +0 at 0. Plain "<"
  // would break the ordering that sorting requires as soon as a NaN appeared.
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// One sheet's plan for a single pass. `note` is a path under the base folder without ".md", and no
// two plans share one, letter case aside.
struct Planned {
  std::string title;
  Uuid id;
  double modified = 0;
  std::string note;
};

std::string attachments(std::string_view name) { return "attachments/" + std::string(name); }

}  // namespace

VaultWriting::VaultWriting(std::string base, std::string vault, std::string folder, Uuid workspace,
                           std::string workspace_name, int32_t offset, Bibliography bibliography)
    : base_(std::move(base)),
      vault_(std::move(vault)),
      folder_(std::move(folder)),
      workspace_(workspace),
      workspace_name_(std::move(workspace_name)),
      offset_(offset),
      bibliography_(std::move(bibliography)) {}

// The name as seen from the vault's root, which is what links need. Files on disk are addressed
// from `base_` instead, without `folder_`.
std::string VaultWriting::target(const std::string& name) const {
  return folder_.empty() ? name : folder_ + "/" + name;
}

std::optional<Manifest> VaultWriting::own_manifest(vault::FileSystem& files,
                                                   std::optional<std::string>* bytes,
                                                   std::string* why) const {
  auto manifest = Manifest::read(files, base_, bytes, why);
  if (!manifest || manifest->workspace != workspace_) return std::nullopt;
  return manifest;
}

// The order matters: all names are settled before a file moves, former notes give up their places
// before new ones are written, and redirects come after both so that they point at final names.
// The early return below leaves the manifest unsaved.
VaultOutcome VaultWriting::write(const std::vector<SheetBrief>& sheets, const std::string& today,
                                 VaultHost& host, double now, vault::FileSystem& files) const {
  files.make_folders(base_);
  VaultOutcome outcome;
  // Without its record the pass would take every managed file for the user's.
  if (auto why = files.unreadable(store::join(base_, kManifestName))) {
    outcome.problems.push_back(std::move(*why));
    return outcome;
  }
  Manifest manifest;
  manifest.workspace = workspace_;
  manifest.layout = kLayout;
  std::optional<std::string> on_disk;
  std::string unread;
  if (auto read = own_manifest(files, &on_disk, &unread)) manifest = std::move(*read);
  // Taken as no record, as a missing one is; the log says why.
  if (!unread.empty())
    outcome.problems.push_back(store::join(base_, kManifestName) + " doesn't read (" + unread +
                               "): its notes are written as if it were not there");
  if (manifest.layout != kLayout) {
    // A change of layout makes every recorded note due for rewriting but keeps its name and
    // aliases.
    for (auto& [id, entry] : manifest.sheets) entry.modified = kLowest;
    manifest.layout = kLayout;
  }
  std::map<std::string, Uuid> redirects = manifest.redirects.value_or(std::map<std::string, Uuid>{});
  std::map<Uuid, std::string> deleted = manifest.deleted.value_or(std::map<Uuid, std::string>{});

  std::vector<const SheetBrief*> ordered;
  for (const auto& sheet : sheets) ordered.push_back(&sheet);
  // The sort is stable, so sheets created at the same moment keep their given order, which decides
  // who gets the plain name.
  std::stable_sort(ordered.begin(), ordered.end(), [](const SheetBrief* a, const SheetBrief* b) {
    return total_order(a->created) < total_order(b->created);
  });

  // Plan the note names; earlier-created sheets keep the plain name.
  std::unordered_set<std::string> in_use;
  std::vector<Planned> planned;
  std::unordered_map<Uuid, size_t> plan_of;
  for (const SheetBrief* sheet : ordered) {
    // When an id is given twice, the earlier-created sheet counts and the other is ignored.
    if (plan_of.contains(sheet->id)) continue;
    std::string title = store::sheet_title(sheet->name, sheet->created, offset_);
    std::string base_name = vault::note_name(title);
    if (base_name.empty()) base_name = "Sheet";
    std::string chosen;
    auto entry = manifest.sheets.find(sheet->id);
    // A sheet whose title is unchanged keeps its recorded name, so "Plan 2" stays "Plan 2" even
    // after "Plan" is gone. It loses that name only if an earlier sheet in this pass has taken it.
    if (entry != manifest.sheets.end() && entry->second.name == title &&
        !in_use.contains(text::lower(entry->second.folder))) {
      chosen = entry->second.folder;
    } else {
      chosen = base_name;
      // Names are compared in lower case because some disks treat "Plan" and "plan" as one file.
      // After "Plan", a sheet titled "plan" is tried as "plan", found taken, and becomes "plan 2".
      for (uint64_t count = 2; in_use.contains(text::lower(chosen)); ++count) {
        chosen = base_name + " " + std::to_string(count);
      }
    }
    in_use.insert(text::lower(chosen));
    plan_of.emplace(sheet->id, planned.size());
    planned.push_back({std::move(title), sheet->id, sheet->modified, std::move(chosen)});
  }

  // Former entries: notes that move, and notes of sheets no longer given. Each turn changes only
  // its own entry, so the names it starts from are all it keeps of the others.
  std::vector<std::tuple<Uuid, std::string, std::string>> former;
  former.reserve(manifest.sheets.size());
  for (const auto& [id, entry] : manifest.sheets) former.emplace_back(id, entry.folder, entry.name);
  for (const auto& [id, old, former_name] : former) {
    auto plan = plan_of.find(id);
    if (plan != plan_of.end() && planned[plan->second].note == old) continue;
    // Also true when only the letter case changed, since the sheet's own new name then matches.
    // That keeps a redirect from being planned at the path of the note itself.
    bool taken = in_use.contains(text::lower(old));
    if (plan != plan_of.end()) {
      const std::string& fresh = planned[plan->second].note;
      bool case_only = text::lower(old) == text::lower(fresh);
      auto old_note = files.confine(base_, old + ".md");
      auto new_note = files.confine(base_, fresh + ".md");
      // The note moves only to a free place. A change of case skips that test, because a disk that
      // ignores case reports the new path as existing when it is the old file.
      bool moved = old_note && new_note && files.exists(*old_note) &&
                   (case_only || !files.exists(*new_note)) &&
                   move_path(files, case_only, *old_note, *new_note);
      if (moved) {
        auto old_folder = files.confine(base_, attachments(old));
        auto new_folder = files.confine(base_, attachments(fresh));
        if (old_folder && new_folder && files.exists(*old_folder) &&
            (case_only || !files.exists(*new_folder)) &&
            move_path(files, case_only, *old_folder, *new_folder)) {
          // The moved folder may be a link out of the vault: its picture is renamed only inside.
          auto old_png = files.confine(base_, attachments(fresh) + "/" + old + ".png");
          auto new_png = files.confine(base_, attachments(fresh) + "/" + fresh + ".png");
          if (old_png && new_png) move_path(files, case_only, *old_png, *new_png);
        }
        const std::string old_prefix = attachments(old) + "/";
        // Moves the records to the new paths. From "Plan" to "Trip", "attachments/Plan/Plan.png"
        // becomes "attachments/Trip/Trip.png", and other pictures change only their folder. This
        // relies on `note_paths` giving the note or paths under `old_prefix`, all of them keys of
        // `manifest.files`: `extract` returns an empty node for an absent key.
        for (const auto& path : note_paths(old, manifest)) {
          std::string renamed;
          if (path == old + ".md") {
            renamed = fresh + ".md";
          } else {
            std::string rest = path.substr(old_prefix.size());
            renamed = attachments(fresh) + "/" + (rest == old + ".png" ? fresh + ".png" : rest);
          }
          auto hash = manifest.files.extract(path);
          manifest.files.insert_or_assign(renamed, std::move(hash.mapped()));
          if (manifest.texts && manifest.texts->contains(path)) {
            auto text = manifest.texts->extract(path);
            manifest.texts->insert_or_assign(renamed, std::move(text.mapped()));
          }
        }
        // A name that another sheet now holds gets no redirect, which would compete with that
        // sheet's note for the same file.
        if (!taken) {
          redirects[old + ".md"] = id;
          outcome.renamed.push_back({target(old), target(fresh)});
        }
      } else {
        remove_note_files(files, base_, old, manifest);
      }
      Entry& kept = manifest.sheets[id];
      std::vector<std::string> aliases = kept.aliases.value_or(std::vector<std::string>{});
      // The former title becomes an alias. `kept.name` is left as it was, so after a change of
      // title the writing loop finds a mismatch and writes the note again. Sorting must come
      // first, as `unique` drops only neighbouring duplicates.
      aliases.push_back(kept.name);
      std::sort(aliases.begin(), aliases.end());
      aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
      kept.folder = fresh;
      kept.aliases = std::move(aliases);
      continue;
    }
    // The sheet is no longer given. If its name has passed to another sheet, its files go;
    // otherwise the attachments go and a note about the deletion takes the old note's place.
    if (taken) {
      remove_note_files(files, base_, old, manifest);
    } else {
      const std::string note = old + ".md";
      for (const auto& path : note_paths(old, manifest)) {
        if (path != note) remove_managed(files, base_, path, manifest);
      }
      std::optional<std::string> old_text;
      // The last recorded text is copied out before `write_managed` receives the manifest, so the
      // copy does not depend on what that call does to the record.
      if (manifest.texts) {
        auto found = manifest.texts->find(note);
        if (found != manifest.texts->end()) old_text = found->second;
      }
      write_managed(files, base_, vault::deleted_note(former_name, id, workspace_name_, now, old_text, today),
                    note, true, manifest, &outcome.problems);
      deleted[id] = old;
    }
    // Erasing here is possible because the loop walks the `former` copy and not the map itself.
    manifest.sheets.erase(id);
  }

  // A deletion is forgotten once its sheet is back or a living note uses the name; a link to the
  // deleted sheet would otherwise open that other note.
  std::erase_if(deleted, [&](const auto& item) {
    return plan_of.contains(item.first) || in_use.contains(text::lower(item.second));
  });

  // One context for every note: copying the map of links per note made a pass quadratic.
  vault::Context context{vault_, {}, {}, workspace_name_, {}, workspace_};
  // All links are filled in before the first note is generated, so a note can link to one that is
  // written after it.
  for (const auto& plan : planned) context.note_links[plan.id] = target(plan.note);
  for (const auto& [id, name] : deleted) context.note_links.emplace(id, target(name));

  for (const auto& plan : planned) {
    // A note is left alone only when its place, its title and its time all agree with the record.
    // The title is checked separately because "Plan" and "Plan?" give the same file name.
    auto entry = manifest.sheets.find(plan.id);
    if (entry != manifest.sheets.end() && entry->second.folder == plan.note &&
        entry->second.modified >= plan.modified && entry->second.name == plan.title) {
      continue;
    }
    std::optional<SheetData> data = host.sheet(plan.id);
    // A sheet the host cannot give keeps its record as it is, so the next pass asks for it again.
    if (!data) continue;
    const std::string& name = plan.note;
    const std::string note = name + ".md";
    // Everything the note should consist of, as paths under the base mapped to bytes. Recorded
    // files missing from this map are removed further down, such as a picture taken out of the
    // sheet.
    std::map<std::string, std::string> gathered;
    if (data->snapshot) gathered[attachments(name) + "/" + name + ".png"] = *data->snapshot;
    if (data->folder) {
      for (const Uuid& picture : vault::plain_pictures(data->sheet)) {
        std::string file = notes::picture_file(files, picture, data->folder);
        auto inside = files.confine(*data->folder, "pictures/" + file);
        // A picture that lies outside the sheet's folder or cannot be read is left out, and the
        // note is still written.
        if (auto bytes = inside ? files.read(*inside) : std::nullopt) {
          gathered[attachments(name) + "/" + file] = std::move(*bytes);
        }
      }
    }
    context.embed_folder = target(attachments(name));
    context.note_name = name;
    std::vector<std::string> aliases;
    if (entry != manifest.sheets.end() && entry->second.aliases) {
      for (const auto& alias : *entry->second.aliases) {
        if (alias != plan.title) aliases.push_back(alias);
      }
    }
    gathered[note] = vault::generated_note(data->sheet, data->boxes, data->folder, context, plan.modified,
                                           data->snapshot.has_value(), aliases, offset_, files);
    bool note_written = false;
    for (const auto& [path, bytes] : gathered) {
      bool done = write_managed(files, base_, bytes, path, path == note, manifest, &outcome.problems);
      if (path == note) note_written = done;
    }
    for (const auto& path : note_paths(name, manifest)) {
      if (!gathered.contains(path)) remove_managed(files, base_, path, manifest);
    }
    Entry updated;
    updated.folder = name;
    updated.name = plan.title;
    if (entry != manifest.sheets.end()) updated.aliases = entry->second.aliases;
    // The sources are kept in the record so that the bibliography can include unchanged sheets
    // without loading them from the host.
    if (bibliography_.sources) updated.sources = bibliography_.sources(data->sheet);
    // A note that could not be written is tried again on the next pass.
    updated.modified = note_written ? plan.modified : kLowest;
    manifest.sheets[plan.id] = std::move(updated);
    if (note_written) ++outcome.written;
  }

  // The loop walks a copy because it erases from `redirects`.
  const std::map<std::string, Uuid> walked = redirects;
  for (const auto& [old_file, id] : walked) {
    std::string stem = old_file.substr(0, old_file.size() >= 3 ? old_file.size() - 3 : 0);
    auto plan = plan_of.find(id);
    if (in_use.contains(text::lower(stem))) {
      redirects.erase(old_file);
    } else if (plan != plan_of.end()) {
      // Redirects point at the present name and do not chain: after "Plan" became "Trip" and then
      // "Tour", both "Plan.md" and "Trip.md" lead to "Tour".
      const Planned& now_planned = planned[plan->second];
      write_managed(files, base_, vault::renamed_note(id, target(now_planned.note), now_planned.title, false),
                    old_file, false, manifest, &outcome.problems);
    } else if (auto gone = deleted.find(id); gone != deleted.end()) {
      write_managed(files, base_, vault::renamed_note(id, target(gone->second), gone->second, true), old_file,
                    false, manifest, &outcome.problems);
    } else {
      // The sheet is neither planned nor known as deleted, so the redirect has nowhere to lead and
      // is dropped.
      redirects.erase(old_file);
    }
  }
  manifest.redirects = redirects.empty() ? std::nullopt : std::optional(std::move(redirects));
  manifest.deleted = deleted.empty() ? std::nullopt : std::optional(std::move(deleted));

  if (bibliography_.file) {
    std::vector<const json::Value*> sources;
    for (const auto& plan : planned) {
      auto entry = manifest.sheets.find(plan.id);
      if (entry == manifest.sheets.end()) continue;
      for (const json::Value& source : entry->second.sources) sources.push_back(&source);
    }
    // The lock is held through `write_managed` below, which reads the shared `last.bytes`.
    std::lock_guard lock(last_bibliography_->mutex);
    LastBibliography& last = *last_bibliography_;
    // The file is built again only when the sources differ from last time. The hash test covers
    // the first pass without sources, where two empty lists are equal though no bytes were made
    // yet.
    if (!std::equal(sources.begin(), sources.end(), last.sources.begin(), last.sources.end(),
                    [](const json::Value* now, const json::Value& then) { return *now == then; }) ||
        !last.hash) {
      std::vector<json::Value> copied;
      copied.reserve(sources.size());
      for (const json::Value* source : sources) copied.push_back(*source);
      std::string bytes = bibliography_.file(copied);
      last.hash = content_hash(bytes);
      last.bytes = std::move(bytes);
      last.sources = std::move(copied);
    }
    write_managed(files, base_, last.bytes, "references.bib", false, manifest, &outcome.problems, *last.hash);
  }
  manifest.write(files, base_, &on_disk);
  return outcome;
}

// Gives nothing for a sheet without a record. Brackets are dropped from the label and "|" becomes
// "-", as they would end the link or split it: "A|B [x]" is labelled "A-B x".
std::optional<std::string> VaultWriting::link(const Uuid& sheet, vault::FileSystem& files) const {
  auto manifest = own_manifest(files);
  if (!manifest) return std::nullopt;
  auto entry = manifest->sheets.find(sheet);
  if (entry == manifest->sheets.end()) return std::nullopt;
  std::string label;
  for (char c : entry->second.name) {
    if (c == '[' || c == ']') continue;
    label += c == '|' ? '-' : c;
  }
  return "[[" + target(entry->second.folder) + "|" + label + "]]";
}

links::VaultFiles VaultWriting::managed_files(vault::FileSystem& files) const {
  links::VaultFiles out;
  auto manifest = own_manifest(files);
  if (!manifest) return out;
  for (const auto& [path, hash] : manifest->files) {
    if (path.ends_with(".md")) out.notes.push_back(target(path.substr(0, path.size() - 3)));
    if (path.ends_with(".canvas")) out.canvases.push_back(target(path));
  }
  std::sort(out.notes.begin(), out.notes.end());
  std::sort(out.canvases.begin(), out.canvases.end());
  return out;
}

// Climbs one level from `base_` for each non-empty piece of `folder_`: "/home/v/Notes/Work" with
// "Notes/Work" gives "/home/v". The names are not compared, so `base_` must really end with that
// folder.
std::string VaultWriting::vault_root() const {
  std::string root = base_;
  size_t start = 0;
  while (start <= folder_.size()) {
    size_t slash = std::min(folder_.find('/', start), folder_.size());
    if (slash > start) {
      size_t cut = root.rfind('/');
      root = cut == std::string::npos || cut == 0 ? "/" : root.substr(0, cut);
    }
    start = slash + 1;
  }
  return root;
}

// A link in a managed note that now has another target shows that the linked note moved. Such
// changes are collected as moves, and the text on disk becomes the recorded one, so the next call
// does not report them again.
std::vector<vault::NoteMove> VaultWriting::moved_notes(vault::FileSystem& files) const {
  std::vector<vault::NoteMove> moves;
  std::optional<std::string> on_disk;
  auto manifest = own_manifest(files, &on_disk);
  if (!manifest || !manifest->texts) return moves;
  static constexpr std::string_view kNotNotes[] = {"canvas", "png", "jpg", "gif",  "svg",
                                                   "pdf",    "mp4", "mov", "jpeg", "webp"};
  std::optional<std::vector<std::string>> notes;
  // A copy, because the loop replaces recorded texts while `last` is still in use.
  const std::map<std::string, std::string> texts = *manifest->texts;
  for (const auto& [path, last] : texts) {
    auto full = files.confine(base_, path);
    if (!full) continue;
    auto current = files.read(*full);
    // Skips a file that is gone, or whose bytes are not clean text and would be altered by
    // `lossy_text`.
    if (!current || store::lossy_text(*current) != *current) continue;
    std::string hash = content_hash(*current);
    auto known = manifest->files.find(path);
    if (known != manifest->files.end() && known->second == hash) continue;
    // Compares the generated blocks where there are any, so links the user added outside them do
    // not count; without a block the whole text is compared.
    auto pairs = links::retargeted(vault::generated_block(last).value_or(last),
                                   vault::generated_block(*current).value_or(*current));
    if (!pairs) continue;
    manifest->files[path] = hash;
    (*manifest->texts)[path] = *current;
    // The vault is listed at most once, and not at all when no links changed.
    if (!notes) notes = links::vault_files(files, vault_root(), std::nullopt).notes;
    for (const auto& [earlier, later] : *pairs) {
      std::string from = earlier.target;
      // Moves carry no ".md". A wiki link may omit it, but another kind of link without it is not
      // taken for a note.
      if (text::lower(from).ends_with(".md") && from.size() >= 3) {
        from.resize(from.size() - 3);
      } else if (earlier.kind != links::NoteLinkKind::Wiki) {
        continue;
      }
      std::string kind = text::lower(links::extension(from));
      if (std::find(std::begin(kNotNotes), std::end(kNotNotes), kind) != std::end(kNotNotes)) continue;
      auto found = links::find_note(later.target, later.kind, target(path), *notes);
      // A target that matches no note, or still the same path, is not a move.
      if (!found || found->path == from) continue;
      bool reported =
          std::any_of(moves.begin(), moves.end(), [&](const auto& move) { return move.from == from; });
      // The first move found for a path stands, which fits `apply_renames`, where the first match
      // wins too.
      if (!reported) moves.push_back({from, found->path});
    }
  }
  manifest->write(files, base_, &on_disk);
  return moves;
}

}  // namespace core::writer
