// Temporary folders for the store's tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/store/platform.h"
#include "core/store/sheet_store.h"

namespace core::store {

// A fresh folder under the system's temporary folder, removed with everything below it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Makes a file (and its parent folders) at `relative` holding `content`.
  void make_file(const std::string& relative, const std::string& content = "x") const;
  void make_folder(const std::string& relative) const;
  bool has(const std::string& relative) const;
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

// For a test about a file this user cannot read. As root, who reads anything, the running test is
// run again in a child process as user nobody (through setpriv, under a one-minute deadline), the
// child's failure is this test's, and the answer is false (also, without a check, when nobody
// cannot reach the test program); otherwise the answer is true and the test goes on here.
bool run_here_unprivileged();

// Runs `work` on a thread of its own; false when it has not finished within `limit` (the thread
// is then left behind), so a test of something that could hang fails instead.
bool finishes_within(std::chrono::seconds limit, std::function<void()> work);

// File access straight to the disk, writing files whole, counting writes, with stickers looked
// up in a table. It can be made to fail one chosen call.
class DiskPlatform : public Platform {
 public:
  std::optional<std::string> read(const std::string& path) override;
  std::optional<std::string> read_part(const std::string& path, uint64_t from, size_t most) override;
  bool write(const std::string& path, std::string_view bytes) override;
  // Handed to the system in pieces, as the application's file access does.
  bool write_pieces(const std::string& path, std::span<const std::string_view> pieces) override;
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string& name) override;

  std::map<std::string, std::string> stickers;  // name to picture path
  int writes = 0;
  std::map<std::string, size_t> bytes_read;    // by path
  std::map<std::string, size_t> most_at_once;  // the most bytes one read gave, by path
  bool refuse_writes = false;
  int calls = 0;    // reads, writes and sticker look-ups so far
  int fail_at = 0;  // the call (counting from 1) that fails as a missing file or a refused write

 private:
  bool failing() { return ++calls == fail_at; }
};

// A live document behind a plain mutex, as the store's tests hand it out.
class PlainDocument : public LiveDocument {
 public:
  explicit PlainDocument(doc::LiveSheet live) : live_(std::move(live)) {}
  void hold(const std::function<void(doc::LiveSheet&)>& work) override {
    std::lock_guard<std::mutex> held(mutex_);
    work(live_);
  }
  static std::shared_ptr<LiveDocument> make(doc::LiveSheet live) {
    return std::make_shared<PlainDocument>(std::move(live));
  }

 private:
  std::mutex mutex_;
  doc::LiveSheet live_;
};

}  // namespace core::store
