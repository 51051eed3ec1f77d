// The settings window: a sidebar of sections on kraft and the chosen section on the page. The
// window is made once and kept; closing only hides it. Opening at a section makes a fresh view,
// which reads the service switches again and forgets what the old one showed.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/sections/Sections.h"
#include "app/settings/SettingsNeeds.h"

class QScrollArea;

namespace settings::pages {
class SetupMark;
}

namespace settings {

// The view inside the window: the sidebar, the rule and the page of the current section.
class SettingsView : public QWidget {
 public:
  SettingsView(SettingsNeeds needs, Section section, QWidget* parent = nullptr);

  Section section() const { return section_; }
  // What the page shows for the current section.
  Section shown() const { return shownFor(section_, switches_); }
  void setSection(Section section);
  Switches& switches() { return switches_; }
  // The rows of the sidebar and where each stands, in the view's points.
  std::vector<std::pair<Section, QRectF>> rows() const;
  QWidget* page() const { return page_; }
  QScrollArea* scroller() const { return scroll_; }
  pages::SetupMark& setupMark() { return *setupMark_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showPage();
  SettingsNeeds needs_;
  Section section_;
  Switches switches_;
  QScrollArea* scroll_;
  QWidget* page_ = nullptr;
  pages::SetupMark* setupMark_;
};

class SettingsWindow : public QObject {
 public:
  // A child of the needs' owner; the window is made now and shown by `show`.
  explicit SettingsWindow(SettingsNeeds needs);
  ~SettingsWindow() override;

  // With a section: a fresh view at it. Then the window comes to the front.
  void show(std::optional<Section> section);
  QWidget& window() { return *window_; }
  SettingsView& view() { return *view_; }
  // Run as the window closes.
  std::function<void()> onClosed;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void makeView(Section section);
  SettingsNeeds needs_;
  std::unique_ptr<QWidget> window_;
  SettingsView* view_ = nullptr;
};

// The window's look whatever the desktop's: Fusion with a fixed light palette.
void lightWindow(QWidget& window);

}  // namespace settings
