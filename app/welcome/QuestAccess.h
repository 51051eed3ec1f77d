// What assistive technologies read of the quest card: six stamp places, each one element named
// by its quest and whether it is done, and the card's one button, "Skip" or "Done".
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace welcome {

// Installed once; answers for quest panels only.
QAccessibleInterface* questPanelAccess(const QString& className, QObject* object);

}  // namespace welcome
