#include "app/platform/CoordinatedFiles.h"

// Inlined, as core/search does, so the app links no hashing library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/store/files.h"

Q_LOGGING_CATEGORY(lcFiles, "vovadavare.files")

namespace platform {
namespace {

// One lock per path, so two writers of this process never interleave on one file.
std::shared_ptr<std::mutex> lockFor(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> hold(guard);
  auto& slot = locks[path];
  auto lock = slot.lock();
  if (!lock) slot = lock = std::make_shared<std::mutex>();
  return lock;
}

// The file goes in through the core's writer, which follows no link at its name: a sheet folder
// may come from elsewhere and hold one.
std::string normal(const std::string& path);

// A failure leaves errno at the system's error of the step that failed, for the store to tell why.
bool replace(const std::string& path, std::span<const std::string_view> pieces, bool flush = true) {
  auto lock = lockFor(normal(path));
  std::lock_guard<std::mutex> hold(*lock);
  std::filesystem::path where(path);
  int code = 0;
  auto written =
      core::store::write_below(where.parent_path().string(), where.filename().string(), pieces, flush, &code);
  if (written) return true;
  qCWarning(lcFiles).noquote() << QString::fromStdString("Vovadavare: couldn't write " + written.error());
  errno = code;
  return false;
}

// The hash of the bytes last written to each sheet.json, by normalised path.
struct OwnWrites {
  std::mutex guard;
  std::map<std::string, uint64_t> hashes;
};
OwnWrites& ownWrites() {
  static OwnWrites writes;
  return writes;
}
std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}
// A sheet.json is megabytes, hashed at every save.
uint64_t hashOf(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }
// The same hash as of the pieces joined.
uint64_t hashOf(std::span<const std::string_view> pieces) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  for (std::string_view piece : pieces) XXH3_64bits_update(&state, piece.data(), piece.size());
  return XXH3_64bits_digest(&state);
}

std::function<std::optional<std::string>(const std::string&)>& stickerLookup() {
  static std::function<std::optional<std::string>(const std::string&)> lookup;
  return lookup;
}

}  // namespace

void coordinatedWrite(std::string_view bytes, const std::string& path, bool flush) {
  if (!QFileInfo(QString::fromStdString(path)).absoluteDir().exists()) return;
  replace(path, std::span(&bytes, 1), flush);
}

std::optional<std::string> CoordinatedFiles::read(const std::string& path) {
  // No link is followed and no pipe waited on; what cannot be read counts as absent here.
  auto bytes = core::store::read_plain(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> CoordinatedFiles::read_part(const std::string& path, uint64_t from, size_t most) {
  auto bytes = core::store::read_plain_part(path, from, most);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool CoordinatedFiles::write(const std::string& path, std::string_view bytes) {
  return write_pieces(path, std::span(&bytes, 1));
}

bool CoordinatedFiles::write_pieces(const std::string& path, std::span<const std::string_view> pieces) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  bool sheet = std::filesystem::path(path).filename() == "sheet.json";
  // Noted before the rename, so a watcher that looks at once already knows the bytes.
  if (sheet) {
    auto& own = ownWrites();
    std::lock_guard<std::mutex> hold(own.guard);
    own.hashes[normal(path)] = hashOf(pieces);
  }
  return replace(path, pieces);
}

bool CoordinatedFiles::isOwnWrite(const std::string& path, std::string_view bytes) {
  auto& own = ownWrites();
  std::lock_guard<std::mutex> hold(own.guard);
  auto it = own.hashes.find(normal(path));
  return it != own.hashes.end() && it->second == hashOf(bytes);
}

void CoordinatedFiles::prepare(const std::string&) {}

std::optional<std::string> CoordinatedFiles::sticker(const std::string& name) {
  auto& lookup = stickerLookup();
  return lookup ? lookup(name) : std::nullopt;
}

void CoordinatedFiles::setStickerLookup(
    std::function<std::optional<std::string>(const std::string&)> lookup) {
  stickerLookup() = std::move(lookup);
}

vova::Result<void, std::string> CoordinatedFiles::writeBelow(
    const std::string& folder, std::string_view relative, std::string_view bytes,
    const std::function<void(const std::string&)>& then) {
  std::string path = normal(folder + "/" + std::string(relative));
  auto lock = lockFor(path);
  std::lock_guard<std::mutex> hold(*lock);
  VOVA_TRY_VOID(core::store::write_below(folder, relative, bytes));
  if (then) then(path);
  return {};
}

vova::Result<void, std::string> CoordinatedFiles::removeBelow(const std::string& folder,
                                                              std::string_view relative) {
  auto lock = lockFor(normal(folder + "/" + std::string(relative)));
  std::lock_guard<std::mutex> hold(*lock);
  return core::store::remove_below(folder, relative);
}

void CoordinatedFiles::whileHeld(const std::string& path, const std::function<void()>& run) {
  auto lock = lockFor(normal(path));
  std::lock_guard<std::mutex> hold(*lock);
  run();
}

CoordinatedFiles& CoordinatedFiles::shared() {
  static CoordinatedFiles files;
  return files;
}

}  // namespace platform
