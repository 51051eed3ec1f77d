// Versions placed and deletions taken into a workspace folder holding whatever the input puts there
// (links out of it, pipes, folders where files go): nothing outside the folder changes, no step
// waits on a pipe, and nothing is replaced or removed without its copy kept first. Lines that make
// no entry are versions from elsewhere: "v <path>=<text>", or "x <path>" for a deletion.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/sync/engine.h"
#include "core/sync/place.h"
#include "core/sync/texts.h"
#include "fuzz/hostile_folder.h"

namespace sync_place_disk_fuzz {

using core::sync::Bytes;
using core::sync::FolderHost;
using core::sync::LocalFile;
using core::sync::safe_path;

// The folder through the store's reads and writes below it; copies kept in memory.
class DiskHost : public FolderHost {
 public:
  explicit DiskHost(std::string root) : root_(std::move(root)) {}

  std::vector<LocalFile> list_files() override {
    std::vector<LocalFile> out;
    std::error_code ec;
    for (hostile_folder::fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      std::string path = it->path().string().substr(root_.size() + 1);
      out.push_back({path, static_cast<uint64_t>(it->file_size(ec)), 0});
    }
    return out;
  }
  vova::Result<std::optional<Bytes>, std::string> read_file(const std::string& path) override {
    check(path);
    auto read = core::store::read_below(root_, path);
    if (!read) return vova::err(std::move(read).error());
    if (!*read) return std::optional<Bytes>();
    return std::optional<Bytes>(Bytes((*read)->begin(), (*read)->end()));
  }
  bool write_file(const std::string& path, const Bytes& bytes, int64_t) override {
    check_copied(path);
    return core::store::write_below(
               root_, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .ok();
  }
  bool remove_file(const std::string& path) override {
    check_copied(path);
    return core::store::remove_below(root_, path).ok();
  }
  bool backup(const std::string& path, const Bytes&) override {
    check(path);
    copied_.insert(path);
    return true;
  }

 private:
  static void check(const std::string& path) {
    if (!safe_path(path)) std::abort();
  }
  // A file standing at the path is only replaced or removed after its copy.
  void check_copied(const std::string& path) {
    check(path);
    auto read = core::store::read_below(root_, path);
    if ((!read || *read) && !copied_.contains(path)) std::abort();
  }

  std::string root_;
  std::set<std::string> copied_;
};

}  // namespace sync_place_disk_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::sync;
  using sync_place_disk_fuzz::DiskHost;
  hostile_folder::Folder folder;
  const std::string versions = folder.shape(std::string_view(reinterpret_cast<const char*>(data), size));
  DiskHost host(folder.inside());
  core::crypto::SyncKeys keys;
  for (size_t i = 0; i < keys.file_key.size(); ++i) keys.file_key[i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < keys.name_key.size(); ++i) keys.name_key[i] = static_cast<uint8_t>(i + 9);
  auto client = *new_client(host, keys, std::nullopt, 1000);
  client.state.paused = false;
  client.now = [] { return int64_t{1'000'000'000}; };
  scan(client);
  // What the scan found counts as in step with the service.
  for (auto& [path, local] : client.state.local) local.synced = local.hash;
  std::map<std::string, std::string> contents;
  size_t start = 0;
  for (uint64_t uid = 1; start < versions.size() && uid < 16; ++uid) {
    size_t end = versions.find('\n', start);
    std::string_view line = std::string_view(versions).substr(start, end - start);
    start = end + 1;
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'v' && line[0] != 'x')) continue;
    const bool deleted = line[0] == 'x';
    std::string_view rest = line.substr(2);
    size_t equals = rest.find('=');
    std::string path(rest.substr(0, equals));
    std::string text =
        equals == std::string_view::npos ? std::string() : std::string(rest.substr(equals + 1));
    if (!safe_path(path)) continue;
    contents[path] = text;
    client.state.queue.push_back(
        Remote{uid, path, deleted ? "" : core::crypto::blob_name(keys, core::crypto::bytes_of(text)),
               deleted ? "" : content_hash(core::crypto::bytes_of(text)), text.size(), 0, deleted, "Phone"});
  }
  for (int i = 0; i < 24; ++i) {
    const Pick next = pick(client, 1'000'000'000);
    if (const auto* job = std::get_if<SyncJob>(&next)) {
      const std::string path = in_flight_path(*job);
      client.job.reset();
      if (auto version = take_queued(client, path); version.ok())
        (void)place_version(client, path, Bytes(contents[path].begin(), contents[path].end()), *version);
    } else if (std::holds_alternative<std::monostate>(next)) {
      break;
    }
  }
  if (!folder.outside_unchanged()) std::abort();
  return 0;
}
