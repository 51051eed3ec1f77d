// The panel on a workspace of its own, with an agent bound to it and the canvas 1440 × 900: what
// the agent benchmarks drive.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "app/agent/Agent.h"
#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

struct AgentDesk {
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  // The shared folder goes once the controller has: members go in the reverse of their order.
  struct Installed {
    ~Installed() { sheets::ZazezFolder::install(nullptr); }
  } installed;
  std::unique_ptr<shell::ZazezController> zazez;
  agent::Agent agent;

  AgentDesk() {
    ensureApp();
    auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
    std::filesystem::create_directories(dir.path().toStdString() + "/Mine");
    folder->choose(dir.path().toStdString() + "/Mine");
    std::string root = folder->root();
    sheets::ZazezFolder::install(std::move(folder));
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->start();
    agent.bind(zazez->agentNeeds());
    auto& model = zazez->canvas().model;
    model.setBounds({1440, 900});
    model.setView(false, 1, QPointF(0, 0));
  }
  canvas::CanvasModel& model() { return zazez->canvas().model; }
};
