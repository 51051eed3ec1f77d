// The publish tab's hooks into the controller: its settings, its canvas's visitor notes and its
// alerts.
#pragma once

#include "app/export/PublishTab.h"

namespace shell {

class ZazezController;

account::PublishTab::Hooks publishHooks(ZazezController& zazez);

}  // namespace shell
