// The pins stuck on things and the threads run between them: where each stands, what the pin tool
// does with them, the labels typed on threads, the hover over them and their drawing. Also the
// model's seeded randomness and its sounds' way to the player, which the pin tool was first to use.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasPins : public CanvasPart<CanvasPins> {
 public:
  const std::set<sheets::Uuid>& hoveredPins() const { return hoveredPins_; }
  // A pin's place on the sheet: pulled, or its share of its thing's box (moved with the picked).
  std::optional<QPointF> pinPoint(const sheets::Pin& pin) const;
  std::optional<QPointF> pinPointForID(const sheets::Uuid& id) const;
  // The boxes of pictures and notes above the pin's thing that hold `at`; a hidden pin has some.
  std::vector<QRectF> pinCovers(const sheets::Pin& pin, const std::vector<Item>& order, QPointF at) const;
  // Where every pin with a point stands and the boxes covering it, worked out in one pass.
  struct PinPlaces {
    std::unordered_map<sheets::Uuid, QPointF> at;
    std::unordered_map<sheets::Uuid, std::vector<QRectF>> covers;
  };
  PinPlaces pinPlaces() const;
  std::optional<sheets::Pin> pinAt(QPointF p) const;
  using PinPull = PinPullGesture;
  std::optional<sheets::Uuid> stickPin(const Item& thing, QPointF p);
  void holdPin(const sheets::Uuid& id, QPointF p);
  void pinToolPress(QPointF p, int clickCount);
  void pinToolRelease(QPointF p);
  // The pin tool's press opens one undo step at most, at its first change.
  void openPinStep();
  void takeOutAt(QPointF p);
  void removePickedPinOrThread();
  void finishPinPull(const PinPull& pull);
  // With ⌥ held: the take-out cursor over a pin or a thread, else the not-allowed one.
  Cursor pinToolOptionCursor(QPointF p) const;
  void runThread(const sheets::Uuid& from, const sheets::Uuid& to);
  std::optional<sheets::Uuid> threadAt(QPointF p) const;
  void startThreadLabel(const sheets::Uuid& id);
  void startThreadLabel() {
    if (pickedThread_) startThreadLabel(*pickedThread_);
  }
  void endThreadLabel(bool keep = true);
  bool threadLabelKey(const KeyPress& press);
  void typeIntoLabel(const QString& typed);
  void pointThread(const sheets::Uuid& id, int key);
  void pointThread(int key) {
    if (pickedThread_) pointThread(*pickedThread_, key);
  }
  // Tab with the pin tool: the next (or previous) thread colour, recolouring what is held.
  void stepThreadColor(bool backward) override;
  void setThreadColor(const sheets::RGBA& colour);
  std::set<sheets::Uuid> litPins();
  void updatePinHover(QPointF p, bool clear);
  // A move without a press: the hover, and the thread-to-be following the pointer from a held pin.
  void pinPointerMoved(QPointF p);
  // Draws every pin and thread over the sheet (sheet painter).
  void drawPinsAndThreads(QPainter& painter);
  // One seeded source for the wobble of new shapes and the tilt of stickers; tests seed it.
  void seedRandomness(uint64_t seed) { randomness_.seed(seed); }
  double randomIn(double low, double high);
  // Sounds go to the player with their pan (or step) and gain.
  void play(const char* effect, double step, double gain);
  // Takes the pins and threads of an answered sheet.
  void takePins(const sheets::Sheet& sheet);
  void setThreadColor(const QColor& colour);

 protected:
  std::set<sheets::Uuid> hoveredPins_;
  std::optional<sheets::Uuid> hoveredThread_;
  std::mt19937_64 randomness_{std::random_device{}()};
};

}  // namespace canvas
