// The sync centre's place in the running application: its hooks into the folder list, the
// account, the settings and the keychain; the sheet store's saves and arrivals; and the system's
// network and sleep. Called once at launch.
#pragma once

#include <memory>

namespace account {
class AccountStore;
}
namespace platform {
class SecretStore;
}
namespace shell {
class Defaults;
class ZazezController;
}  // namespace shell

namespace syncing {

class SyncCenter;

// Starts `center` once the session is known to be there: at once, and again after every sign-in
// that finds it stopped (signing out stops it).
void followAccount(SyncCenter& center, account::AccountStore& account);

void startSync(shell::ZazezController& zazez, shell::Defaults& defaults,
               std::shared_ptr<platform::SecretStore> secrets);
// Stops sync and lets go of the application, before the application goes.
void endSync();

}  // namespace syncing
