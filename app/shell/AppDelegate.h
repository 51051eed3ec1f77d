// The application's delegate: owns the controller for the whole run, launches it, answers the
// session's requests (links and files to open, reopening) and quits, saving the open sheet
// first and then waiting at most five seconds for workspace syncs to flush.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/Handoff.h"

namespace platform {
class SecretStore;
}
namespace agent {
class Agent;
class Mcp;
class AgentServer;
}  // namespace agent

namespace shell {

class ZazezController;
struct Desktop;
class AgentOperations;
class Defaults;
class Shortcuts;
class BusActions;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(Desktop desktop);
  ~AppDelegate() override;

  void launch();
  // Sheet links go to the controller one by one; other web addresses are added as link cards
  // and files as the paper clip adds them, either opening the panel when it is shut. Answers what
  // could not be opened (files that are not there, links to nothing here), each by name, the
  // first one's reason standing for all; the rest is still opened.
  std::optional<NotOpened> openURLs(const std::vector<std::string>& uris);
  // A continued activity: a web page's address is opened as a link, the open sheet's activity goes
  // to the controller. Answers why nothing was continued: another type, or what was not found.
  std::optional<NotOpened> continueActivity(const std::string& type,
                                            const std::map<std::string, UserActivity::Value>& info);
  void reopen();
  // The user's quit: saves the open sheet and, when its folder can't take it, asks before it
  // leaves; then as `terminate` does from the save on.
  void quit();
  // Saves the open sheet (keeping a copy aside when its folder can't take it), waits for the syncs
  // (at most 1.5 s), then ends the event loop.
  void terminate();
  // Makes SIGTERM, SIGINT and SIGHUP run `terminate` on the main thread.
  void catchSignals();

  ZazezController& zazez() { return *zazez_; }
  // The agent's operations the scripted actions run; until one is bound every action answers
  // that the application isn't ready.
  void bindAgent(std::unique_ptr<AgentOperations> agent);

 private:
  // Everything of the start after the welcome: the folder, the panel, a tour, the agent and the bus.
  void startPanel(bool quests);
  void offerOnBus();
  // Waits for the syncs, the vault writer and the handwriting (at most 5 s), then ends the loop.
  void leave();
  // Makes the agent, its tools and the scripted actions, and listens for AI apps unless the
  // setting is off; once only. Until the agent is bound to the controller it answers that the
  // application isn't ready.
  void startAgent();

  // Takes the workspace folder installed at start away after every member below, which may use
  // it, is gone: it reads the desktop's defaults, which need not outlive this delegate.
  struct InstalledFolder {
    ~InstalledFolder();
  } installedFolder_;
  std::unique_ptr<ZazezController> zazez_;
  std::unique_ptr<AgentOperations> agent_;
  std::unique_ptr<Shortcuts> shortcuts_;
  std::unique_ptr<BusActions> bus_;
  Defaults& defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;  // for sync's workspace passwords
  // The agent's tools on the local socket; set up once the controller runs.
  std::unique_ptr<agent::Mcp> mcp_;
  std::unique_ptr<agent::AgentServer> agentServer_;
  agent::Agent* liveAgent_ = nullptr;  // the one startAgent made, while it is `agent_`
  bool quitting_ = false;
  bool ending_ = false;  // the session ends: what is pending is written, the rest of the work dropped
  std::vector<std::string> waiting_;  // links and files handed over before the panel was built
};

}  // namespace shell
