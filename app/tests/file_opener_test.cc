// Which kept files the desktop's opener hands on, and which it only shows in their folder: a file
// from a sheet may come from another machine, and opening must never run it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/FileOpener.h"
#include "app/tests/qt_support.h"

namespace platform {
namespace file_opener_test {

TEST(FileOpener, WhatWouldRunIsNeverOpened) {
  apptest::ensureApp();
  QTemporaryDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool runs;
  } cases[] = {
      {"paper.pdf", "%PDF-1.4\n%%EOF\n", 0644, false},
      {"notes.txt", "words\n", 0644, false},
      {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8), 0644, false},
      {"script.sh", "#!/bin/sh\necho hi\n", 0644, true},
      {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'echo ran'\n", 0644, true},
      {"setup.exe", std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(120, '\0'), 0644, true},
      {"tool.jar", std::string("PK\x03\x04", 4) + std::string(60, '\0'), 0644, true},
      {"program",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7) +
           std::string(60, '\0'),
       0644, true},
      {"marked.pdf", "%PDF-1.4\n%%EOF\n", 0755, true},
      {"marked.sh", "#!/bin/sh\necho hi\n", 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (std::filesystem::path(dir.path().toStdString()) / c.name).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(runsWhenOpened(path), c.runs);
  }
}

}  // namespace file_opener_test
}  // namespace platform
