// The notes visitors leave on a published sheet: kept on the canvas, stuck on the sheet as the
// user's own notes or removed from the page. Answers can come after the user opened another
// sheet; the open sheet's id is checked again after each.
#include <QPointer>
#include <QTimer>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/canvas/CanvasView.h"
#include "app/look/ToolArt.h"
#include "app/sections/Sections.h"
#include "app/shell/PublishHooks.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/webservice/VovadavareWeb.h"

namespace shell {

void ZazezController::startVisitorNotes() {
  if (!standIns_.web && desktop_.secrets) {
    // One session for the account and the publishing client: a sign-out is seen by both. The
    // settings find the account as the controller's child.
    auto session = std::make_shared<account::Session>(desktop_.secrets);
    auto client = std::make_shared<account::WebClient>(desktop_.defaults, session, desktop_.clock);
    new account::AccountStore(
        session, *client, [] { SyncCenter::stopAll(); }, this);
    standIns_.web = client;
  }
  if (!standIns_.web) standIns_.web = std::make_shared<VovadavareWeb>();
  standIns_.web->refresh({});
  QPointer<ZazezController> self(this);
  auto& model = canvasCommands();
  model.hooks().onStickVisitorNote = [self](const VisitorNote& note) {
    if (self) self->stickVisitorNotes({note});
  };
  model.hooks().onRemoveVisitorNote = [self](const VisitorNote& note) {
    if (self) self->removeVisitorNote(note);
  };
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("visitorNotesTimer"));
  timer->setInterval(60'000);
  connect(timer, &QTimer::timeout, this, &ZazezController::visitorNotesTick);
  runVisitorNotes(slide_->isOpen());
}

void ZazezController::runVisitorNotes(bool open) {
  // Shut, the refresh has nothing to show, and the process sleeps.
  auto* timer = findChild<QTimer*>(QStringLiteral("visitorNotesTimer"), Qt::FindDirectChildrenOnly);
  if (!timer || timer->isActive() == open) return;
  if (open)
    timer->start();
  else
    timer->stop();
}

void ZazezController::visitorNotesTick() {
  if (slide_->isOpen()) refreshVisitorNotes();
}

void ZazezController::giveCanvasHeldNotes() {
  if (standIns_.web) canvasCommands().setVisitorNotes(standIns_.web->notesOf(sheets_->current().id));
}

void ZazezController::refreshVisitorNotes() {
  if (!standIns_.web) return;
  core::Uuid id = sheets_->current().id;
  auto published = standIns_.web->sheets.find(id);
  if (published != standIns_.web->sheets.end() && published->second.notes) {
    QPointer<ZazezController> self(this);
    standIns_.web->fetchNotes(id, [self, id](std::vector<VisitorNote> notes) {
      if (self && self->sheets_->current().id == id) self->canvasCommands().setVisitorNotes(std::move(notes));
    });
    return;
  }
  if (!canvasCommands().visitorNotes().empty()) canvasCommands().setVisitorNotes({});
}

void ZazezController::stickVisitorNotes(const std::vector<VisitorNote>& notes) {
  if (notes.empty()) return;
  core::Uuid id = sheets_->current().id;
  for (const auto& note : notes) canvasCommands().stickVisitorNote(note, look::qcolour(settings_.noteColor));
  showHint(notes.size() == 1 ? "Stuck on the sheet · ⌘Z takes it off again"
                             : std::to_string(notes.size()) + " notes stuck on the sheet");
  if (!standIns_.web) return;
  // One at a time, each after the last has answered; a refusal leaves that note on the page.
  auto left = std::make_shared<std::vector<VisitorNote>>(notes);
  auto next = std::make_shared<std::function<void(size_t)>>();
  QPointer<ZazezController> self(this);
  std::weak_ptr<std::function<void(size_t)>> again = next;
  *next = [self, id, left, again](size_t index) {
    if (!self) return;
    if (index == left->size()) {
      if (self->sheets_->current().id == id)
        self->canvasCommands().setVisitorNotes(self->standIns_.web->notesOf(id));
      return;
    }
    // The request waiting for its answer holds the chain, so it lives until the last answer.
    auto web = self->standIns_.web;
    web->removeNote((*left)[index].id, id, [step = again.lock(), index](bool) {
      if (step) (*step)(index + 1);
    });
  };
  (*next)(0);
}

void ZazezController::removeVisitorNote(const VisitorNote& note) {
  if (!standIns_.web) return;
  QPointer<ZazezController> self(this);
  auto web = standIns_.web;
  web->removeNote(note.id, sheets_->current().id, [self](bool) {
    if (self) self->giveCanvasHeldNotes();
  });
}

void ZazezController::showVisitorNote(const VisitorNote& note) {
  Telemetry::send("visitor_notes_shown");
  // The note is read on the sheet, so the export panel it was chosen in goes.
  closeExport();
  giveCanvasHeldNotes();
  canvasCommands().showVisitorNote(note);
}

account::PublishTab::Hooks publishHooks(ZazezController& zazez) {
  account::PublishTab::Hooks hooks;
  hooks.openAccountSettings = [&zazez] { zazez.openSettings(settings::Section::account); };
  hooks.stickNotes = [&zazez](const std::vector<VisitorNote>& notes) { zazez.stickVisitorNotes(notes); };
  hooks.showNote = [&zazez](const VisitorNote& note) { zazez.showVisitorNote(note); };
  hooks.confirmUnpublish = [&zazez] {
    return zazez.alert({"Take this sheet's page down?",
                        "The link will stop working and visitors' notes will be deleted. The sheet itself "
                        "isn't changed.",
                        {"Unpublish", "Cancel"},
                        true}) == 0;
  };
  return hooks;
}

}  // namespace shell
