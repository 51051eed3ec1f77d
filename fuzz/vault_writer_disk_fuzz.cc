// The vault writer's passes over a vault folder holding whatever the input puts there (links out
// of it, pipes, files and folders where notes go): nothing outside the vault changes and no pass
// waits on a pipe. Lines that make no entry name the sheets; a second pass renames them all.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/file_system.h"
#include "core/vault/writing.h"
#include "fuzz/hostile_folder.h"

namespace vault_writer_disk_fuzz {

class Snapshots : public core::writer::VaultHost {
 public:
  std::optional<core::writer::SheetData> sheet(const core::Uuid&) override {
    core::writer::SheetData data;
    data.snapshot = "png";
    return data;
  }
};

}  // namespace vault_writer_disk_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostile_folder::Folder folder;
  const std::string names = folder.shape(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<core::writer::SheetBrief> sheets;
  size_t start = 0;
  for (uint64_t n = 1; start < names.size() && sheets.size() < 4; ++n) {
    size_t end = names.find('\n', start);
    std::string name = names.substr(start, end - start);
    start = end + 1;
    std::string id = "BBBBBBBB-0000-4000-8000-00000000000" + std::to_string(n);
    sheets.push_back({*core::Uuid::parse(id), name, double(n), 10});
  }
  if (sheets.empty())
    sheets.push_back({*core::Uuid::parse("BBBBBBBB-0000-4000-8000-000000000009"), "Plan", 1, 10});
  const auto workspace = *core::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
  core::writer::VaultWriting writer(
      folder.inside(), "Vault", "", workspace, "Work", 0,
      {[](const core::doc::CoreSheet&) { return std::vector<core::json::Value>{}; },
       [](const std::vector<core::json::Value>&) { return std::string("\n"); }});
  vault_writer_disk_fuzz::Snapshots host;
  core::vault::DiskFileSystem files;
  (void)writer.write(sheets, "today", host, 1000, files);
  for (auto& sheet : sheets) {
    sheet.name = sheet.name.value_or("") + " later";
    sheet.modified = 20;
  }
  (void)writer.write(sheets, "today", host, 2000, files);
  (void)writer.moved_notes(files);
  if (!folder.outside_unchanged()) std::abort();
  return 0;
}
