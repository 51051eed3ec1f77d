// A controller on temporary workspace folders, with the sounds, events and hints it gives
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/sheets/Sheet.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "core/json/writer.h"

namespace shelltest {

namespace fs = std::filesystem;

// Static hooks and the shared folder outlive a single test, so the constructor sets the recording
// hooks and the destructor clears them. A test usually calls install() first, then make(), because
// make() looks at the shared folder to pick the controller's root.
class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() {
    apptest::ensureApp();
    shell::Sounds::heard = [this](std::string_view e, double, double gain) {
      // The gain is cut, not rounded, to three characters: 0.8 becomes "0.800000" and then "0.8",
      // while 0.25 is recorded as "0.2".
      sounds.push_back(std::string(e) + "@" + std::to_string(gain).substr(0, 3));
    };
    shell::Telemetry::heard = [this](std::string_view e, const shell::Telemetry::Properties& p) {
      std::string line(e);
      // Text values are written bare and other values as compact JSON, so a line reads like `event
      // key=value other=3`.
      for (const auto& [k, v] : p)
        line += " " + k + "=" +
                (v.is_string() ? *v.if_string() : core::json::to_text(v, core::json::Layout::Compact));
      events.push_back(line);
      eventProperties.push_back(p);
    };
  }
  ~ShellFixture() override {
    // The controller goes first, while the folder, hooks and fakes still exist. The hooks capture
    // `this`, so leaving them set would have the next sound or event write into a destroyed
    // fixture.
    zazez.reset();
    sheets::ZazezFolder::install(nullptr);
    shell::Sounds::heard = nullptr;
    shell::Telemetry::heard = nullptr;
  }

  // A folder with a sheet folder per given sheet.
  std::string workspaceFolder(const std::string& name, const std::vector<sheets::Sheet>& held = {}) {
    fs::path folder = fs::path(root) / name;
    fs::create_directories(folder / "Sheets");
    for (const auto& sheet : held) {
      // The folder is named by the sheet's id. The temporary stream closes at the end of its
      // statement, so the file is fully written before the path is returned.
      fs::path at = folder / "Sheets" / sheet.id.to_string();
      fs::create_directories(at);
      std::ofstream(at / "sheet.json", std::ios::binary) << *sheet.jsonData();
    }
    return folder.string();
  }
  static sheets::Sheet inkedSheet() {
    auto sheet = sheets::Sheet::make();
    sheets::Stroke s;
    s.tool = shell::DrawingTool::gelPen;
    s.color = {0, 0, 1, 1};
    s.points = {{10, 10}, {80, 60}};
    s.key = core::Uuid::random();
    sheet.strokes.push_back(s);
    return sheet;
  }
  // Installs the shared folder with these folders as workspaces, the first current.
  sheets::ZazezFolder& install(const std::vector<std::pair<std::string, std::string>>& named) {
    auto folder = std::make_unique<sheets::ZazezFolder>(*defaults, root, trash);
    for (const auto& [name, path] : named) folder->addWorkspace(path, name);
    // With no names given nothing is switched to, since front() needs a non-empty list.
    if (!named.empty()) folder->switchTo(folder->list().front().id);
    sheets::ZazezFolder::install(std::move(folder));
    // The installed folder is owned elsewhere now; the reference holds until another install() or
    // the fixture's end.
    return *sheets::ZazezFolder::shared();
  }
  shell::ZazezController& make() {
    auto* shared = sheets::ZazezFolder::shared();
    // Without a chosen shared folder the controller gets a path under the temporary root.
    std::string at = shared && shared->isChosen() ? shared->root() : root + "/Zazez";
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{*defaults, clock, keys, grabs ? *grabs : hotKeys, windows, trash, at, secrets, &heap});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->standIns().runAlert = [this](const shell::Alert& a) {
      // Answers are button indexes taken in order. With none left the last button is pressed:
      // index 1 of two.
      alerts.push_back(a);
      return answers.empty() ? a.buttons.size() - 1 : pop(answers);
    };
    zazez->standIns().chooseFolder = [this](const std::string&) -> std::optional<std::string> {
      // An empty queue acts as a folder dialog closed without a choice.
      if (chosen.empty()) return std::nullopt;
      return pop(chosen);
    };
    return *zazez;
  }
  // Opens the panel at once, as a finished slide leaves it.
  void open() {
    zazez->slide(1);
    clock.advance(2);
  }
  template <class T>
  static T pop(std::vector<T>& list) {
    // The copy is taken before erase() shifts the rest down. The list must not be empty, which
    // both callers check.
    T first = list.front();
    list.erase(list.begin());
    return first;
  }

  // The order of these members matters: `root` is read from `dir`, and `defaults` is built from
  // `root`.
  QTemporaryDir dir;
  std::string root = dir.path().toStdString();
  std::unique_ptr<shell::Defaults> defaults = std::make_unique<shell::Defaults>(root + "/defaults.json");
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  std::unique_ptr<platform::HotKeys> grabs;  // when set, the hot keys the next controller takes instead
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  platform::FakeHeap heap;
  std::shared_ptr<platform::SecretStore> secrets;  // none: nothing is published
  std::unique_ptr<shell::ZazezController> zazez;
  std::vector<std::string> sounds, events;
  std::vector<shell::Telemetry::Properties> eventProperties;  // of each event, in order
  std::vector<shell::Alert> alerts;
  std::vector<size_t> answers;
  std::vector<std::string> chosen;
};

}  // namespace shelltest
