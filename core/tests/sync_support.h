// An in-memory workspace folder and a client over it with a clock the test sets, for the sync
// engine's tests. The folder fails the test when a path that could leave it reaches it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/sync/engine.h"
#include "core/sync/state.h"
#include "core/sync/texts.h"

namespace core::sync::testing {

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string hash_of(std::string_view s) { return content_hash(crypto::bytes_of(s)); }

// Keys made from fixed bytes: the engine only needs keys that seal and open alike.
inline crypto::SyncKeys test_keys(uint8_t seed = 1) {
  crypto::SyncKeys k;
  for (size_t i = 0; i < k.file_key.size(); ++i) k.file_key[i] = static_cast<uint8_t>(seed + i);
  for (size_t i = 0; i < k.name_key.size(); ++i) k.name_key[i] = static_cast<uint8_t>(seed * 3 + i);
  k.key_hash = std::string(64, 'a');
  return k;
}

class MemoryHost : public FolderHost {
 public:
  struct File {
    Bytes bytes;
    int64_t mtime = 0;
  };

  std::vector<LocalFile> list_files() override {
    ++lists;
    std::vector<LocalFile> out;
    for (const auto& [path, f] : files) out.push_back({path, f.bytes.size(), f.mtime});
    return out;
  }
  vova::Result<std::optional<Bytes>, std::string> read_file(const std::string& path) override {
    check(path);
    if (unreadable.contains(path)) return vova::err(path + ": Permission denied");
    const auto f = files.find(path);
    if (f == files.end()) return std::optional<Bytes>();
    return std::optional<Bytes>(f->second.bytes);
  }
  bool write_file(const std::string& path, const Bytes& data, int64_t mtime) override {
    check(path);
    calls.push_back("write " + path);
    if (fail_writes) return false;
    files[path] = {data, mtime};
    return true;
  }
  bool remove_file(const std::string& path) override {
    check(path);
    calls.push_back("remove " + path);
    files.erase(path);
    return true;
  }
  bool backup(const std::string& path, const Bytes& data) override {
    check(path);
    calls.push_back("backup " + path);
    if (fail_backups) return false;
    backups.emplace_back(path, std::string(data.begin(), data.end()));
    return true;
  }

  void put(const std::string& path, std::string_view content, int64_t mtime) {
    files[path] = {bytes(content), mtime};
  }

  std::map<std::string, File> files;
  std::set<std::string> unreadable;
  std::vector<std::string> calls;  // writes, removals and backups in order
  std::vector<std::pair<std::string, std::string>> backups;
  bool fail_writes = false;
  bool fail_backups = false;
  int lists = 0;

 private:
  static void check(const std::string& path) {
    if (!safe_path(path)) ADD_FAILURE() << "an unsafe path reached the folder: " << path;
  }
};

// A running client (not paused) over a memory folder, at the time `clock`.
struct Fixture {
  MemoryHost host;
  int64_t clock = 1'000'000'000;
  Client client;

  Fixture() {
    client = *new_client(host, test_keys(),
                         "{\"version\":0,\"local\":{},\"server\":{},\"queue\":[],\"gone\":[],"
                         "\"paused\":false,\"retry\":{},\"file_size\":0}",
                         1'000'000);
    client.now = [this] { return clock; };
  }

  // A version the service holds of `path` with `content`.
  Remote remote(const std::string& path, std::string_view content, uint64_t uid, bool deleted = false) {
    return Remote{uid,
                  path,
                  deleted ? std::string() : crypto::blob_name(client.keys, crypto::bytes_of(content)),
                  deleted ? std::string() : hash_of(content),
                  content.size(),
                  clock - 100'000,
                  deleted,
                  "Laptop"};
  }
  // A file here in step with the service's version `uid`.
  void synced(const std::string& path, std::string_view content, uint64_t uid) {
    host.put(path, content, clock - 100'000);
    client.state.local[path] = Local{content.size(), clock - 100'000, hash_of(content), hash_of(content)};
    client.state.server[path] = remote(path, content, uid);
  }
};

}  // namespace core::sync::testing
