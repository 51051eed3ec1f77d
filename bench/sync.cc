// Workspace encryption and the sync client's state: deriving a workspace's keys, sealing and
// naming a 10 MB file, opening it with its hash check, scanning 20,000 unchanged files, and
// writing and reading the state.json of 20,000 files, and 40,000 announcements of one path taken
// in while its download is under way, then the next step.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/sync/client.h"
#include "core/sync/crypto.h"
#include "core/sync/engine.h"
#include "core/sync/state.h"
#include "core/sync/texts.h"

namespace {

using namespace core;

// Fresh pages are slow to fault in on a virtual machine; a long-running application seals into
// memory its allocator already holds, so each benchmark runs its work a few times first.
template <class F>
void warm(F&& work) {
  for (int i = 0; i < 3; ++i) work();
}

const crypto::SyncKeys& keys() {
  static const crypto::SyncKeys k = *crypto::derive("correct horse battery staple", "c2FsdHNhbHRzYWx0c2FsdA");
  return k;
}

crypto::Bytes ten_megabytes() {
  crypto::Bytes b(10 << 20);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return b;
}

void BM_DeriveKeys(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::derive("correct horse battery staple", "c2FsdHNhbHRzYWx0c2FsdA"));
}
BENCHMARK(BM_DeriveKeys)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SealAndName10MB(benchmark::State& state) {
  const crypto::Bytes plain = ten_megabytes();
  const auto work = [&] {
    benchmark::DoNotOptimize(crypto::seal(keys(), plain));
    benchmark::DoNotOptimize(crypto::blob_name(keys(), plain));
  };
  warm(work);
  for (auto _ : state) work();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_SealAndName10MB)->Unit(benchmark::kMillisecond);

void BM_OpenAndCheck10MB(benchmark::State& state) {
  const crypto::Bytes plain = ten_megabytes();
  const crypto::Bytes sealed = *crypto::seal(keys(), plain);
  const std::string hash = sync::content_hash(plain);
  const auto work = [&] {
    auto opened = crypto::open(keys(), sealed);
    if (!opened || sync::content_hash(*opened) != hash) state.SkipWithError("did not open");
  };
  warm(work);
  for (auto _ : state) work();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_OpenAndCheck10MB)->Unit(benchmark::kMillisecond);

constexpr int kFiles = 20'000;

std::string path_of(int i) {
  return "Sheets/Sheet " + std::to_string(i / 10) + "/assets/picture-" + std::to_string(i) + ".png";
}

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

sync::State many_files() {
  sync::State s;
  const std::string hash = sync::content_hash(crypto::bytes_of("x"));
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = path_of(i);
    s.local[path] = sync::Local{uint64_t(1000 + i), 1'700'000'000'000 + i, hash, hash};
    s.server[path] = sync::Remote{uint64_t(i + 1),
                                  path,
                                  crypto::seal_name(keys(), hash),
                                  hash,
                                  uint64_t(1000 + i),
                                  1'700'000'000'000 + i,
                                  false,
                                  ""};
  }
  s.version = kFiles;
  return s;
}

void BM_ScanUnchanged20k(benchmark::State& state) {
  ListedHost host;
  auto client = *sync::new_client(host, keys(), std::nullopt, 1 << 30);
  client.state = many_files();
  for (const auto& [path, l] : client.state.local) host.files.push_back({path, l.size, l.mtime});
  warm([&] { sync::scan(client); });
  for (auto _ : state) sync::scan(client);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ScanUnchanged20k)->Unit(benchmark::kMillisecond);

void BM_WriteState20k(benchmark::State& state) {
  const sync::State s = many_files();
  size_t bytes = 0;
  const auto work = [&] {
    const std::string text = sync::write_state(s);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  };
  warm(work);
  for (auto _ : state) work();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteState20k)->Unit(benchmark::kMillisecond);

void BM_ReadState20k(benchmark::State& state) {
  const std::string text = sync::write_state(many_files());
  warm([&] { benchmark::DoNotOptimize(sync::read_state(text)); });
  for (auto _ : state) {
    auto s = sync::read_state(text);
    if (!s) state.SkipWithError("did not read");
    // Freeing the state read is the allocator's work, not the reader's.
    state.PauseTiming();
    { auto done = std::move(s); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadState20k)->Unit(benchmark::kMillisecond);

void BM_AnnouncedOnePath40k(benchmark::State& state) {
  const std::string hash = sync::content_hash(crypto::bytes_of("x"));
  std::vector<std::string> frames;
  for (int i = 1; i <= 40'000; ++i)
    frames.push_back(R"({"op":"push","uid":)" + std::to_string(i) + R"(,"path":")" +
                     crypto::seal_name(keys(), "notes.md") + R"(","blob":")" +
                     crypto::seal_name(keys(), hash) +
                     R"(","size":1,"mtime":1700000000000,"deleted":false,"device":"B"})");
  for (auto _ : state) {
    state.PauseTiming();
    ListedHost host;
    auto client = *sync::new_client(host, keys(), std::nullopt, 1 << 30);
    client.ready = true;
    client.state.paused = false;
    state.ResumeTiming();
    // Each frame starts a pass, as the application's pump does; the first asks for the file.
    for (const auto& frame : frames) {
      sync::receive_frame(client, frame);
      benchmark::DoNotOptimize(sync::step(client, 1'700'000'000'000, false));
    }
    // The download ends unanswered: the next step goes through the queue.
    client.job.reset();
    client.request.reset();
    client.handed_out = false;
    benchmark::DoNotOptimize(sync::step(client, 1'700'000'000'000, false));
  }
}
BENCHMARK(BM_AnnouncedOnePath40k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
