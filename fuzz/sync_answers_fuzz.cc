// Whatever the sync service or a peer sends (socket frames, the greeting's answer, answers to
// asks, upload and download answers, REST and account answers) is read without a crash, never
// leads the folder outside itself, and leaves a state that saves and reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/account/exchange.h"
#include "core/sync/api.h"
#include "core/sync/client.h"
#include "core/sync/engine.h"

namespace {

using namespace core::sync;

// Plays one answer from the service or a peer against a sync client built over an in-memory
// folder. The first input byte picks one of eight modes, the second an HTTP-like status, and the
// rest is the answer's text. Some modes first set the job and request that the answer belongs to.
// This host aborts on an unsafe path, and whatever the mode, the client's queue and state are
// checked once more at the end.
class GuardHost : public FolderHost {
 public:
  std::vector<LocalFile> list_files() override { return {{"a.txt", 1, 0}, {"Sheets/A/sheet.json", 2, 0}}; }
  vova::Result<std::optional<Bytes>, std::string> read_file(const std::string& path) override {
    check(path);
    // The contents agree with the sizes list_files reports: one byte for a.txt, two for the sheet.
    return std::optional<Bytes>(path == "a.txt" ? Bytes{'a'} : Bytes{'{', '}'});
  }
  bool write_file(const std::string& path, const Bytes&, int64_t) override { return check(path); }
  bool remove_file(const std::string& path) override { return check(path); }
  bool backup(const std::string& path, const Bytes&) override { return check(path); }

 private:
  static bool check(const std::string& path) {
    // The abort is what makes the fuzzer record a failure; returning false would only look like a
    // failed write to the engine.
    if (!safe_path(path)) std::abort();
    return true;
  }
};

// Constant keys make a saved input replay the same way on every run.
core::crypto::SyncKeys fixed_keys() {
  core::crypto::SyncKeys k;
  for (size_t i = 0; i < k.file_key.size(); ++i) k.file_key[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < k.name_key.size(); ++i) k.name_key[i] = static_cast<uint8_t>(i * 5 + 3);
  return k;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const core::crypto::SyncKeys keys = fixed_keys();
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 8;
  // The status runs from 200 to 581: the low three bits choose a step of 50 and the high five add
  // 0 to 31. A byte of 36 gives 200 + 4 * 50 + 4 = 404.
  const uint16_t status = static_cast<uint16_t>(200 + (data[1] % 8) * 50 + (data[1] >> 3));
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  GuardHost host;
  auto client = *new_client(host, keys, std::nullopt, 1000);
  client.state.paused = false;
  client.ready = true;
  client.now = [] { return int64_t{1'000'000}; };
  // A consistent upload of the one byte that read_file returns for a.txt, sealed under the
  // client's own keys.
  Upload up{"a.txt",
            core::crypto::seal_name(keys, "a.txt"),
            core::crypto::blob_name(keys, core::crypto::bytes_of("a")),
            *core::crypto::seal(keys, core::crypto::bytes_of("a")),
            1,
            0,
            0};
  switch (mode) {
    case 0:
      (void)receive_frame(client, text);
      // Each request the client makes is answered with the same text; the limit of six ends a run
      // in which it never goes idle.
      for (int i = 0; i < 6; ++i) {
        const SyncIo io = step(client, 2'000'000, true);
        if (io.kind == SyncIo::Kind::Idle) break;
        if (io.kind == SyncIo::Kind::Get) fetched(client, FetchedData{bytes_of(text)}, 2'000'000);
        if (io.kind == SyncIo::Kind::Put) answered(client, status, text, 2'000'000);
        if (io.kind == SyncIo::Kind::Ask) ask_answered(client, text, 2'000'000);
      }
      break;
    case 1:
      (void)hello_answered(client, text);
      break;
    case 2:
      client.job = up;
      client.request = UploadPush{"a.txt", "{}"};
      ask_answered(client, text, 1'000'000);
      break;
    case 3:
      client.job = up;
      client.request = UploadPut{up};
      answered(client, status, text, 1'000'000);
      break;
    case 4:
      client.job = Merge{"Sheets/A/sheet.json", "T", "B"};
      client.request = BaseGet{"Sheets/A/sheet.json", "B", bytes_of(text)};
      client.state.queue.push_back(Remote{3, "Sheets/A/sheet.json", "T", "h", 2, 0, false, "X"});
      // The refusal comes first, so the data that follows meets whatever state the refusal left
      // behind.
      fetched(client, FetchedRefused{status, bytes_of(text)}, 1'000'000);
      fetched(client, FetchedData{bytes_of(text)}, 1'000'000);
      break;
    case 5: {
      (void)read_versions_answer(client, text, "a.txt");
      (void)read_recent_answer(client, text);
      (void)read_deleted_answer(client, text);
      SyncVersion v{1, "a.txt", core::crypto::seal_name(keys, "a.txt"), "b", 1, 0, 0, "", "", false};
      (void)restore(client, text, v);
      break;
    }
    case 6:
      (void)read_listing(status, text);
      (void)read_members(status, text);
      (void)read_invitations(status, text);
      (void)read_remote_answer(status, text);
      (void)read_prune_answer(status, text);
      break;
    case 7:
      (void)core::account::read_answer(core::account::action::SignIn{}, status, text);
      (void)core::account::read_answer(core::account::action::ReadAccount{}, status, text);
      (void)core::account::read_answer(core::account::action::SignUp{" A@B ", "", ""}, status, text);
      break;
  }
  for (const Remote& r : client.state.queue) {
    if (!safe_path(r.path)) std::abort();
  }
  // Only readability is asked for here; the state read back is not compared with the one written.
  if (!read_state(write_state(client.state))) std::abort();
  return 0;
}
