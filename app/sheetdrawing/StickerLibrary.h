// StickerLibrary: the user's stickers, picture files in group folders under the shared Stickers/
// folder. It lists the groups and their stickers in a fixed order, names every sticker by an id
// taken from its bytes, finds the file of an id (also a copy kept in a sheet folder), caches
// decoded images, and makes, fills, renames and trashes groups, also from zip archives and the
// packs we ship. Folder names come from archives and from the user, so a name that could leave
// Stickers/ or hide is refused, and a group folder that is a symbolic link is never touched.
// Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "core/zip/zip.h"

namespace platform {
class Trash;
}
namespace shell {
class Defaults;
}

namespace canvas {

// One group: its folder and its sticker ids in display order, without repeats.
struct StickerGroup {
  std::string folder;
  std::vector<std::string> stickers;
  // The group's name: its folder's last path component.
  std::string id() const;
  bool operator==(const StickerGroup&) const = default;
};

// A picture to add: the name only names the sticker file.
struct StickerPicture {
  std::string name;
  std::string bytes;
};

// The 32 lowercase hex digits of the first 16 bytes of the SHA-256 of `bytes`.
std::string stickerHash(std::string_view bytes);
// Whether `id` looks like a sticker id (32 lowercase hex digits).
bool isStickerID(std::string_view id);
// Whether `name` may name a group folder: not empty, ".", "..", no leading ".", no "/" and no
// control character.
bool isGroupName(std::string_view name);
// A group name from an archive folder: "_" and "-" become spaces, the first letter upper case.
std::string packGroupName(std::string_view key);

// Where the library finds things, lent by whoever makes it.
struct StickerPlaces {
  std::function<std::string()> stickers;    // the shared Stickers/ folder, made when missing
  std::function<std::string()> sharedRoot;  // the folder that holds Stickers/
  std::function<std::string()> loose;       // the working folder Scratch/Loose
  // The file a sheet folder keeps at a relative path, or none.
  std::function<std::optional<std::string>(const std::string&)> sheetFile;
  std::string resources;  // the folder of shipped packs; empty when there is none
};

class StickerLibrary : public QObject {
  Q_OBJECT
 public:
  StickerLibrary(shell::Defaults& defaults, platform::Trash& trash, StickerPlaces places);
  ~StickerLibrary() override;

  // The instance the application installed (which then installs the packs and reloads), or none.
  static StickerLibrary* shared();
  static void install(std::unique_ptr<StickerLibrary> library);

  const std::vector<StickerGroup>& groups() const { return groups_; }
  // Why the last rescan could not list a folder; the groups it could not read stay as they were.
  const std::optional<std::string>& listingProblem() const { return listingProblem_; }
  // Rescans the folder; `changed` only when the groups or the listing problem differ.
  void reload();
  // Another workspace or zazez folder is in use: the shipped packs go into a shared root they have
  // not gone into yet, then the folder is rescanned.
  void folderChanged();
  // The decoded image of an id; a null image when none.
  QImage image(const std::string& id);
  // The file that holds an id: the library's, the working folder's or a sheet folder's copy.
  std::optional<std::string> fileURL(const std::string& id) const;
  // The id of a file, read again only when its modification time changed.
  std::optional<std::string> stickerID(const std::string& path);

  // Group operations; each but a failed import and `add` to no group ends with a reload.
  using PackGroups = std::vector<std::pair<std::string, std::vector<StickerPicture>>>;
  vova::Result<PackGroups, core::zip::Failure> packGroups(std::string_view archive,
                                                          const std::string& fallback) const;
  int addStickers(const std::vector<StickerPicture>& pictures, const std::string& folder);
  int add(const std::vector<StickerPicture>& pictures, const std::string& group);
  // Why an import failed: the file could not be read (also when over 512 MiB), or the archive.
  struct ImportFailure {
    bool unreadable = false;
    core::zip::Failure zip{core::zip::Failure::not_a_zip()};
  };
  vova::Result<std::vector<std::string>, ImportFailure> importPack(const std::string& path);
  void installBundledPacks();
  std::optional<std::string> newGroup(const std::string& name);
  void rename(const std::string& group, const std::string& name);
  void trashGroup(const std::string& group);
  void trash(const std::string& id, const std::string& group);

  // The names of the pictures left out as too large to decode since the last call.
  std::vector<std::string> takeTooLarge() { return std::exchange(tooLarge_, {}); }

  // Files whose bytes were read, for tests of the reload's cache.
  int fileReads() const { return fileReads_; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<std::string> readFile(const std::string& path);
  std::optional<std::string> readSticker(const std::string& path);
  // The group folder of that name under Stickers/, when it is a real folder there.
  std::optional<std::string> groupFolder(const std::string& name) const;

  shell::Defaults& defaults_;
  platform::Trash& trash_;
  StickerPlaces places_;
  std::vector<StickerGroup> groups_;
  std::optional<std::string> listingProblem_;
  std::optional<std::string> packsRoot_;  // the shared root the shipped packs last went into
  std::map<std::string, QImage> cache_;
  std::map<std::string, std::string> files_;
  struct Hashed {
    qint64 changed;
    std::string id;
  };
  std::map<std::string, Hashed> hashes_;
  int fileReads_ = 0;
  std::vector<std::string> tooLarge_;
};

}  // namespace canvas
