/*
 * Gives the quest panel an accessibility tree, though its stamps and button are only painted. The
 * factory makes a CardAccess for the panel, which registers one CardPart for each stamp and one
 * for the button and keeps just their ids. The parts read the panel's tour whenever they are
 * asked, so names and places follow it without being updated, and a press goes back through the
 * panel.
 */
#include "app/welcome/QuestAccess.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <vector>

#include "app/welcome/QuestCard.h"
#include "app/welcome/QuestPanel.h"

namespace welcome {
namespace {

// Also the button's index, since it comes right after the last stamp.
constexpr int kStamps = static_cast<int>(std::size(kQuests));

// One part of the card: a stamp place (`index` 0–5) or its button (`index` 6).
class CardPart final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CardPart(QuestPanel* panel, int index) : panel_(panel), index_(index) {}

  // The QPointer turns null once the panel is destroyed, so a part that is still held then reports
  // itself invalid and answers with empty values instead of reading a dead widget.
  bool isValid() const override { return panel_; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return panel_ ? panel_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(panel_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text kind) const override {
    if (!panel_ || kind != QAccessible::Name) return {};
    const QuestTour& tour = panel_->tour();
    // The same test as in QuestPanel::pressButton, so the name read out is what a press will do.
    if (isButton()) return tour.step() ? QStringLiteral("Skip") : QStringLiteral("Done");
    return stampLabel(kQuests[index_], tour.isStamped(kQuests[index_]));
  }
  QRect rect() const override {
    if (!panel_) return {};
    QRectF local =
        isButton() ? (panel_->tour().step() ? skipRect(panel_) : doneRect(panel_)) : stampRect(index_);
    // Assistive technologies expect screen coordinates; the card is painted from the panel's
    // origin, so its rectangles already are panel coordinates.
    return QRect(panel_->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
  }
  QAccessible::Role role() const override { return isButton() ? QAccessible::Button : QAccessible::Graphic; }
  QAccessible::State state() const override { return {}; }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast comes before the conversion to void*, because the action interface is a second base
    // and lies at another address than the object's start. Stamps answer null and so offer no
    // action.
    return type == QAccessible::ActionInterface && isButton() ? static_cast<QAccessibleActionInterface*>(this)
                                                              : nullptr;
  }

  QStringList actionNames() const override { return isButton() ? QStringList{pressAction()} : QStringList{}; }
  void doAction(const QString& action) override {
    if (panel_ && isButton() && action == pressAction()) panel_->pressButton();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  bool isButton() const { return index_ == kStamps; }
  QPointer<QuestPanel> panel_;
  int index_;
};

// The parts belong to QAccessible's registry once registered; the ids are what this object uses to
// find them and, in the destructor, to have them deleted.
class CardAccess final : public QAccessibleWidget {
 public:
  explicit CardAccess(QuestPanel* panel) : QAccessibleWidget(panel, QAccessible::Window) {
    // Runs up to and including kStamps: six stamps, then the button as child 6.
    for (int i = 0; i <= kStamps; ++i) {
      auto* part = new CardPart(panel, i);
      parts_.push_back(QAccessible::registerAccessibleInterface(part));
    }
  }
  ~CardAccess() override {
    for (auto id : parts_) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return int(parts_.size()); }
  QAccessibleInterface* child(int index) const override {
    return index >= 0 && index < int(parts_.size()) ? QAccessible::accessibleInterface(parts_[size_t(index)])
                                                    : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < parts_.size(); ++i)
      if (QAccessible::accessibleInterface(parts_[i]) == child) return int(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Compares in screen coordinates, as CardPart::rect gives them; a point between the parts
    // finds none.
    for (int i = 0; i < childCount(); ++i)
      if (auto* part = child(i); part->rect().contains(x, y)) return part;
    return nullptr;
  }

 private:
  std::vector<QAccessible::Id> parts_;
};

}  // namespace

// Null for other classes leaves those objects to Qt's other factories.
QAccessibleInterface* questPanelAccess(const QString& className, QObject* object) {
  if (className != QLatin1String("welcome::QuestPanel")) return nullptr;
  auto* panel = qobject_cast<QuestPanel*>(object);
  return panel ? new CardAccess(panel) : nullptr;
}

}  // namespace welcome
