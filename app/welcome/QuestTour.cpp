/*
 * Moves through the quests as a small state machine that polls through a clock timer. tick() arms
 * its own successor and calls check(), which compares the host's fresh counts or flags with the
 * snapshot go() took when the quest began. A finished quest is marked landed, which holds further
 * checks off until a second timer calls advance() and so go() for the next one. skip() and
 * finish() meet in wrapUp(), which stops both timers and tells the host.
 */
#include "app/welcome/QuestTour.h"

#include "app/platform/Desktop.h"
#include "app/sheets/Sheet.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace welcome {
namespace {

constexpr double kCheckEvery = 0.25, kLandedFor = 0.9;

}  // namespace

std::string_view questName(Quest quest) {
  // Indexed by the enum's number, so the order here has to follow Quest.
  constexpr std::string_view names[] = {"open", "draw", "note", "thread", "away", "keep"};
  return names[static_cast<int>(quest)];
}

std::optional<std::string> stampWord(Quest quest) {
  switch (quest) {
    case Quest::open:
      return "START!";
    case Quest::draw:
      return "NICE!";
    case Quest::note:
      return "ITEM GET!";
    case Quest::thread:
      return "COMBO!";
    case Quest::away:
      return "PAUSE";
    case Quest::keep:
      return std::nullopt;
  }
  return std::nullopt;
}

QuestCounts countStrokes(const std::vector<sheets::Stroke>& strokes, long threads, long torn) {
  QuestCounts c;
  c.threads = threads;
  c.torn = torn;
  for (const auto& s : strokes) {
    if (s.note) ++c.notes;
    bool ink = !s.note && !s.area && !s.tie && !s.text && s.tool != shell::DrawingTool::eraser;
    if (ink) ++c.ink;
  }
  return c;
}

QuestTour::QuestTour(QuestHost host, platform::Clock& clock, shell::Defaults& defaults, Quest start,
                     QObject* parent)
    : QObject(parent), host_(std::move(host)), clock_(clock), defaults_(defaults) {
  // onChanged is still empty at this point, so the first change is reported to nobody.
  go(start);
  tickTimer_ = clock_.after(kCheckEvery, [this] { tick(); });
}

QuestTour::~QuestTour() {
  if (tickTimer_) clock_.cancel(tickTimer_);
  if (advanceTimer_) clock_.cancel(advanceTimer_);
}

void QuestTour::tick() {
  // Armed before the check, so tickTimer_ already holds the next tick if something check() calls
  // ends the tour and cancels it.
  tickTimer_ = clock_.after(kCheckEvery, [this] { tick(); });
  check();
}

bool QuestTour::isStamped(Quest quest) const {
  // With note (2) current, open and draw count as stamped, and note joins them once it lands. With
  // no step left, all are stamped.
  return !step_ || static_cast<int>(quest) < static_cast<int>(*step_) || landed_ == quest;
}

void QuestTour::changed() {
  if (onChanged) onChanged();
}

void QuestTour::go(std::optional<Quest> quest) {
  step_ = quest;
  landed_.reset();
  writing_ = false;
  if (quest)
    defaults_.setNumber("questStep", static_cast<int>(*quest));
  else
    defaults_.remove("questStep");
  if (quest == Quest::thread && host_.placeSamplePaper) host_.placeSamplePaper();
  // The pin the thread was tied to stays picked, and an Escape would only let go of it.
  if (quest == Quest::away && host_.putDown) host_.putDown();
  // Taken after the sample paper is placed, so what that adds to the counts belongs to the
  // baseline and can't finish the quest.
  if (host_.counts) before_ = host_.counts();
  changed();
}

void QuestTour::check() {
  if (ended_ || !step_ || landed_ || !host_.counts) return;
  auto c = host_.counts();
  bool done = false;
  switch (*step_) {
    case Quest::open:
      done = host_.isOpen();
      break;
    case Quest::draw:
      done = c.ink > before_.ink;
      break;
    case Quest::note: {
      bool typing = host_.typing();
      bool writing = c.notes > before_.notes && typing;
      // Reported when it flips, not on each tick. With 1 note before, a second one being typed
      // gives writing; the end of typing gives done.
      if (writing != writing_) {
        writing_ = writing;
        changed();
      }
      done = c.notes > before_.notes && !typing;
      break;
    }
    case Quest::thread:
      done = c.threads > before_.threads;
      break;
    case Quest::away:
      done = !host_.toolHeld();
      break;
    case Quest::keep:
      done = c.torn > before_.torn;
      break;
  }
  if (!done) return;
  Quest quest = *step_;
  shell::Telemetry::send("quest_done", {{"quest", std::string(questName(quest))}});
  landed_ = quest;
  landedAt_ = clock_.now();
  shell::Sounds::play("thunk", 0, 1.0);
  if (auto word = stampWord(quest); word && host_.cheer) host_.cheer(*word);
  changed();
  advanceTimer_ = clock_.after(kLandedFor, [this, quest] {
    // This timer has fired, so its number is dropped before wrapUp() could cancel it.
    advanceTimer_ = 0;
    advance(quest);
  });
}

void QuestTour::advance(Quest after) {
  // After keep (5) next is 6, so the tour goes to no step and waits for finish().
  int next = static_cast<int>(after) + 1;
  go(next < 6 ? std::optional<Quest>(static_cast<Quest>(next)) : std::nullopt);
}

void QuestTour::skip() {
  shell::Telemetry::send("quests_skipped", {{"at", std::string(step_ ? questName(*step_) : "end")}});
  wrapUp();
}

void QuestTour::finish() {
  shell::Telemetry::send("quests_finished");
  wrapUp();
}

void QuestTour::wrapUp() {
  ended_ = true;
  if (tickTimer_) clock_.cancel(tickTimer_), tickTimer_ = 0;
  if (advanceTimer_) clock_.cancel(advanceTimer_), advanceTimer_ = 0;
  defaults_.remove("questStep");
  if (host_.end) host_.end();
}

std::optional<Quest> QuestTour::savedStep(const shell::Defaults& defaults) {
  auto stored = defaults.integer("questStep");
  if (!stored || *stored < 0 || *stored > 5) return std::nullopt;
  return static_cast<Quest>(*stored);
}

}  // namespace welcome
