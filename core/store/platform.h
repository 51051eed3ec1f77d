// The file access the application lends the store: coordinated reads and writes of sheet.json and
// workspace.json, cloud downloads, and where sticker pictures lie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core::store {

class Platform {
 public:
  virtual ~Platform() = default;

  // The whole file, or none when it cannot be read (which counts as a missing file).
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // The file's bytes from `from` on, at least `most` of them when there are as many (all of them
  // will do), or none as read gives none.
  virtual std::optional<std::string> read_part(const std::string& path, uint64_t from, size_t most) {
    (void)most;
    auto bytes = read(path);
    if (bytes) bytes->erase(0, std::min<size_t>(bytes->size(), from));
    return bytes;
  }
  // Replaces the file in one step, making missing parent folders; true when it was written. A
  // failure leaves errno at the system's error of the step that failed (0 when there was none).
  virtual bool write(const std::string& path, std::string_view bytes) = 0;
  // The same for the bytes of `pieces` one after the other; this one joins them first.
  virtual bool write_pieces(const std::string& path, std::span<const std::string_view> pieces) {
    std::string bytes;
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    bytes.reserve(size);
    for (std::string_view piece : pieces) bytes.append(piece);
    return write(path, bytes);
  }
  // Asks for every file below `folder` to be made present locally; does not wait.
  virtual void prepare(const std::string& folder) = 0;
  // The path of the sticker's picture, or none when none is known.
  virtual std::optional<std::string> sticker(const std::string& name) = 0;
};

}  // namespace core::store
