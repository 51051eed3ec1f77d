// The quest card: six stamp places across the top, each postmarked in red as its quest is done;
// below, the current quest with its keys, or the closing words with "Done". A plain drawing of
// its state, 330 × 176 points with room for the shadow.
#pragma once

#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "app/welcome/QuestTour.h"

class QPainter;
class QPaintDevice;

namespace welcome {

struct QuestCardState {
  std::optional<Quest> step, landed;
  bool writing = false;
  std::vector<QString> openKeys;
  bool still = false;         // postmarks without their landing
  bool reduceMotion = false;  // the desktop's wish for less motion
  double sinceLanding = 1e9;  // seconds since `landed` landed
  // The words shown before the step last changed, fading out as the new ones fade in.
  struct Before {
    std::optional<Quest> step;
    bool writing = false;
  };
  std::optional<Before> before;
  double sinceStep = 1e9;  // seconds since the step changed
  static QuestCardState of(const QuestTour& tour, std::vector<QString> openKeys, double now);
};

inline constexpr double kQuestCardWidth = 330, kQuestCardHeight = 176;

struct QuestText {
  QString title, hint;
  std::vector<QString> keys;
};
// The title, keys and hint for the card's state; none when the tour is through.
std::optional<QuestText> questText(const QuestCardState& state);
// The plain title of a quest, as the stamp place names it.
QString questTitle(Quest quest);
// The symbol its postmark shows ("bag", "scribble" …).
const char* postmarkSymbol(Quest quest);
// "Open the zazez, done" or "…, to do".
QString stampLabel(Quest quest, bool stamped);
// The postmark's scale and opacity `t` seconds into its landing; 1.8 and 0 before it starts.
struct PostmarkLook {
  double scale = 1, opacity = 0.9;
};
PostmarkLook postmarkAt(double t, bool thumps);
// How far the words have come `t` seconds after the step changed: an ease-out over 0.2 s.
double stepChangeAt(double t);
inline constexpr double kStepChange = 0.2;

void drawQuestCard(QPainter& p, const QuestCardState& state);
// Where "Skip" (while a quest is current) and "Done" (at the end) take clicks.
QRectF skipRect(const QPaintDevice* device);
// The place of the stamp of the quest at `index` (0–5).
QRectF stampRect(int index);
QRectF doneRect(const QPaintDevice* device);

}  // namespace welcome
