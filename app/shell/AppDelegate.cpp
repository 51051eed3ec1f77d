#include "app/shell/AppDelegate.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include "app/agent/Agent.h"
#include "app/agent/AgentOperations.h"
#include "app/agent/AgentSocket.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/canvas/HandwritingReading.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/platform/SessionBus.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/BusActions.h"
#include "app/shell/Shortcuts.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/sync/SyncStart.h"
#include "app/vaults/Vaults.h"
#include "app/welcome/QuestTour.h"
#include "service/vault.h"

namespace shell {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  // Nothing else is safe in a signal handler; the main loop reads the byte.
  ssize_t written = write(signalPipe[1], &byte, 1);
  (void)written;
}

// The controller starts in the current workspace's folder when one was chosen and can be reached;
// else in the default folder it was given, whose parent holds the application's own folders.
Desktop inCurrentWorkspace(Desktop desktop) {
  std::string support = QFileInfo(QString::fromStdString(desktop.zazezFolder)).absolutePath().toStdString();
  auto folder = std::make_unique<sheets::ZazezFolder>(desktop.defaults, support, desktop.trash);
  if (folder->isChosen()) desktop.zazezFolder = folder->root();
  sheets::ZazezFolder::install(std::move(folder));
  return desktop;
}

}  // namespace

AppDelegate::AppDelegate(Desktop desktop)
    : zazez_(std::make_unique<ZazezController>(inCurrentWorkspace(desktop))),
      defaults_(desktop.defaults),
      secrets_(desktop.secrets) {
  zazez_->standIns().onQuit = [this] { quit(); };
  // A session ending or a plain quit still keeps the open sheet.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { zazez_->saveSheet(); });
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    zazez_->saveSheet(ending_ ? ZazezController::Saving::ending : ZazezController::Saving::asked);
  });
}

AppDelegate::~AppDelegate() {
  ::settings::pages::agentServer = nullptr;
  syncing::endSync();
  agentServer_.reset();
  openedOutsideHook = nullptr;
  finderShownHook = nullptr;
}

AppDelegate::InstalledFolder::~InstalledFolder() { sheets::ZazezFolder::install(nullptr); }

void AppDelegate::launch() {
  Telemetry::start();
  // A first run meets the welcome and nothing else; the start follows once it ended. AI apps and
  // the scripted actions are answered meanwhile: not ready yet.
  if (zazez_->welcome().showFirst([this](bool quests) { startPanel(quests); })) {
    startAgent();
    offerOnBus();
    return;
  }
  startPanel(false);
}

void AppDelegate::startPanel(bool quests) {
  if (!zazez_->ensureFolder()) {
    terminate();
    return;
  }
  zazez_->start();
  if (quests)
    zazez_->startQuests(welcome::Quest::open, true);
  else
    zazez_->welcome().resumeQuests();
  zazez_->services().startReading();
  syncing::startSync(zazez_->syncNeeds(), defaults_, secrets_);
  openedOutsideHook = [this] { zazez_->closeForOutside(); };
  finderShownHook = [this] { zazez_->stepBack(); };
  zazez_->watchViewForHandoff();
  startAgent();
  if (liveAgent_ && agent_.get() == liveAgent_) liveAgent_->bind(zazez_->agentNeeds());
  offerOnBus();
  // Asked once agents and the bus are served: nobody waits for the answer.
  zazez_->offerRecovered();
  if (!waiting_.empty()) openURLs(std::exchange(waiting_, {}));
}

