// Manifest bytes either do not read or read into a manifest whose written form reads back to the
// same text; what a folder's manifest keeps never names a path outside the folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/tests/vault_memory_fs.h"
#include "core/vault/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using core::writer::Manifest;
  auto manifest = Manifest::from_json(input);
  if (!manifest) return 0;
  std::string text = manifest->to_json();
  auto again = Manifest::from_json(text);
  if (!again || again->to_json() != text) std::abort();

  core::vault::MemoryFileSystem files;
  files.put("/v/.vovadavare.json", input);
  auto kept = Manifest::read(files, "/v");
  if (!kept) std::abort();
  for (const auto& [path, hash] : kept->files) {
    if (!core::writer::own_path(path) || path.find("..") == 0) std::abort();
  }
  for (const auto& [id, entry] : kept->sheets) {
    if (!core::writer::plain_name(entry.folder)) std::abort();
  }
  kept->write(files, "/v");
  if (Manifest::read(files, "/v") != kept) std::abort();
  return 0;
}
