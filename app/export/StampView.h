// The stamp that lands on the export panel when something was taken out, copied or sent: still,
// or thumping down and fading away; it carries what the stamp says as its accessible description.
#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "app/export/ExportModel.h"
#include "app/look/Paper.h"

namespace platform {
class Clock;
}

namespace exporting {

class StampView : public QWidget {
 public:
  StampView(platform::Clock& clock, QWidget* parent = nullptr);

  // A stamp with a new id plays the landing again; `announcement` is what it reads out.
  void setStamp(const std::optional<Stamp>& stamp, const std::string& announcement);
  void setStill(bool still);
  const std::optional<Stamp>& stamp() const { return stamp_; }
  void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
  QSize sizeHint() const override;
  // The scale and opacity drawn now.
  look::paper::Thump thump() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::Clock& clock_;
  std::optional<Stamp> stamp_;
  bool still_ = false;
  bool reduceMotion_;
  std::optional<double> landed_;  // on the clock
  double fromOpacity_ = 0;        // where the fade of this landing starts
  QTimer frames_;
};

}  // namespace exporting
