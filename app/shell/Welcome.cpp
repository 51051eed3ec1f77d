// The welcome and the quest tour: when the welcome shows and what its end starts, and the tour with
// its card and sample.
#include <QWidget>
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/look/Reactions.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/EdgeViews.h"
#include "app/shell/Welcome.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/welcome/QuestPanel.h"
#include "app/welcome/QuestTour.h"
#include "app/welcome/WelcomeWindow.h"

namespace shell {
namespace {

constexpr char kSampleLink[] = "https://doi.org/10.1177/1525822X05279903";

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

Welcome::Welcome(ZazezController& zazez, platform::Windows& windows) : zazez_(zazez), windows_(windows) {}

welcome::WelcomeNeeds Welcome::windowNeeds() {
  return {
      .owner = &zazez_,
      .defaults = zazez_.defaults(),
      .clock = zazez_.desktopClock(),
      .settings = [this]() -> const StoredSettings& { return zazez_.settings(); },
      .openKeyCaps = [this] { return zazez_.openKeyCaps(); },
      .chooseFolder = [this] { zazez_.chooseFolderFromWelcome(); },
      .askListenPermission = [this](const std::string& where) { zazez_.askListenPermission(where); },
      .changeTheme = [this](ZazezTheme theme) { zazez_.changeTheme(theme); },
  };
}

bool Welcome::showFirst(std::function<void(bool quests)> then) {
  if (zazez_.defaults().boolean("welcomeSeen").value_or(false)) return false;
  Telemetry::send("welcome_tour_shown", {{"first", true}});
  window_ = new welcome::WelcomeWindow(windowNeeds(), true, [this, then = std::move(then)](bool quests) {
    Telemetry::send("welcome_tour_finished", {{"first", true}});
    // The window goes once its own report is over; the start may ask questions of its own.
    if (window_) window_->deleteLater(), window_ = nullptr;
    zazez_.desktopClock().after(0, [then, quests] { then(quests); });
  });
  window_->present();
  return true;
}

void Welcome::showTour() {
  Telemetry::send("welcome_tour_shown", {{"first", false}});
  zazez_.stepBackForWindow();
  if (!window_) {
    window_ = new welcome::WelcomeWindow(windowNeeds(), false, [this](bool quests) {
      if (window_) window_->deleteLater(), window_ = nullptr;
      zazez_.stepForward();
      Telemetry::send("welcome_tour_finished", {{"first", false}});
      if (quests) zazez_.desktopClock().after(0, [this] { startQuests(welcome::Quest::open, true); });
    });
  }
  window_->present();
}

bool Welcome::raise() {
  if (!window_) return false;
  window_->present();
  return true;
}

Rect Welcome::questPanelFrame() const {
  const Rect& V = zazez_.state().visibleFrame();
  constexpr double w = 330, h = 176, gap = 12;
  Rect card{V.minX() + 24, V.minY() + 24, w, h};
  if (zazez_.settings().edge == ZazezEdge::left) card.x = V.maxX() - w - 24;
  if (zazez_.settings().edge == ZazezEdge::bottom) card.y = V.maxY() - h - 72;
  // The view controls may stand in the same corner: the card keeps clear of them, above them
  // where there is room, else below.
  Rect bar = zazez_.controlsFrame();
  bool meets = card.minX() < bar.maxX() + gap && bar.minX() - gap < card.maxX() &&
               card.minY() < bar.maxY() + gap && bar.minY() - gap < card.maxY();
  if (meets) card.y = bar.maxY() + gap + h <= V.maxY() ? bar.maxY() + gap : bar.minY() - gap - h;
  return card;
}

void Welcome::startQuests(welcome::Quest at, bool newSheet) {
  closeQuests();
  auto& model = zazez_.canvasCommands();
  if (newSheet && (!model.strokes().empty() || !model.images().empty())) zazez_.newSheetFromCanvas();
  welcome::QuestHost host;
  host.isOpen = [this] { return zazez_.slider().isOpen(); };
  host.toolHeld = [this] { return zazez_.state().tool().has_value(); };
  host.typing = [this] { return zazez_.canvasCommands().typing().has_value(); };
  host.counts = [this] {
    return welcome::countStrokes(zazez_.canvasCommands().strokes(),
                                 long(zazez_.canvasCommands().threads().size()), zazez_.side().tornOff());
  };
  host.placeSamplePaper = [this] { putSampleCard(); };
  host.putDown = [this] {
    auto& model = zazez_.canvasCommands();
    model.pickPin(std::nullopt);
    model.pickThread(std::nullopt);
    model.putDown();
    model.display();
  };
  host.cheer = [this](const std::string& word) { look::celebrate(zazez_.look(), word); };
  host.end = [this] { zazez_.desktopClock().after(0, [this] { closeQuests(); }); };
  quests_ = new welcome::QuestTour(std::move(host), zazez_.desktopClock(), zazez_.defaults(), at, &zazez_);
  auto* panel = new welcome::QuestPanel(
      *quests_,
      [this] {
        std::vector<QString> caps;
        for (const auto& c : zazez_.openKeyCaps()) caps.push_back(QString::fromStdString(c));
        return caps;
      },
      zazez_.desktopClock());
  questPanel_ = panel;
  if (zazez_.panels()) zazez_.panels()->keepSeeThrough(*panel);
  // A top-level window has no parent to go with; it goes with us.
  QObject::connect(&zazez_, &QObject::destroyed, panel, [panel] { delete panel; });
  // A quest's celebration raises every panel over the card, which is raised again with each change.
  quests_->onChanged = [this, panel] {
    if (panel->isVisible()) panel->raise();
    panel->update();
    if (auto* views = zazez_.edgeViews()) views->animate();
  };
  // The tour may begin at its tear-off quest, which the pile answers.
  if (auto* views = zazez_.edgeViews()) views->animate();
  placeQuestPanel();
  panel->show();
  windows_.markPanel(static_cast<uint64_t>(panel->winId()));
  panel->raise();
  // X has no window levels: the panels raise themselves as they open, so the card, which stands
  // above them all, is raised again after each change.
  QObject::connect(&zazez_, &ZazezController::changed, panel, [panel] {
    if (panel->isVisible()) panel->raise();
  });
  Telemetry::send("quests_started", {{"at", std::string(welcome::questName(at))}});
}

void Welcome::placeQuestPanel() {
  if (!questPanel_) return;
  Rect frame = ScreenSpace{zazez_.state().screenFrame().maxY()}.toQt(questPanelFrame());
  questPanel_->setGeometry(int(frame.x), int(frame.y), int(frame.w), int(frame.h));
}

void Welcome::closeQuests() {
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

void Welcome::resumeQuests() {
  if (auto step = welcome::QuestTour::savedStep(zazez_.defaults())) startQuests(*step, false);
}

void Welcome::putSampleCard() {
  auto& model = zazez_.canvasCommands();
  for (const auto& image : model.images())
    if (image.link == kSampleLink) return;
  QPointF at = model.viewCentre();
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
