// One sync pass as the application runs it, over 20,000 synced files with nothing to do: the scan,
// then polls until idle, then the next due time, each through the SyncClient's lock.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/sync/crypto.h"
#include "core/sync/texts.h"
#include "service/sync_client.h"

namespace {

using namespace core;

constexpr int kFiles = 20'000;

// The host keeps the listing in memory, so no disk time is counted, though each listing copies the
// whole vector. Any read gives the single byte "x", the content whose hash the benchmark records
// for every path.
class ListedHost : public sync::FolderHost {
 public:
  std::vector<sync::LocalFile> files;
  std::vector<sync::LocalFile> list_files() override { return files; }
  vova::Result<std::optional<crypto::Bytes>, std::string> read_file(const std::string&) override {
    return std::optional<crypto::Bytes>(crypto::Bytes{'x'});
  }
  bool write_file(const std::string&, const crypto::Bytes&, int64_t) override { return true; }
  bool remove_file(const std::string&) override { return true; }
  bool backup(const std::string&, const crypto::Bytes&) override { return true; }
};

void BM_IdlePass20k(benchmark::State& state) {
  crypto::SyncKeys k;
  k.key_hash = std::string(64, 'a');
  sync::State s;
  const std::string hash = sync::content_hash(crypto::bytes_of("x"));
  auto host = std::make_shared<ListedHost>();
  for (int i = 0; i < kFiles; ++i) {
    const std::string path =
        "Sheets/Sheet " + std::to_string(i / 10) + "/assets/picture-" + std::to_string(i) + ".png";
    const int64_t mtime = 1'700'000'000'000 + i;
    // The local record, the server record and the listing must agree on size, mtime and hash, or
    // the pass would find work. File 7 has size 1007 and mtime 1700000000007 in all three.
    s.local[path] = sync::Local{uint64_t(1000 + i), mtime, hash, hash};
    s.server[path] = sync::Remote{uint64_t(i + 1), path, "blob", hash, uint64_t(1000 + i), mtime, false, ""};
    host->files.push_back({path, uint64_t(1000 + i), mtime});
  }
  // Server records are numbered from 1, so the last one, i = 19,999, carries 20,000, the same as
  // this version.
  s.version = kFiles;
  auto client =
      std::move(*service::SyncClient::make(host, service::SyncKeys::adopt(k), sync::write_state(s), 1 << 30));
  (void)client->receiveFrame(R"({"op":"ready"})");
  const int64_t now = 1'800'000'000'000;
  const auto pass = [&] {
    (void)client->scan();
    // The first poll should already be idle; any other kind marks the benchmark as failed.
    while (client->poll(now, false)->kind != service::SyncIo::Kind::Idle)
      state.SkipWithError("work was found");
    benchmark::DoNotOptimize(client->nextDue(now));
  };
  // Three untimed passes keep first-run costs out of the figures.
  for (int i = 0; i < 3; ++i) pass();
  for (auto _ : state) pass();
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_IdlePass20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
