// The controller's side of the welcome and the quest tour: when the welcome shows and what its
// end starts, the folder its first page chooses or moves, and the tour with its card and sample.
#include <QWidget>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/platform/Desktop.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Defaults.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"
#include "app/welcome/QuestPanel.h"
#include "app/welcome/QuestTour.h"
#include "app/welcome/WelcomeWindow.h"

namespace shell {
namespace {

// Shown by chooseFolderFromWelcome only while there are no panels yet; a workspace already in use
// is asked about with moveWorkspace's own sentence instead.
constexpr char kFirstFolderMessage[] =
    "Choose a folder for your zazez. A new empty folder is best, or one with a zazez already in it to pick "
    "up where you left off.";
// Both the link of the sample card and the mark putSampleCard knows it by. The comparison is
// exact, so with another spelling a sheet that already holds the card would get a second one.
constexpr char kSampleLink[] = "https://doi.org/10.1177/1525822X05279903";

// Every fact of the card is written in here, so making it fetches nothing. The same names stand in
// authors and in byline, and the DOI in detail is the one in kSampleLink; change them together.
sheets::Card sampleCard() {
  sheets::Card card;
  card.kind = sheets::Card::Kind::paper;
  card.size = sheets::Card::Size::card;
  card.title = "How Many Interviews Are Enough? An Experiment with Data Saturation and Variability";
  card.site = "Field Methods";
  card.authors = std::vector<std::string>{"Greg Guest", "Arwen Bunce", "Laura Johnson"};
  card.byline = "Greg Guest, Arwen Bunce, Laura Johnson";
  card.detail = "2006 · doi:10.1177/1525822X05279903";
  return card;
}

}  // namespace

// True means the welcome has taken over the start and `then` will be called once it ends. False
// means it was seen before: no window is made and `then` is never called, so the caller has to go
// on by itself. An unset welcomeSeen counts as not seen, and this method only reads the flag.
bool ZazezController::showFirstWelcome(std::function<void(bool quests)> then) {
  if (desktop_.defaults.boolean("welcomeSeen").value_or(false)) return false;
  Telemetry::send("welcome_tour_shown", {{"first", true}});
  welcome_ = new welcome::WelcomeWindow(*this, true, [this, then = std::move(then)](bool quests) {
    Telemetry::send("welcome_tour_finished", {{"first", true}});
    // The window goes once its own report is over; the start may ask questions of its own.
    if (welcome_) welcome_->deleteLater(), welcome_ = nullptr;
    // The deferred call holds its own copy of `then`, so it doesn't depend on this callback, or
    // the window it was given to, still being there when the clock runs it.
    desktop_.clock.after(0, [then, quests] { then(quests); });
  });
  welcome_->present();
  return true;
}

// The repeat showing. stepBackForWindow is undone by stepForward in the end callback, and a window
// that is already up is only presented again, keeping the callback it was made with.
void ZazezController::showWelcomeTour() {
  Telemetry::send("welcome_tour_shown", {{"first", false}});
  stepBackForWindow();
  if (!welcome_) {
    welcome_ = new welcome::WelcomeWindow(*this, false, [this](bool quests) {
      if (welcome_) welcome_->deleteLater(), welcome_ = nullptr;
      stepForward();
      Telemetry::send("welcome_tour_finished", {{"first", false}});
      // Asking for quests here begins at the first-open step and wants a clear sheet. The start is
      // put off with after(0), so it runs once this end callback has returned.
      if (quests) desktop_.clock.after(0, [this] { startQuests(welcome::Quest::open, true); });
    });
  }
  welcome_->present();
}

bool ZazezController::raiseWelcome() {
  if (!welcome_) return false;
  welcome_->present();
  return true;
}

// Existing panels mean a workspace is already in use, so the choice moves it. Without them this is
// the first folder, which goes to takeFirstFolder; a picker that returns nothing changes nothing.
void ZazezController::chooseFolderFromWelcome() {
  Telemetry::send("zazez_folder_chosen", {{"icloud", false}});
  if (panels_) {
    moveWorkspace();
    return;
  }
  if (!sheets::ZazezFolder::shared()) return;
  if (auto chosen = chosenFolder(kFirstFolderMessage, kZazezFolderTitle)) takeFirstFolder(*chosen);
}

void ZazezController::moveWorkspace() {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez) return;
  stepBackForWindow();
  // The name goes into the middle of the question, so the fallback has to read well there too:
  // "Choose where to move this workspace to."
  std::string name = zazez->current() ? zazez->current()->name : std::string("this workspace");
  auto chosen = chosenFolder("Choose where to move " + name + " to. Everything in it comes along.");
  if (chosen) moveFolderChosen(*chosen);
}