void AppDelegate::startAgent() {
  if (mcp_) return;
  auto live = std::make_unique<agent::Agent>();
  liveAgent_ = live.get();
  agent::Agent& tools = *live;
  bindAgent(std::move(live));
  mcp_ = std::make_unique<agent::Mcp>([&tools] { return agent::toolTable(tools); });
  auto path = agent::socketPath();
  if (!path) {
    qWarning().noquote() << "Vovadavare: no socket for AI apps";
    return;
  }
  QPointer<AppDelegate> self(this);
  agentServer_ = std::make_unique<agent::AgentServer>(
      *path,
      [self](const core::json::Object& message, agent::AgentServer::Reply reply) {
        if (self && self->mcp_) self->mcp_->handle(message, std::move(reply));
      },
      agent::postToMainThread());
  // The settings' switch: a start while one listens starts no second one.
  ::settings::pages::agentServer = [self](bool on) {
    if (!self || !self->agentServer_) return;
    if (on)
      self->agentServer_->start();
    else
      self->agentServer_->stop();
  };
  // Absent, or anything but a Boolean, is on.
  if (defaults_.boolean("agentServer").value_or(true)) agentServer_->start();
}

namespace {

// Stands in for the agent until it is bound.
class UnreadyAgent : public AgentOperations {
  static constexpr char kText[] = "Vovadavare isn't ready yet. Try again in a moment.";
  void add(const std::optional<std::string>&, const core::json::Object&,
           std::function<void(Answer<core::json::Value>)> done) override {
    done(vova::err(std::string(kText)));
  }
  Answer<core::json::Value> newSheet() override { return vova::err(std::string(kText)); }
  Answer<core::json::Value> openSheet(const std::string&) override { return vova::err(std::string(kText)); }
  Answer<std::vector<core::json::Value>> listSheets(const std::optional<std::string>&, int64_t) override {
    return vova::err(std::string(kText));
  }
  Answer<std::optional<std::string>> readSheet(const std::optional<std::string>&, bool) override {
    return vova::err(std::string(kText));
  }
  Answer<void> reveal() override { return vova::err(std::string(kText)); }
};

}  // namespace

void AppDelegate::bindAgent(std::unique_ptr<AgentOperations> agent) {
  if (agent.get() != liveAgent_ && agent_.get() == liveAgent_) liveAgent_ = nullptr;
  auto shortcuts =
      std::make_unique<Shortcuts>(*agent, [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; });
  // The bus reaches the new actions before the old ones and their agent go.
  if (bus_) bus_->setShortcuts(*shortcuts);
  shortcuts_ = std::move(shortcuts);
  agent_ = std::move(agent);
}

void AppDelegate::offerOnBus() {
  if (!shortcuts_) bindAgent(std::make_unique<UnreadyAgent>());
  if (!platform::sessionBusReachable()) return;
  auto bus = QDBusConnection::sessionBus();
  QObject* object = bus.isConnected() ? bus.objectRegisteredAt(BusActions::kPath) : nullptr;
  if (!object || bus_) return;
  bus_ = std::make_unique<BusActions>(
      *object, bus.name(), zazez_->handoff(), *shortcuts_,
      [this](const std::string& type, const auto& info) { return continueActivity(type, info); });
}

std::optional<NotOpened> AppDelegate::openURLs(const std::vector<std::string>& uris) {
  std::vector<std::string> missing, folders, kept;
  for (const auto& u : uris) {
    QUrl url = QUrl::fromUserInput(QString::fromStdString(u));
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
      folders.push_back(url.toLocalFile().toStdString());
    else if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
      missing.push_back(url.toLocalFile().toStdString());
    else
      kept.push_back(u);
  }
  std::optional<NotOpened> failed;
  auto add = [&failed](NotOpened why) {
    if (failed)
      failed->text += " " + why.text;
    else
      failed = std::move(why);
  };
  if (!missing.empty()) {
    std::string text = missing.size() == 1 ? "There's no file at " : "There are no files at ";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    add({NotOpened::Why::noFile, text + "."});
  }
  if (!folders.empty()) {
    // Files are attached to the sheet; a folder's files are for the user to choose.
    std::string text = "Vovadavare opens files, not folders: ";
    for (size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i];
    add({NotOpened::Why::invalid, text + "."});
  }
  // Before the first welcome ends there is no folder or panel to take them: they wait for both.
  if (!zazez_->panels()) {
    waiting_.insert(waiting_.end(), kept.begin(), kept.end());
    return failed;
  }
  std::vector<std::string> files, pages;
  for (const auto& u : kept) {
    QUrl url = QUrl::fromUserInput(QString::fromStdString(u));
    if (url.isLocalFile())
      files.push_back(url.toLocalFile().toStdString());
    else if ((url.scheme() == "http" || url.scheme() == "https") && !service::open_link_parts(u))
      pages.push_back(u);
    else if (auto unopened = zazez_->openLink(u))
      add(std::move(*unopened));
  }
  if (!pages.empty()) zazez_->attacher().addHandedPages(pages);
  if (!files.empty()) zazez_->attacher().addHandedFiles(files);
  return failed;
}

