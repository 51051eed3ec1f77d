/*
 * Keeps the hint panel's three texts, a passing hint, a resting label and a state tag, and paints
 * the change from one line to the next. The controller's `changed` signal tells the rest of the
 * app about a new text, while the fade asks the panel for its own frames. Three timers on one
 * clock drive it, and an id of 0 means that timer isn't running.
 */
#include "app/shell/HintLine.h"

#include <QPainter>
#include <algorithm>

#include "app/canvas/CanvasView.h"
#include "app/keys/OpenKey.h"
#include "app/look/LookState.h"
#include "app/look/PanelViews.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/shell/ZazezController.h"

namespace shell {

HintLine::HintLine(ZazezController& zazez, platform::Clock& clock) : zazez_(zazez), clock_(clock) {}

HintLine::~HintLine() {
  // The timers' callbacks hold a bare `this`, so none may outlive the line.
  for (int* t : {&clearTimer_, &tagTimer_, &frameTimer_})
    if (*t) clock_.cancel(*t);
}

void HintLine::show(std::optional<std::string> text, std::optional<std::string> actionTitle,
                    std::function<void()> action) {
  if (text) text = keyGlyphs(*text);
  text_ = std::move(text);
  // An action needs both a title and something to run; with one missing the hint is plain text.
  if (actionTitle && action)
    action_ = HintAction{*actionTitle, std::move(action)};
  else
    action_.reset();
  if (auto* panels = zazez_.panels()) {
    panels->setIgnoresMouse(Panel::hint, !action_);
    // A longer line than the last widens the panel, so it shows whole.
    if (zazez_.slider().isOpen())
      panels->setFrame(Panel::hint,
                       hintFrame(zazez_.state().visibleFrame(), look::hintLineWidth(zazez_.look())));
  }
  // The earlier hint's timer would otherwise clear this one too soon. A hint with an action stays
  // 6 seconds, a plain one 2.4.
  if (clearTimer_) clock_.cancel(clearTimer_);
  clearTimer_ = clock_.after(action_ ? 6.0 : 2.4, [this] {
    clearTimer_ = 0;
    clear();
  });
  Q_EMIT zazez_.changed();
}

void HintLine::clear() {
  text_.reset();
  action_.reset();
  if (auto* panels = zazez_.panels()) panels->setIgnoresMouse(Panel::hint, true);
  Q_EMIT zazez_.changed();
}

void HintLine::runAction() {
  if (!action_) return;
  // Moved out first, since clear() drops the action. It runs last, so a hint it shows isn't wiped.
  auto run = std::move(action_->run);
  clear();
  run();
}

// Tells whether the label changed and leaves the signal to the caller, so refreshResting can send
// one for label and tag together.
bool HintLine::setRestingLabel(std::optional<std::string> label) {
  if (label == restingLabel_) return false;
  restingLabel_ = std::move(label);
  return true;
}

void HintLine::refreshResting() {
  bool open = zazez_.slider().isOpen();
  std::optional<std::string> label;
  // Tools a window of ours put away stay away: the label says so as long as they are.
  bool wanted = (zazez_.settings().restingLabelOn && !zazez_.sheets().canvasIsEmpty()) ||
                zazez_.state().awayForWindow();
  if (open && !zazez_.state().tool() && !zazez_.state().steppedBack() && !zazez_.state().attaching() &&
      wanted) {
    auto key = zazez_.openKeyHint();
    label = "Tools away · clicks go to your apps · " +
            (key ? *key + " to draw" : std::string("touch the zazez to draw"));
  }
  bool relabelled = setRestingLabel(std::move(label));
  std::optional<std::string> tag;
  bool paused = false;
  const auto& model = zazez_.canvasCommands();
  if (open && model.dropOver()) {
    tag = keyGlyphs("Drop to stick it on the sheet · hold fn to drop on the app behind");
  } else if (open && model.pen().tool && model.reaching()) {
    tag = keyGlyphs("fn · clicks go to the app behind · drag things off the sheet");
  } else if (open && model.pen().tool && !zazez_.state().hasKeyboard()) {
    tag = "Paused · click the sheet to draw again";
    paused = true;
  }
  // Each refresh drops a tag still waiting. The paused tag has to hold for a quarter second, so a
  // brief loss of the keyboard shows nothing; the others appear at once.
  if (tagTimer_) clock_.cancel(tagTimer_), tagTimer_ = 0;
  if (tag != stateTag_) {
    if (paused) {
      tagTimer_ = clock_.after(0.25, [this, tag] {
        tagTimer_ = 0;
        stateTag_ = tag;
        Q_EMIT zazez_.changed();
      });
    } else {
      stateTag_ = tag;
      relabelled = true;
    }
  }
  if (relabelled) Q_EMIT zazez_.changed();
}

void HintLine::paint(QPainter& p) {
  constexpr double kChange = 0.35;
  auto now = look::hintContent(zazez_.look().zazez());
  double at = clock_.now();
  auto text = [](const std::optional<look::HintContent>& c) {
    return c ? std::optional(std::pair(c->text, c->resting)) : std::nullopt;
  };
  // Compared by text and resting flag, so a repaint with the same line doesn't restart the fade.
  if (text(now) != text(shown_)) {
    leaving_ = shown_;
    changedAt_ = at;
  }
  shown_ = now;
  // Fast at first, then slowing: halfway through the time, t is 0.5 and eased is 0.75.
  double t = std::clamp((at - changedAt_) / kChange, 0.0, 1.0), eased = 1 - (1 - t) * (1 - t);
  QRectF area = p.viewport();
  auto draw = [&](const look::HintContent& line, double opacity, double lift) {
    p.save();
    p.setOpacity(opacity);
    // Passing hints slide as they fade, while resting ones fade in place. At eased 0.75 the old
    // line is three quarters of the height up, and the new one has a quarter left to come down.
    if (!line.resting) p.translate(0, -lift * area.height());
    look::drawHintContent(p, line, area);
    p.restore();
  };
  if (t < 1 && leaving_) draw(*leaving_, 1 - eased, eased);
  if (shown_) draw(*shown_, eased, 1 - eased);
  if (t >= 1) leaving_.reset();
  // One frame is asked for at a time, and none once the change is over, so a still line costs no
  // repaints.
  if (t < 1 && !frameTimer_)
    frameTimer_ = clock_.after(1.0 / 60, [this] {
      frameTimer_ = 0;
      if (auto* panels = zazez_.panels()) panels->redisplay(Panel::hint);
    });
}

}  // namespace shell
