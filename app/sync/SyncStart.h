// The sync centre's place in the running application: its hooks into the folder list, the
// account, the settings and the keychain; the sheet store's saves and arrivals; and the system's
// network and sleep. Called once at launch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uuid.h"

class QObject;
namespace account {
class AccountStore;
}
namespace platform {
class SecretStore;
}
namespace sheets {
class SheetStore;
}
namespace shell {
class Defaults;
}  // namespace shell

namespace syncing {

class SyncCenter;

// Starts `center` once the session is known to be there: at once, and again after every sign-in
// that finds it stopped (signing out stops it).
void followAccount(SyncCenter& center, account::AccountStore& account);

// Follows the network's reachability and the machine's going to sleep, where a system bus tells of
// them; with no system bus the machine counts as online and awake.
void watchMachine(SyncCenter& center);

// What sync needs of the running application.
struct SyncNeeds {
  QObject* context = nullptr;                // arrivals are handed over while it lives
  sheets::SheetStore& store;                 // its saves are reported, arrivals are told to it
  account::AccountStore* account = nullptr;  // none without an account
  std::function<void(const core::Uuid&)> openWorkspace;
  // The paths sync brought into the current workspace, for the store to take in and the sheets
  // list and the open sheet to follow; none hands them to the store alone.
  std::function<void(const std::vector<std::string>&)> arrived;
};

void startSync(SyncNeeds needs, shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets);
// Stops sync and lets go of the application, before the application goes.
void endSync();

}  // namespace syncing
