/*
 * Shows the tour on a panel that takes no focus and turns clicks on its one button into skip or
 * finish. Each paint reads the tour afresh, compares its step with the one last drawn to begin a
 * fade, and starts a timer that repaints until landing and fade are over. The panel does not
 * listen to the tour itself, so a change shows with the next paint.
 */
#include "app/welcome/QuestPanel.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/platform/Desktop.h"
#include "app/platform/PanelFlags.h"
#include "app/platform/ReduceMotion.h"
#include "app/welcome/QuestAccess.h"
#include "app/welcome/QuestCard.h"

namespace welcome {

QuestPanel::QuestPanel(QuestTour& tour, std::function<std::vector<QString>()> openKeys,
                       platform::Clock& clock)
    : QWidget(nullptr, platform::panelWindowFlags() | Qt::WindowDoesNotAcceptFocus),
      tour_(tour),
      openKeys_(std::move(openKeys)),
      clock_(clock),
      landing_(new QTimer(this)),
      reduceMotion_(platform::reduceMotion()) {
  // A static local, so the factory is installed once however many panels are made.
  static const bool access = (QAccessible::installFactory(questPanelAccess), true);
  (void)access;
  setWindowTitle("Vovadavare");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(int(kQuestCardWidth), int(kQuestCardHeight));
  landing_->setInterval(16);
  connect(landing_, &QTimer::timeout, this, [this] {
    // Asked for before the timer may stop, so the last tick still paints the resting picture.
    update();
    bool landing = tour_.landed() && clock_.now() - tour_.landedAt() <= 1;
    if (!landing && clock_.now() - steppedAt_ > kStepChange) landing_->stop();
  });
  setAccessibleName(QStringLiteral("Quests"));
}

void QuestPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  double now = clock_.now();
  auto state = QuestCardState::of(tour_, openKeys_(), now);
  state.reduceMotion = reduceMotion_;
  // While drawnStep_ holds nothing there are no words to fade from, so the first paint shows its
  // words at once. This must come before drawnStep_ and drawnWriting_ are overwritten below. A
  // change of writing alone starts no fade.
  if (drawnStep_ && *drawnStep_ != state.step) {
    beforeStep_ = *drawnStep_;
    beforeWriting_ = drawnWriting_;
    steppedAt_ = now;
  }
  drawnStep_ = state.step;
  drawnWriting_ = state.writing;
  if (now - steppedAt_ < kStepChange) {
    state.before = QuestCardState::Before{beforeStep_, beforeWriting_};
    state.sinceStep = now - steppedAt_;
  }
  drawQuestCard(p, state);
  bool moving = (tour_.landed() && now - tour_.landedAt() < 1) || state.before;
  if (moving && !landing_->isActive()) landing_->start();
}

void QuestPanel::pressButton() {
  if (tour_.step())
    tour_.skip();
  else
    tour_.finish();
}

// Acts on release, and only inside the button now shown; clicks elsewhere on the card do nothing.
void QuestPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (tour_.step() && skipRect(this).contains(event->position()))
    tour_.skip();
  else if (!tour_.step() && doneRect(this).contains(event->position()))
    tour_.finish();
}

}  // namespace welcome
