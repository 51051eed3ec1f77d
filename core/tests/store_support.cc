#include "core/tests/store_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/store/files.h"

namespace core::store {

namespace fs = std::filesystem;

bool run_here_unprivileged() {
  if (::geteuid() != 0) return true;
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // Nobody must reach this program: a build in a private folder (mode 0700, as mktemp makes them)
  // cannot run the check at all, which is no fault of what it checks.
  for (fs::path p = fs::path(self).parent_path(); p.has_relative_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
      std::printf("not checked as user nobody: %s is closed to other users\n", p.c_str());
      return false;
    }
  }
  std::vector<std::string> words = {"/usr/bin/timeout",
                                    "60",
                                    "/usr/bin/setpriv",
                                    "--reuid=65534",
                                    "--regid=65534",
                                    "--clear-groups",
                                    self,
                                    filter};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int failed = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(failed, 0) << "setpriv could not be started";
  if (failed) return false;
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as user nobody: status " << status;
  return false;
}

bool finishes_within(std::chrono::seconds limit, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, work = std::move(work)] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vova-store-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempFolder::make_file(const std::string& relative, const std::string& content) const {
  fs::path path = fs::path(path_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void TempFolder::make_folder(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

bool TempFolder::has(const std::string& relative) const {
  struct stat info;
  return ::lstat((fs::path(path_) / relative).c_str(), &info) == 0;
}

std::string TempFolder::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::optional<std::string> DiskPlatform::read(const std::string& path) {
  if (failing()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  std::string bytes = all.str();
  bytes_read[path] += bytes.size();
  most_at_once[path] = std::max(most_at_once[path], bytes.size());
  return bytes;
}

std::optional<std::string> DiskPlatform::read_part(const std::string& path, uint64_t from, size_t most) {
  if (failing()) return std::nullopt;
  auto bytes = read_plain_part(path, from, most);
  if (!bytes || !*bytes) return std::nullopt;
  bytes_read[path] += (*bytes)->size();
  most_at_once[path] = std::max(most_at_once[path], (*bytes)->size());
  return std::move(**bytes);
}

bool DiskPlatform::write(const std::string& path, std::string_view bytes) {
  if (failing() || refuse_writes) return false;
  ++writes;
  return write_file(path, bytes);
}

bool DiskPlatform::write_pieces(const std::string& path, std::span<const std::string_view> pieces) {
  if (failing() || refuse_writes) return false;
  ++writes;
  const fs::path where(path);
  return write_below(where.parent_path().string(), where.filename().string(), pieces).ok();
}

std::optional<std::string> DiskPlatform::sticker(const std::string& name) {
  if (failing()) return std::nullopt;
  auto found = stickers.find(name);
  if (found == stickers.end()) return std::nullopt;
  return found->second;
}

}  // namespace core::store
