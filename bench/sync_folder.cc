// The sync folder host over a workspace of 20,000 files on disk: one listing with a warm cache,
// and a pass with nothing to do (the listing, the scan and the state write) through the client.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/sync/SyncFolder.h"
#include "core/store/files.h"
#include "service/sync_client.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 20'000;

// 20,000 small files in 2,000 sheet folders, made once per run.
const std::string& workspace() {
  static std::string root = [] {
    fs::path base = fs::temp_directory_path() / ("vova-sync-bench-" + std::to_string(::getpid()));
    for (int i = 0; i < kFiles; ++i) {
      fs::path file = base / "root" / "Sheets" / ("Sheet " + std::to_string(i / 10)) /
                      ("part-" + std::to_string(i) + ".md");
      if (i % 10 == 0) fs::create_directories(file.parent_path());
      std::ofstream(file) << "line " << i << "\n";
    }
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("vova-sync-bench-" + std::to_string(::getpid())));
    });
    return base.string();
  }();
  return root;
}

void BM_ListFiles20k(benchmark::State& state) {
  syncing::SyncFolder host(workspace() + "/root", workspace() + "/Backups");
  host.list_files();  // warms the cache
  for (auto _ : state) benchmark::DoNotOptimize(host.list_files());
}
BENCHMARK(BM_ListFiles20k)->Unit(benchmark::kMillisecond);

void BM_IdlePassOnDisk20k(benchmark::State& state) {
  auto host = std::make_shared<syncing::SyncFolder>(workspace() + "/root", workspace() + "/Backups");
  auto keys = service::SyncKeys::make("benchmark", "c2FsdHNhbHRzYWx0c2FsdA");
  auto client = std::move(*service::SyncClient::make(host, *keys, std::nullopt, 1 << 30));
  (void)client->resume();
  (void)client->scan();  // reads every file once; later passes find nothing changed
  const std::string stateFile = workspace() + "/state.json";
  for (auto _ : state) {
    (void)client->scan();
    benchmark::DoNotOptimize(client->poll(1'800'000'000'000, false));
    core::store::write_file(stateFile, client->state().value_or(""));
  }
}
BENCHMARK(BM_IdlePassOnDisk20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
