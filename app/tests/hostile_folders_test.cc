// Every reader of files in folders others shape (sheet folders, the archive, the analytics folder)
// against a pipe, a link to an endless device and a link out of the folder at the path it reads:
// each answers promptly and reads none of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/platform/Fakes.h"
#include "app/search/SearchModel.h"
#include "app/sheets/AgentsGuide.h"
#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "app/shell/SheetsBrowser.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/qt_support.h"

namespace shell {
namespace hostile_folders_test {

namespace fs = std::filesystem;

std::string png() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  return apptest::pngOf(image).toStdString();
}

std::string sheetWithACard() {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  card.link = "https://example.org/a";
  card.card = sheets::Card{};
  card.card->title = "A page";
  sheet.images = {card};
  return *sheet.jsonData();
}

// Runs `read` here, on the main thread as the app does. A reader stuck on the pipe is let go by
// opening its other end; one reading an endless file is stopped with the whole test.
bool readsPromptly(const std::string& at, const std::function<void()>& read) {
  std::atomic<bool> done{false}, stuck{false};
  std::thread watch([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    stuck = true;
    struct stat seen {};
    if (::lstat(at.c_str(), &seen) == 0 && S_ISFIFO(seen.st_mode)) {
      int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      return;
    }
    std::fprintf(stderr, "%s was read without end\n", at.c_str());
    std::_Exit(1);
  });
  read();
  done = true;
  watch.join();
  return !stuck;
}

class HostileFolders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::ensureApp(); }
  QTemporaryDir dir;
  platform::FakeClock clock;
};

TEST_F(HostileFolders, EveryReaderPassesOverPipesEndlessFilesAndLinksOut) {
  const core::Uuid pictureId = core::Uuid::random();
  const std::string pictureName = "pictures/" + pictureId.to_string() + ".png";
  struct Reader {
    const char* what;
    std::string relative;  // what it reads, below the folder
    std::string good;      // what a plain file there would hold
    bool shows;            // whether the plain file is seen in what it answers
    // Reads through the app's own path; true when it got something.
    std::function<bool(const std::string& folder)> read;
  };
  const Reader readers[] = {
      {"search's thumbnails", "preview.png", png(), true,
       [this](const std::string& folder) {
         search::SearchModel model(clock);
         return bool(model.thumbnail(folder + "/preview.png"));
       }},
      {"search's reading of a sheet", "sheet.json", sheetWithACard(), true,
       [](const std::string& folder) {
         return search::SearchModel::sheetBatch(folder, std::nullopt, std::nullopt) != nullptr;
       }},
      {"the sheet browser's previews", "preview.png", png(), true,
       [](const std::string& folder) {
         PreviewCache cache;
         std::string path = folder + "/preview.png";
         cache.find(path);
         EXPECT_TRUE(QTest::qWaitFor([&] { return cache.pending() == 0; }, 20000));
         const QImage* found = cache.find(path);
         return found && !found->isNull();
       }},
      {"a sheet's pictures", pictureName, png(), true,
       [&](const std::string& folder) {
         sheets::Pictures::setWorkingFolder(folder);
         bool got = bool(sheets::Pictures::picture(pictureId));
         sheets::Pictures::setWorkingFolder("");
         return got;
       }},
      {"an archived card's card.json", "card.json", "{\"images\":[]}", false,
       [](const std::string& folder) { return bool(cards::ArchivedCard::firstFile(folder)); }},
      {"the analytics queue", "Analytics/queue.json", "[\"{\\\"event\\\":\\\"kept\\\"}\"]", true,
       [](const std::string& folder) {
         Defaults defaults(folder + "/defaults.json");
         defaults.setBool("analyticsOn", true);
         defaults.sync();
         platform::FakeClock clock;
         TelemetryClient client(TelemetrySetup{folder + "/defaults.json", folder, "1.0", "7", {}}, clock);
         client.start();
         client.settle();
         for (const auto& item : client.queued())
           if (item.find("kept") != std::string::npos) return true;
         return false;
       }},
      {"a workspace's AGENTS.md", "AGENTS.md", "the user's own guide", false,
       [](const std::string& folder) {
         sheets::writeAgentsGuide(folder, "/usr/bin/vovadavare");
         return false;
       }},
      {"the crash reports", "Analytics/crash-1.report", "not a report", false,
       [](const std::string& folder) {
         Defaults defaults(folder + "/defaults.json");
         platform::FakeClock clock;
         TelemetryClient client(TelemetrySetup{folder + "/defaults.json", folder, "1.0", "7", {}}, clock);
         client.start();
         client.settle();
         return false;
       }},
  };
  struct Shape {
    const char* what;
    bool plain;  // a plain file, read as any
    std::function<void(const std::string& at, const std::string& outside)> lay;
  };
  const Shape shapes[] = {
      {"a plain file", true, [](const std::string&, const std::string&) {}},
      {"a pipe", false,
       [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to an endless device", false,
       [](const std::string& at, const std::string&) { fs::create_symlink("/dev/zero", at); }},
      {"a link out of the folder", false,
       [](const std::string& at, const std::string& outside) { fs::create_symlink(outside, at); }},
  };
  int n = 0;
  for (const Reader& reader : readers) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(reader.what) + ", " + shape.what);
      std::string folder = dir.path().toStdString() + "/f" + std::to_string(n++);
      std::string at = folder + "/" + reader.relative;
      fs::create_directories(fs::path(at).parent_path());
      std::string outside = dir.path().toStdString() + "/outside" + std::to_string(n);
      std::ofstream(shape.plain ? at : outside, std::ios::binary) << reader.good;
      shape.lay(at, outside);
      bool got = false;
      ASSERT_TRUE(readsPromptly(at, [&] { got = reader.read(folder); })) << "it waited on the pipe";
      // The plain files show each reader does read what it should.
      if (shape.plain && reader.shows) EXPECT_TRUE(got) << "a plain file was not read";
      if (!shape.plain) EXPECT_FALSE(got) << "it read what stands there";
      std::ifstream left(outside, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), shape.plain ? "" : reader.good)
          << "nothing was written through a link";
    }
  }
}

}  // namespace hostile_folders_test
}  // namespace shell
