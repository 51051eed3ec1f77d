// The quest tour: six small things done on the real screen, noticed by looking at the panel four
// times a second. A done quest lands (its stamp shows) and the tour moves on 0.9 s later; the
// current quest is kept under "questStep" so a tour survives a restart. Main thread only; the
// timers run on the desktop clock and die with the tour.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Clock;
}
namespace sheets {
struct Stroke;
}
namespace shell {
class Defaults;
}

namespace welcome {

enum class Quest : int { open = 0, draw = 1, note = 2, thread = 3, away = 4, keep = 5 };
inline constexpr Quest kQuests[] = {Quest::open,   Quest::draw, Quest::note,
                                    Quest::thread, Quest::away, Quest::keep};
std::string_view questName(Quest quest);
// "START!", "NICE!", "ITEM GET!", "COMBO!", "PAUSE"; none for keep.
std::optional<std::string> stampWord(Quest quest);

struct QuestCounts {
  long ink = 0, notes = 0, threads = 0, torn = 0;
};
// Ink counts every stroke but notes, areas, ties, typed words and the eraser's.
QuestCounts countStrokes(const std::vector<sheets::Stroke>& strokes, long threads, long torn);

// What the tour watches and asks of the panel.
struct QuestHost {
  std::function<bool()> isOpen;
  std::function<bool()> toolHeld;
  std::function<bool()> typing;
  std::function<QuestCounts()> counts;
  std::function<void()> placeSamplePaper;
  // Puts down what the sheet holds picked, so that one Escape puts the tools away.
  std::function<void()> putDown;
  std::function<void(const std::string&)> cheer;
  // Ends the tour: its panel goes and the tour is released (later, never inside this call).
  std::function<void()> end;
};

class QuestTour : public QObject {
 public:
  QuestTour(QuestHost host, platform::Clock& clock, shell::Defaults& defaults, Quest start,
            QObject* parent = nullptr);
  ~QuestTour() override;

  std::optional<Quest> step() const { return step_; }
  std::optional<Quest> landed() const { return landed_; }
  bool writing() const { return writing_; }
  // Through, before the current quest, or just landed.
  bool isStamped(Quest quest) const;
  // When the quest that is landed now landed, on the clock.
  double landedAt() const { return landedAt_; }

  void go(std::optional<Quest> quest);
  void check();
  void advance(Quest after);
  // The card's "Skip" and "Done".
  void skip();
  void finish();
  // The quest kept under "questStep": none when absent or not 0–5.
  static std::optional<Quest> savedStep(const shell::Defaults& defaults);

  // Run after every change the card draws.
  std::function<void()> onChanged;

 private:
  void tick();
  void wrapUp();
  void changed();

  QuestHost host_;
  platform::Clock& clock_;
  shell::Defaults& defaults_;
  std::optional<Quest> step_, landed_;
  bool writing_ = false;
  QuestCounts before_;
  double landedAt_ = 0;
  int tickTimer_ = 0, advanceTimer_ = 0;
  bool ended_ = false;
};

}  // namespace welcome
