// The window the quest card stands in: a frameless panel above the others on every desktop that
// never takes the keyboard; its Skip and Done go to the tour.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/welcome/QuestTour.h"

class QTimer;

namespace platform {
class Clock;
}

namespace welcome {

class QuestPanel : public QWidget {
  Q_OBJECT

 public:
  QuestPanel(QuestTour& tour, std::function<std::vector<QString>()> openKeys, platform::Clock& clock);
  const QuestTour& tour() const { return tour_; }
  // The card's one button: "Skip" while a quest is current, "Done" at the end.
  void pressButton();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QuestTour& tour_;
  std::function<std::vector<QString>()> openKeys_;
  platform::Clock& clock_;
  QTimer* landing_;    // redraws while a postmark lands or the words change
  bool reduceMotion_;  // postmarks land without their drop
  // The step last drawn, and the words before it while they fade.
  std::optional<std::optional<Quest>> drawnStep_;
  std::optional<Quest> beforeStep_;
  bool beforeWriting_ = false, drawnWriting_ = false;
  double steppedAt_ = -1e9;
};

}  // namespace welcome
