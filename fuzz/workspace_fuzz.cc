// Any bytes as workspace.json: they read into a workspace or into nothing; a workspace that reads
// is written and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/store/platform.h"
#include "core/store/workspace.h"

namespace {

// Files live in a map keyed by path, so a run touches no disk, and each input starts with an empty
// store because the instance is local to the run.
class MemoryPlatform : public core::store::Platform {
 public:
  std::optional<std::string> read(const std::string& path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  bool write(const std::string& path, std::string_view bytes) override {
    // A second write to a path replaces what was there, so a later read of that path gives the
    // newest bytes.
    files[path] = std::string(bytes);
    return true;
  }
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string&) override { return std::nullopt; }

  std::map<std::string, std::string> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace workspace = core::workspace;
  const std::string folder = "/workspace";
  MemoryPlatform platform;
  const std::string path = workspace::file_path(folder);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  platform.files[path] = bytes;
  auto read = workspace::read(folder, platform);
  if (!read) return 0;
  if (!workspace::write(folder, platform, *read)) std::abort();
  // `read` still holds the first result. An empty second result differs from it as well, so a
  // written text that no longer reads aborts just as a changed value does.
  if (workspace::read(folder, platform) != read) std::abort();
  return 0;
}
