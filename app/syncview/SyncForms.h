// The pieces the Sync section and its sheets are built from: texts in the section's font roles
// (always plain text: names come from the service and from folders), the setting row of a title,
// a detail and a control, the warning line with its symbol, the storage gauge and the sheet window.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <string>

#include "app/look/Paper.h"

class QDialog;
class QLabel;
class QPushButton;

namespace syncview {

enum class Role { body, headline, callout, caption, title };

QFont fontOf(Role role, const QWidget* reference = nullptr);
// Plain text, wrapping, at `opacity` of the window's text colour (or in `colour`).
QLabel* textLabel(const std::string& text, Role role, double opacity = 1, QColor colour = {});
// Drawn in the paper look, as the rest of the settings' buttons.
QPushButton* pushButton(const std::string& title, std::function<void()> pressed,
                        look::paper::ButtonStyle style = look::paper::ButtonStyle::outline);
// Title and detail on the left, the control on the right; the detail is left out when empty.
QWidget* settingRow(const std::string& title, const std::string& detail, QWidget* control);
// A symbol then a wrapping text, both in `colour`.
QWidget* symbolLine(const char* symbol, const std::string& text, Role role, QColor colour);
QColor red();
QColor orange();

// A bar filled to a fraction, painted from the fraction so any figure fits.
class Gauge : public QWidget {
 public:
  explicit Gauge(double fraction, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double fraction_;
};

// A window-modal sheet over `parent` holding `content`, at least 460 × 360; deleted when closed.
QDialog* makeSheetWindow(QWidget* parent, QWidget* content);

}  // namespace syncview
