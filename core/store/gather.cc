#include "core/store/gather.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <unordered_set>

#include "core/store/files.h"
#include "core/store/lookups.h"
#include "core/store/paths.h"

namespace core::store {

namespace {

// True when a plain file or folder (not a link) is at `path`.
bool real_entry(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
}

std::string first_component(std::string_view reference) {
  return std::string(reference.substr(0, reference.find('/')));
}

}  // namespace

namespace {

// The sheet folders, then the further folders, in the order they are looked through.
std::vector<std::string> looked_through(const Sources& sources) {
  std::vector<std::string> folders = sheet_folders(sources.root);
  folders.insert(folders.end(), sources.extra.begin(), sources.extra.end());
  return folders;
}

std::optional<std::string> find_in(const std::vector<std::string>& folders, std::string_view relative) {
  for (const std::string& folder : folders) {
    auto path = confined(folder, relative);
    if (path && real_entry(*path)) return path;
  }
  return std::nullopt;
}

// As bring_in, looking through `folders`; whether anything was copied, which `flush` flushes.
bool copy_in(const std::vector<std::string>& folders, std::string_view relative, const std::string& folder,
             const std::optional<std::string>& preferred, bool flush) {
  auto target = confined(folder, relative);
  if (!target || entry_exists(*target)) return false;
  std::optional<std::string> source;
  if (preferred && real_entry(*preferred)) {
    source = preferred;
  } else {
    source = find_in(folders, relative);
  }
  if (!source) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(*target).parent_path(), ignored);
  // Making the parent folders can race with a link put in their place; look again.
  target = confined(folder, relative);
  if (!target) return false;
  (void)copy_tree(*source, *target, flush);
  return true;
}

}  // namespace

std::optional<std::string> Sources::find(std::string_view relative) const {
  return find_in(looked_through(*this), relative);
}

void bring_in(const Sources& sources, std::string_view relative, const std::string& folder,
              const std::optional<std::string>& preferred) {
  (void)copy_in(looked_through(sources), relative, folder, preferred, true);
}

void gather_files(const Sources& sources, Platform& platform, const doc::CoreSheet& saved,
                  const std::string& folder, const std::vector<Uuid>& kept, const doc::CoreSheet& handed) {
  std::set<std::string> pictures_kept, files_kept, stickers_kept;
  auto keep_picture = [&](const Uuid& id) {
    std::string text = id.to_string();
    pictures_kept.insert(text + ".jpg");
    pictures_kept.insert(text + ".png");
  };
  for (const Uuid& id : kept) keep_picture(id);

  // The sheet folders are listed once, and what is copied in is flushed to disk together at the
  // end: a sheet whose thousands of files lie in another folder waited on two flushes of each.
  const std::vector<std::string> folders = looked_through(sources);
  bool copied = false;
  auto bring = [&](const std::string& relative, const std::optional<std::string>& preferred) {
    copied = copy_in(folders, relative, folder, preferred, false) || copied;
  };
  const std::string pictures = join(folder, "pictures");
  // Read once for every picture, as a look at each name would find them.
  const std::optional<std::unordered_set<std::string>> here = entry_names(pictures);
  auto present = [&](const std::string& name) {
    return here ? here->count(name) > 0 : entry_exists(join(pictures, name));
  };
  for (const doc::CoreNode& node : saved.nodes) {
    if (const doc::Picture* picture = node.picture()) {
      std::vector<Uuid> ids = {node.id};
      if (picture->card) {
        for (const auto& id : {picture->card->picture, picture->card->icon, picture->card->shot}) {
          if (id) ids.push_back(*id);
        }
      }
      for (const Uuid& id : ids) {
        std::string jpeg = id.to_string() + ".jpg";
        std::string png = id.to_string() + ".png";
        if (!present(jpeg) && !present(png)) {
          if (find_in(folders, "pictures/" + jpeg)) {
            bring("pictures/" + jpeg, std::nullopt);
          } else if (find_in(folders, "pictures/" + png)) {
            bring("pictures/" + png, std::nullopt);
          }
        }
        keep_picture(id);
      }
      if (picture->file && safe_relative(*picture->file)) {
        bring("files/" + *picture->file, std::nullopt);
        files_kept.insert(first_component(*picture->file));
      }
    } else if (const auto* sticker = node.stroke()->as<doc::Sticker>()) {
      if (!safe_name(sticker->sticker)) continue;
      bring("stickers/" + sticker->sticker + ".png", platform.sticker(sticker->sticker));
      stickers_kept.insert(sticker->sticker + ".png");
    }
  }
  for (const doc::CoreNode& node : handed.nodes) {
    const doc::Picture* picture = node.picture();
    if (picture && picture->file && safe_relative(*picture->file)) {
      files_kept.insert(first_component(*picture->file));
    }
  }

  if (copied) (void)flush_file_system(folder);

  // A pruned folder that leads out of the sheet folder is never emptied.
  for (const auto& [name, names] : {std::pair{"pictures", &pictures_kept}, std::pair{"files", &files_kept},
                                    std::pair{"stickers", &stickers_kept}}) {
    if (auto sub = confined(folder, name)) prune_folder(*sub, *names);
  }
}

}  // namespace core::store
