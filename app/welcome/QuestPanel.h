// The window the quest card stands in: a frameless panel above the others on every desktop that
// never takes the keyboard; its Skip and Done go to the tour.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QTimer;

namespace platform {
class Clock;
}

namespace welcome {

class QuestTour;

class QuestPanel : public QWidget {
 public:
  QuestPanel(QuestTour& tour, std::function<std::vector<QString>()> openKeys, platform::Clock& clock);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QuestTour& tour_;
  std::function<std::vector<QString>()> openKeys_;
  platform::Clock& clock_;
  QTimer* landing_;    // redraws while a postmark lands
  bool reduceMotion_;  // postmarks land without their drop
};

}  // namespace welcome
