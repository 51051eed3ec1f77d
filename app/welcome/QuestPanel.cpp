#include "app/welcome/QuestPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/platform/Desktop.h"
#include "app/platform/ReduceMotion.h"
#include "app/welcome/QuestCard.h"

namespace welcome {

QuestPanel::QuestPanel(QuestTour& tour, std::function<std::vector<QString>()> openKeys,
                       platform::Clock& clock)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      tour_(tour),
      openKeys_(std::move(openKeys)),
      clock_(clock),
      landing_(new QTimer(this)),
      reduceMotion_(platform::reduceMotion()) {
  setWindowTitle("Vovadavare");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(int(kQuestCardWidth), int(kQuestCardHeight));
  landing_->setInterval(16);
  connect(landing_, &QTimer::timeout, this, [this] {
    update();
    if (!tour_.landed() || clock_.now() - tour_.landedAt() > 1) landing_->stop();
  });
}

void QuestPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  auto state = QuestCardState::of(tour_, openKeys_(), clock_.now());
  state.reduceMotion = reduceMotion_;
  drawQuestCard(p, state);
  if (tour_.landed() && !landing_->isActive() && clock_.now() - tour_.landedAt() < 1) landing_->start();
}

void QuestPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (tour_.step() && skipRect(this).contains(event->position()))
    tour_.skip();
  else if (!tour_.step() && doneRect(this).contains(event->position()))
    tour_.finish();
}

}  // namespace welcome
