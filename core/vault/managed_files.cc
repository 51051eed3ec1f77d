/*
 * Decides what to do with a managed file from three things: the bytes on disk, the new content and
 * the hash the manifest last recorded. A disk hash that differs from the record, or has none,
 * marks the file as the user's. Paths go through confine before the file is read, and the manifest
 * is changed in memory only, so the caller has to save it.
 */
#include "core/vault/managed_files.h"

#include <optional>

#include "core/store/paths.h"
#include "core/vault/front_matter.h"
#include "core/vault/generated_note.h"

namespace core::writer {
namespace {

// Kinds of file whose user edits are set aside; others, such as pictures, are overwritten or
// removed without a copy.
bool guarded(std::string_view path) {
  return path.ends_with(".md") || path.ends_with(".canvas") || path.ends_with(".bib");
}

std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

std::vector<std::string> note_paths(std::string_view name, const Manifest& manifest) {
  std::string note = std::string(name) + ".md";
  // The closing slash keeps note "Plan" from claiming files below "attachments/Plan B/".
  std::string folder = "attachments/" + std::string(name) + "/";
  std::vector<std::string> out;
  for (const auto& [key, hash] : manifest.files) {
    if (key == note || key.starts_with(folder)) out.push_back(key);
  }
  return out;
}

bool write_managed(vault::FileSystem& files, const std::string& base, std::string_view bytes,
                   const std::string& path, bool merge, Manifest& manifest,
                   std::vector<std::string>* problems, std::string_view bytes_hash) {
  auto report = [&](std::string problem) {
    if (problems) problems->push_back(std::move(problem));
    return false;
  };
  auto full = files.confine(base, path);
  if (!full) return report(store::join(base, path) + ": outside the vault folder");
  std::optional<std::string> existing = files.read(*full);
  // What stands there but cannot be read is the user's, not a gap to fill.
  if (!existing) {
    if (auto why = files.unreadable(*full)) return report(std::move(*why));
  }
  std::optional<std::string> merged_text;
  if (merge && existing)
    merged_text = vault::merge_note(store::lossy_text(bytes), store::lossy_text(*existing));
  const bool merged = merged_text.has_value();
  const std::string_view content = merged ? std::string_view(*merged_text) : bytes;
  // The caller's hash covers only `bytes`, so merged text is hashed anew.
  std::string hash = merged || bytes_hash.empty() ? content_hash(content) : std::string(bytes_hash);
  if (path.ends_with(".md")) {
    if (!manifest.texts) manifest.texts.emplace();
    (*manifest.texts)[path] = store::lossy_text(content);
  }
  if (existing) {
    std::string found;
    // The same bytes need no second hash.
    if (*existing == content || (found = content_hash(*existing)) == hash) {
      manifest.files[path] = hash;
      return true;
    }
    // Reached only with different bytes, so `found` holds the disk hash. With h1 on record, h1 on
    // disk is the writer's own file and may be replaced, while h2 is a user's edit.
    auto known = manifest.files.find(path);
    bool users = known == manifest.files.end() || known->second != found;
    // A user's file that cannot be set aside is not written over.
    if (!merged && guarded(path) && users && !keep_edited_copy(files, *full)) return false;
  }
  if (auto put = files.put_file(base, path, content); !put) return report(std::move(put).error());
  // Recorded only after the write succeeded, so a failure leaves the old hash for the next
  // comparison.
  manifest.files[path] = hash;
  return true;
}

void remove_managed(vault::FileSystem& files, const std::string& base, const std::string& path,
                    Manifest& manifest) {
  auto full = files.confine(base, path);
  if (full) {
    if (auto bytes = files.read(*full)) {
      auto known = manifest.files.find(path);
      bool unchanged = known != manifest.files.end() && known->second == content_hash(*bytes);
      if (!guarded(path) || unchanged) {
        files.remove(*full);
      } else {
        keep_edited_copy(files, *full);
      }
    }
  }
  manifest.files.erase(path);
  if (manifest.texts) manifest.texts->erase(path);
  if (!full) return;
  // Climbs from "attachments/Plan" to "attachments" and ends at the empty parent, which stands for
  // `base`. A folder holding only .DS_Store counts as empty, and remove_tree takes that file
  // along.
  for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
    auto inside = files.confine(base, folder);
    if (!inside) return;
    auto entries = files.list(*inside);
    if (!entries) return;
    for (const auto& entry : *entries) {
      if (entry.name != ".DS_Store") return;
    }
    files.remove_tree(*inside);
  }
}

void remove_note_files(vault::FileSystem& files, const std::string& base, std::string_view name,
                       Manifest& manifest) {
  // note_paths returns copies of the keys, so erasing from the manifest does not disturb this
  // loop.
  for (const auto& path : note_paths(name, manifest)) remove_managed(files, base, path, manifest);
}

}  // namespace core::writer