namespace {
// A web page handed over, its address under "webpageURL".
constexpr char kBrowsingWebType[] = "NSUserActivityTypeBrowsingWeb";
}  // namespace

std::optional<NotOpened> AppDelegate::continueActivity(
    const std::string& type, const std::map<std::string, UserActivity::Value>& info) {
  if (type == kBrowsingWebType) {
    if (auto found = info.find("webpageURL"); found != info.end())
      if (const auto* url = std::get_if<std::string>(&found->second)) return zazez_->openLink(*url);
    return NotOpened{NotOpened::Why::invalid,
                     "A web page handed over names its address under \u201cwebpageURL\u201d."};
  }
  if (type != kSheetActivityType)
    return NotOpened{NotOpened::Why::invalid,
                     "Vovadavare continues its sheets (" + std::string(kSheetActivityType) +
                         ") and web pages handed over, not \u201c" + type + "\u201d."};
  return zazez_->continueHandoff(type, info);
}

void AppDelegate::reopen() {
  if (!zazez_->welcome().raise()) zazez_->openSettings();
}

void AppDelegate::quit() {
  if (quitting_ || !zazez_->mayQuit()) return;
  leave();
}

void AppDelegate::terminate() {
  if (quitting_) return;
  ending_ = true;
  zazez_->saveSheet(ZazezController::Saving::ending);
  // Nobody is there to answer a question: what the folder can't take waits for the next start.
  zazez_->keepUnsaved();
  leave();
}

void AppDelegate::leave() {
  if (quitting_) return;
  quitting_ = true;
  zazez_->sheets().readHeldHandwriting();
  // The vault writer's questions go unanswered from now on; the call running is waited for.
  zazez_->vaults().sync.quit();
  auto* poll = new QTimer(this);
  // A session that ends waits for nobody: a desktop gives it 2 s in all.
  auto waited = QDeadlineTimer(ending_ ? 1500 : 5000);
  auto reading = QDeadlineTimer(ending_ ? 1000 : 5000);
  // A question asked before the main loop runs (the first launch's folder) is dismissed, which
  // answers it as quitting; quit only takes once that loop runs, so it is asked until then.
  auto check = [this, waited, reading] {
    if (auto* asking = qobject_cast<QDialog*>(QApplication::activeModalWidget())) asking->reject();
    // The last save's handwriting is read before leaving, so its words reach sheet.md; a session
    // that ends waits a second for it at most (one long stroke took minutes to read).
    const bool busy = !SyncCenter::flushed() || zazez_->vaults().sync.busy() ||
                      (canvas::Handwriting::anyUnderWay() && !reading.hasExpired());
    if (busy && !waited.hasExpired()) return;
    QCoreApplication::quit();
  };
  connect(poll, &QTimer::timeout, this, check);
  poll->start(50);
  QTimer::singleShot(0, this, check);
}

void AppDelegate::catchSignals() {
  // The pipe is the process's; each delegate listens on it while it lives, so a later delegate
  // hears the signals too.
  if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    ssize_t got = recv(signalPipe[0], &byte, 1, MSG_DONTWAIT);
    (void)got;
    terminate();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // The terminal the app was started from closing: its edits are saved as at any other quit.
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace shell
