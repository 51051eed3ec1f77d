// Whole-file writes that other programs may be reading at the same time, and the file access the
// core's store is lent. Each write replaces the file in one atomic rename, so a reader sees the old
// file or the new one, never a part; writes of one path from this process take turns. No write or
// read follows a link at the file's name or waits on a pipe there.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/store/platform.h"

namespace platform {

// Replaces the file at `path` with `bytes`; the folder must exist. Failures are logged with the
// path: the old file stays as it was. Without `flush` the bytes are left for one flush of many
// files, such as a folder written in one go.
void coordinatedWrite(std::string_view bytes, const std::string& path, bool flush = true);

// The core's file access: reads, writes that make missing parent folders, and sticker pictures.
// Cloud folders need no download on Linux, so `prepare` does nothing.
class CoordinatedFiles : public core::store::Platform {
 public:
  std::optional<std::string> read(const std::string& path) override;
  std::optional<std::string> read_part(const std::string& path, uint64_t from, size_t most) override;
  bool write(const std::string& path, std::string_view bytes) override;
  bool write_pieces(const std::string& path, std::span<const std::string_view> pieces) override;
  void prepare(const std::string& folder) override;
  std::optional<std::string> sticker(const std::string& name) override;

  // Where a sticker's picture lies, set by the sticker library; main thread only.
  static void setStickerLookup(std::function<std::optional<std::string>(const std::string&)> lookup);
  // Whether `bytes` are what this process last wrote to the sheet.json at `path`: the file
  // watcher reports our own saves too, and those must not count as outside changes.
  static bool isOwnWrite(const std::string& path, std::string_view bytes);

  // `relative` below `folder`, a folder others shape, following no link on the way; each takes its
  // turn with every other write of the same path. `then` runs on the written path before the
  // turn ends. Failures answer the system's words with the path.
  static vova::Result<void, std::string> writeBelow(const std::string& folder, std::string_view relative,
                                                    std::string_view bytes,
                                                    const std::function<void(const std::string&)>& then = {});
  static vova::Result<void, std::string> removeBelow(const std::string& folder, std::string_view relative);
  // Runs `run` while no write of `path` from this process is under way or can start.
  static void whileHeld(const std::string& path, const std::function<void()>& run);

  // The one instance every caller shares.
  static CoordinatedFiles& shared();
};

}  // namespace platform
