// What a panel takes when something is dragged onto it: the kinds of data it knows, in order, a
// test of the drag, what a drop does and whether the panel shows itself as the drop spot.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace shell {

class DropTarget : public QObject {
 public:
  // Watches `on` for drags; it goes with the widget.
  DropTarget(QWidget* on, QStringList types);

  // Mime types, with "text/uri-list" standing for both file and web addresses.
  const QStringList types;
  // Whether the drag (from `source`, none for another application) can be taken.
  std::function<bool(const QMimeData& data, QObject* source)> accepts;
  // Takes the drop at a point of the widget (y down); true when something was taken.
  std::function<bool(const QMimeData& data, QPointF at)> take;
  std::function<void(bool)> targeted;
  // Whether the drop being taken comes from a drag of this process.
  bool dragFromHere = false;

  // Whether the data offers one of `types`.
  bool offers(const QMimeData& data) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace shell