void ZazezController::adoptFolder(const std::string& chosen) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez) return;
  // A folder inside the workspace's own would be copied into itself.
  auto inside = [](const std::string& folder, const std::string& root) {
    // Both paths are standardized first, and the slash after the root keeps siblings apart: with
    // root /a/Zazez, /a/Zazez/x is inside but /a/Zazez2 is not. The root itself doesn't count as
    // inside and passes on.
    auto f = sheets::standardized(folder), r = sheets::standardized(root);
    return f != r && f.rfind(r + "/", 0) == 0;
  };
  if (inside(chosen, zazez->root())) {
    showHint("Couldn't use that folder");
    return;
  }
  // The order matters: the open sheet is saved while the old folder is still current, then the
  // folder changes, and only then is the workspace entered from its new place. The hint comes last
  // because shownPath must already give the new folder.
  saveSheet();
  zazez->choose(chosen);
  enterWorkspace();
  Sounds::play("swish", 0, 1);
  showHint("Your zazez now lives in " + zazez->shownPath());
}

// The caps the quest panel draws for the open key. A single-key setting gives the same cap twice,
// option with space gives two different ones, and a custom setting with no shortcut recorded reads
// "off", as the off setting does.
std::vector<std::string> ZazezController::openKeyCaps() const {
  auto both = [](const std::string& cap) { return std::vector<std::string>{cap, cap}; };
  switch (settings.openKey) {
    case OpenKey::option:
      return both(keyGlyphs("⌥"));
    case OpenKey::rightCommand:
      return both("right " + keyGlyphs("⌘"));
    case OpenKey::control:
      return both(keyGlyphs("⌃"));
    case OpenKey::backtick:
      return both("`");
    case OpenKey::optionSpace:
      return {keyGlyphs("⌥"), "space"};
    case OpenKey::custom:
      return {settings.openShortcut ? keyGlyphs(settings.openShortcut->label) : std::string("off")};
    case OpenKey::off:
      return {"off"};
  }
  return {"off"};
}

// Keeps the card away from the edge the zazez is set to. In a visible frame of 1440 by 900 from
// the origin, the left edge gives x = 1440 - 330 - 24 = 1086 and y = 24, and the bottom edge gives
// x = 24 and y = 900 - 176 - 72 = 652.
Rect ZazezController::questPanelFrame() const {
  const Rect& V = visibleFrame;
  constexpr double w = 330, h = 176;
  switch (settings.edge) {
    case ZazezEdge::left:
      return {V.maxX() - w - 24, V.minY() + 24, w, h};
    case ZazezEdge::bottom:
      return {V.minX() + 24, V.maxY() - h - 72, w, h};
    case ZazezEdge::right:
    case ZazezEdge::top:
      return {V.minX() + 24, V.minY() + 24, w, h};
  }
  return {V.minX() + 24, V.minY() + 24, w, h};
}

