// One device of the sync tests: a workspace folder, a support folder, its settings, its keychain
// and its sync centre, against app/tests/fake_service.py; and a clock whose long waits wait for
// the test.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <mutex>

#include "app/platform/LinuxDesktop.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncCenter.h"
#include "app/tests/fake_service.h"

namespace synctest {

namespace fs = std::filesystem;
using apptest::FakeService;
using apptest::waitUntil;
using syncing::SyncCenter;
using syncing::SyncHooks;
using syncing::SyncWorkspace;

constexpr const char* kPassword = "Caf\u00e9 \uff21\uff22 \u2460";
constexpr const char* kSalt = "c2FsdHNhbHRzYWx0c2FsdA";

template <class T>
inline T await(QFuture<T> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 60));
  return future.result();
}

inline const service::SyncKeys& keys() {
  static service::SyncKeys made = *service::SyncKeys::make(kPassword, kSalt);
  return made;
}

inline void settle(QFuture<void> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 60));
}

// How many requests of `method` on `path` the service was sent.
inline size_t sentCount(FakeService& fake, const std::string& method, const std::string& path) {
  size_t n = 0;
  auto state = fake.state();
  for (auto& request : state["log"].items())
    if (request["method"].as_string() == method && request["path"].as_string() == path) ++n;
  return n;
}

// The service lists the workspace, with the password it keeps when `endToEnd` is false.
inline void listRemote(FakeService& fake, const std::string& key, bool endToEnd,
                       const std::string& name = "Ideas") {
  fake.put("/_fake/sync/remote",
           R"({"id":")" + key + R"(","name":")" + name + R"(","encryption":")" +
               (endToEnd ? "e2e" : "standard") + R"(","salt":")" + kSalt + R"(","keyhash":")" +
               keys().key_hash() + R"(")" +
               (endToEnd ? std::string() : R"(,"password":")" + std::string(kPassword) + "\"") + "}");
}

// One device: a workspace folder, a support folder, its settings, its keychain and its sync
// centre.
struct Device {
  Device(FakeService& fake, std::string name, core::Uuid id, std::string support = {})
      : id(id), key(SyncCenter::key(id)), root(fs::path(dir.path().toStdString()) / "root") {
    fs::create_directories(root);
    this->support = support.empty() ? dir.path().toStdString() + "/support" : support;
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    defaults->setBool("sync-" + key, true);
    secrets->items[{syncing::kPasswordService, key}] = kPassword;
    start(fake, name);
  }
  // Work in flight ends before the centre goes: Qt asserts on a continuation whose context went
  // first.
  ~Device() { stopCenter(); }
  void stopCenter() {
    if (!center) return;
    center->stop();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    waitUntil([&] { return center->connecting.empty() && std::chrono::steady_clock::now() > end; }, 30);
  }
  void start(FakeService& fake, std::string name) {
    stopCenter();
    defaults->setText("syncDeviceName", name);
    SyncHooks hooks;
    hooks.session = [this] { return token; };
    QUrl base(fake.base);
    hooks.host = [base] { return base; };
    hooks.defaults = defaults.get();
    hooks.secrets = secrets;
    hooks.trash = &trash;
    hooks.machineInfo = dir.path().toStdString() + "/no-machine-info";
    hooks.support = support;
    if (clock) hooks.clock = clock;
    hooks.list = [this] { return std::vector<SyncWorkspace>{workspace()}; };
    hooks.current = [this] { return std::optional(workspace()); };
    hooks.folderOf = [this](const SyncWorkspace& w) {
      return w.id == this->id ? std::optional(root.string()) : std::nullopt;
    };
    center = std::make_unique<SyncCenter>(hooks);
    QObject::connect(center.get(), &SyncCenter::syncArrived,
                     [this](const QString&, const QStringList& paths) {
                       std::vector<std::string> taken;
                       for (const auto& path : paths) taken.push_back(path.toStdString());
                       arrived.push_back(taken);
                     });
  }
  SyncWorkspace workspace() const { return {id, "Ideas", ""}; }
  bool connect() {
    settle(center->connect(workspace()));
    bool made = center->connected.count(key) > 0;
    EXPECT_TRUE(made) << (center->problems.count(key) ? center->problems[key] : "");
    return made;
  }
  void flush() {
    await(syncing::inside<bool>(center->actor(key), [](syncing::WorkspaceSync& actor, auto answer) {
      actor.flush([answer] { answer(true); });
    }));
  }
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (auto& entry : await(center->logEntries(key))) out.push_back(entry.text);
    return out;
  }
  bool logged(const std::string& text) {
    for (auto& line : log())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  QTemporaryDir dir;
  core::Uuid id;
  std::string key;
  fs::path root;
  std::string support;
  std::unique_ptr<shell::Defaults> defaults;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::QtTrash trash{dir.path().toStdString() + "/data"};  // its Trash: data/Trash
  std::optional<std::string> token = "tok-1";
  std::shared_ptr<syncing::SyncClock> clock;  // set before start; none is the system's
  std::unique_ptr<SyncCenter> center;
  std::vector<std::vector<std::string>> arrived;
};

// Waits under a second run on the event loop as they would; longer ones (reconnects, the
// keep-alive, the ping's deadline, a request's time-out) wait until the test moves the clock.
struct ManualClock : syncing::SyncClock {
  std::mutex m;
  int64_t moved = 0;
  struct Wait {
    int64_t due, asked;
    QPointer<QObject> context;
    const QObject* owner;
    std::function<void()> fire;
  };
  std::vector<Wait> waits, all;

  int64_t now() override {
    std::lock_guard<std::mutex> hold(m);
    return QDateTime::currentMSecsSinceEpoch() + moved;
  }
  void after(int64_t ms, QObject* context, std::function<void()> fire) override {
    if (ms < 1000) {
      QTimer::singleShot(std::chrono::milliseconds(ms), context, std::move(fire));
      return;
    }
    std::lock_guard<std::mutex> hold(m);
    Wait wait{QDateTime::currentMSecsSinceEpoch() + moved + ms, ms, context, context, std::move(fire)};
    all.push_back({wait.due, ms, context, context, {}});
    waits.push_back(std::move(wait));
  }
  // The long waits `owner` asked for, all of them or only those still waiting.
  std::vector<int64_t> asked(const QObject* owner, bool pending = true) {
    std::lock_guard<std::mutex> hold(m);
    std::vector<int64_t> out;
    for (auto& w : pending ? waits : all)
      if (w.owner == owner) out.push_back(w.asked);
    return out;
  }
  void advance(int64_t ms) {
    std::vector<Wait> due;
    {
      std::lock_guard<std::mutex> hold(m);
      moved += ms;
      int64_t at = QDateTime::currentMSecsSinceEpoch() + moved;
      for (auto it = waits.begin(); it != waits.end();) {
        if (it->due <= at) {
          due.push_back(std::move(*it));
          it = waits.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& w : due)
      if (w.context) QMetaObject::invokeMethod(w.context, w.fire, Qt::QueuedConnection);
  }
};

}  // namespace synctest
