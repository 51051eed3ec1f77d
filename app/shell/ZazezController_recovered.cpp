// Quitting with an open sheet its folder can't take: the user's quit asks first, a quit that can't
// ask keeps a copy aside (RecoveredSheets), and the next start offers each copy back.
#include <QDebug>
#include <algorithm>
#include <chrono>

#include "app/canvas/CanvasView.h"
#include "app/sheets/RecoveredSheets.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"

namespace shell {
namespace {

std::string quoted(const std::optional<std::string>& name, const std::string& otherwise) {
  return name && !name->empty() ? "“" + *name + "”" : otherwise;
}

}  // namespace

sheets::RecoveredSheets* ZazezController::recovered() {
  // In the application's own folder, which only the installed workspace folder knows.
  auto* zazez = sheets::ZazezFolder::shared();
  if (!recovered_ && zazez)
    recovered_ = std::make_unique<sheets::RecoveredSheets>(zazez->support() + "/Recovered", desktop_.trash);
  return recovered_.get();
}

bool ZazezController::mayQuit() {
  saveSheet();
  if (!canvasCommands().isDirty()) return true;
  Alert a{"Quit without saving " + quoted(sheets_->current().name, "this sheet") + "?",
          sheets_->unsavedNotice() + " If you quit now, the changes it couldn't save are lost.",
          {"Quit Anyway", "Cancel"}};
  return alert(a) == 0;
}

void ZazezController::keepUnsaved() {
  auto* copies = recovered();
  if (!copies || !canvasCommands().isDirty()) return;
  sheets::Sheet sheet = sheets_->canvasSheet();
  sheet.modified = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::optional<core::Uuid> workspace;
  if (auto* zazez = sheets::ZazezFolder::shared(); zazez && zazez->current())
    workspace = zazez->current()->id;
  auto kept = copies->keep(sheet, workspace, sheets_->store().folder(sheet));
  if (kept)
    qInfo().noquote() << QString::fromStdString("Vovadavare: kept the unsaved sheet " + sheet.id.to_string() +
                                                " in " + copies->folder());
  else
    qWarning().noquote() << QString::fromStdString("Vovadavare: couldn't keep the unsaved sheet " +
                                                   sheet.id.to_string() + ": " + kept.error());
}

void ZazezController::offerRecovered() {
  auto* copies = recovered();
  if (!copies) return;
  for (const auto& copy : copies->list()) {
    const std::string what = quoted(copy.sheet.name, "a sheet");
    Alert a{"Put back the changes to " + what + " that couldn't be saved?",
            "When Vovadavare last quit, they couldn't be saved in " +
                (copy.folder.empty() ? std::string("the sheet's folder") : copy.folder) +
                ", so a copy was kept. Put Back writes the copy into the sheet, Discard moves it to the "
                "Trash, and Keep Aside asks again at the next start.",
            {"Put Back", "Discard", "Keep Aside"}};
    const size_t pressed = alert(a);
    if (pressed == 0)
      putBack(copy);
    else if (pressed == 1)
      copies->remove(copy, true);
  }
}

void ZazezController::putBack(const sheets::RecoveredSheets::Copy& copy) {
  // Into its own workspace when it is still listed; one gone since takes it in as a sheet of its own.
  if (auto* zazez = sheets::ZazezFolder::shared(); zazez && copy.workspace) {
    const auto& list = zazez->list();
    if (std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.id == *copy.workspace; }))
      openWorkspace(*copy.workspace);
  }
  if (!sheets_->leave()) return;
  loadSheet(copy.sheet, true);
  canvasCommands().setDirty(true);
  // A folder that still can't take it keeps the copy for the next start; the hint says why.
  if (!saveSheet()) return;
  recovered_->remove(copy, false);
  showHint("Put back " + quoted(copy.sheet.name, "the sheet that couldn't be saved"));
}

}  // namespace shell