// Any running tour is closed first, so there is one tour and one panel at a time. A new sheet is
// made only when asked for and the canvas holds strokes or images; an empty canvas is used as it
// is.
void ZazezController::startQuests(welcome::Quest at, bool newSheet) {
  closeQuests();
  auto& model = canvas_->model;
  if (newSheet && (!model.strokes().empty() || !model.images().empty())) newSheetFromCanvas();
  welcome::QuestHost host;
  host.isOpen = [this] { return isOpen; };
  host.toolHeld = [this] { return tool.has_value(); };
  host.typing = [this] { return canvas_->model.typing.has_value(); };
  host.counts = [this] {
    return welcome::countStrokes(canvas_->model.strokes(), long(canvas_->model.threads.size()), tornOff);
  };
  host.placeSamplePaper = [this] { putSampleCard(); };
  host.cheer = [this](const std::string& word) { look::celebrate(*this, word); };
  // Closing waits for the clock, because closeQuests clears the tour's callback and deletes the
  // tour, and this is called from the tour itself.
  host.end = [this] { desktop_.clock.after(0, [this] { closeQuests(); }); };
  quests_ = new welcome::QuestTour(std::move(host), desktop_.clock, desktop_.defaults, at, this);
  auto* panel = new welcome::QuestPanel(
      *quests_,
      [this] {
        // The caps are worked out at each call, so a change of the open key in the settings is
        // picked up without restarting the tour.
        std::vector<QString> caps;
        for (const auto& c : openKeyCaps()) caps.push_back(QString::fromStdString(c));
        return caps;
      },
      desktop_.clock);
  questPanel_ = panel;
  if (panels_) panels_->keepSeeThrough(*panel);
  // A top-level window has no parent to go with; it goes with us.
  connect(this, &QObject::destroyed, panel, [panel] { delete panel; });
  // Holds the bare panel pointer, which is why closeQuests empties onChanged when it lets the
  // panel go.
  quests_->onChanged = [panel] { panel->update(); };
  placeQuestPanel();
  panel->show();
  desktop_.windows.markPanel(static_cast<uint64_t>(panel->winId()));
  panel->raise();
  // X has no window levels: the panels raise themselves as they open, so the card, which stands
  // above them all, is raised again after each change.
  connect(this, &ZazezController::changed, panel, [panel] {
    if (panel->isVisible()) panel->raise();
  });
  Telemetry::send("quests_started", {{"at", std::string(welcome::questName(at))}});
}

void ZazezController::placeQuestPanel() {
  if (!questPanel_) return;
  Rect frame = ScreenSpace{screenFrame.maxY()}.toQt(questPanelFrame());
  questPanel_->setGeometry(int(frame.x), int(frame.y), int(frame.w), int(frame.h));
}

// May be called with no tour running. The panel was built on a reference to the tour, so its
// deletion is queued before the tour's.
void ZazezController::closeQuests() {
  if (questPanel_) {
    questPanel_->hide();
    questPanel_->deleteLater();
    questPanel_ = nullptr;
  }
  if (quests_) {
    quests_->onChanged = nullptr;
    quests_->deleteLater();
    quests_ = nullptr;
  }
}

// Takes up the step saved in the defaults, if there is one. The false keeps the sheet the person
// left, whatever is on it.
void ZazezController::resumeQuests() {
  if (auto step = welcome::QuestTour::savedStep(desktop_.defaults)) startQuests(*step, false);
}

void ZazezController::putSampleCard() {
  auto& model = canvas_->model;
  for (const auto& image : model.images())
    if (image.link == kSampleLink) return;
  QPointF at = model.viewCentre();
  // Walks from the newest stroke back to the newest note and puts the card beside it: a note at
  // (100, 300) of size 200 by 80 gives (100 + 200 + 160, 300 - 40) = (460, 260). With no note, or
  // one without points, the view's centre stands.
  for (auto it = model.strokes().rbegin(); it != model.strokes().rend(); ++it) {
    if (!it->note) continue;
    if (!it->points.empty())
      at =
          QPointF(it->points.front().x + it->note->size.w + 160, it->points.front().y - it->note->size.h / 2);
    break;
  }
  model.addCards({{sampleCard(), std::string(kSampleLink), std::nullopt}}, at);
  Sounds::play("thunk", 0, 1);
}

}  // namespace shell
