// Quitting with an open sheet its folder can't take: the user's quit asks first, a quit that can't
// ask keeps a copy aside (RecoveredSheets), and the next start offers each copy back.
#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>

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
  offerCopies(copies->list(), 0);
}

void ZazezController::offerCopies(std::vector<sheets::RecoveredSheets::Copy> copies, size_t next) {
  if (next >= copies.size()) return;
  const auto& copy = copies[next];
  const std::string what = quoted(copy.sheet.name, "a sheet");
  Alert a{"Put back the changes to " + what + " that couldn't be saved?",
          "When Vovadavare last quit, they couldn't be saved in " +
              (copy.folder.empty() ? std::string("the sheet's folder") : copy.folder) +
              ", so a copy was kept. Put Back writes the copy into the sheet, Discard moves it to the "
              "Trash, and Keep Aside asks again at the next start.",
          {"Put Back", "Discard", "Keep Aside"}};
  ask(a, [this, copies = std::move(copies), next](size_t pressed) mutable {
    if (pressed == 0)
      putBack(copies[next]);
    else if (pressed == 1 && recovered_)
      recovered_->remove(copies[next], true);
    offerCopies(std::move(copies), next + 1);
  });
}

void ZazezController::ask(const Alert& a, std::function<void(size_t)> answered) {
  if (standIns_.runAlert) return answered(standIns_.runAlert(a));
  // Asked without holding anything up: the sheet, the agents and the bus go on meanwhile.
  auto* box = new QMessageBox;
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // Above the panel, whose windows stay on top.
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(a.message));
  box->setInformativeText(QString::fromStdString(a.informative));
  for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> buttons;
  for (const auto& title : a.buttons)
    buttons.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
  if (!buttons.empty()) box->setEscapeButton(buttons.back());
  auto pressed = std::make_shared<std::optional<size_t>>();
  QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, pressed](QAbstractButton* button) {
    auto it = std::find(buttons.begin(), buttons.end(), button);
    if (it != buttons.end()) *pressed = size_t(it - buttons.begin());
  });
  const size_t last = a.buttons.empty() ? 0 : a.buttons.size() - 1;
  QPointer<ZazezController> self(this);
  QObject::connect(box, &QDialog::finished, this, [self, pressed, last, answered = std::move(answered)](int) {
    if (!self) return;
    // The picture of the desktop under a sheet without a compositor may hold the question.
    self->retakeDesktop();
    // Closing it counts as its last button.
    answered(pressed->value_or(last));
  });
  box->show();
  box->raise();
  box->activateWindow();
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
