// Versions announced with any path (sealed properly, so they open) or any sealed text are taken
// in and picked; no path that could leave the workspace folder ever reaches the folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/sync/engine.h"
#include "core/sync/place.h"

namespace {

using namespace core::sync;

// Announces versions to a sync client line by line, then lets it pick jobs and places the
// downloads into an in-memory folder. The first input byte holds flags that apply to every line,
// and the rest is split at newlines. Paths are checked twice: in the queue after all changes are
// taken in, and in this host whenever the engine touches a file.
class GuardHost : public FolderHost {
 public:
  std::vector<LocalFile> list_files() override { return {{"a.txt", 1, 0}}; }
  vova::Result<std::optional<Bytes>, std::string> read_file(const std::string& path) override {
    check(path);
    return std::optional<Bytes>(Bytes{'a'});
  }
  bool write_file(const std::string& path, const Bytes&, int64_t) override { return check(path); }
  bool remove_file(const std::string& path) override { return check(path); }
  bool backup(const std::string& path, const Bytes&) override { return check(path); }

 private:
  static bool check(const std::string& path) {
    if (!safe_path(path)) std::abort();
    return true;
  }
};

core::crypto::SyncKeys fixed_keys() {
  core::crypto::SyncKeys k;
  for (size_t i = 0; i < k.file_key.size(); ++i) k.file_key[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < k.name_key.size(); ++i) k.name_key[i] = static_cast<uint8_t>(i * 5 + 3);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const core::crypto::SyncKeys keys = fixed_keys();
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  GuardHost host;
  auto client = *new_client(host, keys, std::nullopt, 1000);
  client.state.paused = false;
  client.now = [] { return int64_t{1'000'000}; };
  // Bit 4 decides whether the known file's last field repeats its hash "h" or is empty, so both
  // kinds of local file meet the announced versions.
  client.state.local["a.txt"] =
      Local{1, 0, "h", (flags & 4) ? std::optional<std::string>("h") : std::nullopt};
  size_t start = 0;
  // The <= lets an empty rest, or the end after a last newline, still give one empty piece. "x\ny"
  // gives "x" at 0 and "y" at 2, then start becomes 4, past the size of 3.
  for (uint64_t uid = 1; start <= rest.size(); ++uid) {
    size_t end = rest.find('\n', start);
    // Without this, end + 1 would wrap from npos to 0 and the loop would start over.
    if (end == std::string_view::npos) end = rest.size();
    const std::string piece(rest.substr(start, end - start));
    const bool deleted = flags & 1;
    // A deletion names no blob, though bit 2 still puts the raw piece there in the second change
    // below.
    const std::string blob = deleted ? "" : core::crypto::blob_name(keys, core::crypto::bytes_of(piece));
    (void)take_change(client, Change{uid, core::crypto::seal_name(keys, piece), blob, 1, 0, deleted, "X"});
    (void)take_change(client, Change{uid, piece, (flags & 2) ? piece : blob, 1, 0, deleted, "X"});
    start = end + 1;
  }
  for (const Remote& r : client.state.queue) {
    if (!safe_path(r.path)) std::abort();
  }
  for (int i = 0; i < 8; ++i) {
    const Pick next = pick(client, 1'000'000);
    if (const auto* job = std::get_if<SyncJob>(&next)) {
      const std::string path = in_flight_path(*job);
      // Jobs of other kinds are dropped without being carried out.
      if (std::holds_alternative<Download>(*job)) {
        if (auto version = take_queued(client, path); version.ok())
          (void)place_version(client, path, Bytes{'b'}, *version);
      }
      client.job.reset();
    }
  }
  return 0;
}
