// The export panel's window: the paper card with its header, tab strip, the take-out tab's
// formats, copy and save buttons, the footer hints and the copy stamp. It reads the export model
// and hands every command to its owner; the panel's keys are told by `keyEffect`.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/export/ExportModel.h"
#include "app/export/SendTabs.h"

class QLineEdit;
class QMenu;

namespace platform {
class Clock;
}

namespace exporting {

class StampView;

enum class KeyEffect { pass, close, save, copy, nextTab };

// What a key pressed in the panel does. Control stands for the Mac's command; Ctrl+E, Ctrl+W and
// Escape close even while a text field is edited, the rest pass through to it.
KeyEffect keyEffect(int key, Qt::KeyboardModifiers modifiers, bool editing, bool exportTab, bool canExport);

// The copy kinds of a format, in button order; Ctrl+C takes the first.
std::vector<ExportModel::Copy> copies(ExportModel::Format format);
std::string_view rawValue(ExportModel::Copy copy);
// How far down the card dips `seconds` after a stamp landed: 2 points at most, back at rest
// after 0.46 s; always 0 with Reduce Motion on.
double joltAt(double seconds, bool reduceMotion);
// The copy button's title; BibTeX's follows the model's dialect.
QString copyTitle(ExportModel::Copy copy, const BibOptions& bib);
// The copy button's tooltip and symbol name.
QString copyTip(ExportModel::Copy copy, const BibOptions& bib);
QString copySymbol(ExportModel::Copy copy);

struct PanelCommands {
  std::function<void()> close, save, nextTab;
  std::function<void()> sendZotero, sendReadwise;
  std::function<void(const Source&)> linkCards;
  std::function<void(const std::string&)> showInZotero;
  std::function<void(ExportModel::Copy)> copy;
  std::function<std::vector<ExportModel::Tab>()> tabs;
  // Makes the Publish tab's view in the panel; none leaves the tab empty.
  std::function<QWidget*(QWidget* panel)> publishTab;
};

class ExportPanel : public QWidget {
 public:
  static constexpr int width = 620, height = 680;

  ExportPanel(ExportModel& model, platform::Clock& clock, const shell::Defaults& defaults,
              PanelCommands commands);
  ~ExportPanel() override;

  // Installs the key monitor on the application; `stopKeys` takes it away.
  void watchKeys();
  void stopKeys();
  bool watchingKeys() const { return watching_; }
  // Whether a text field of the panel has the keyboard.
  bool editing() const;

  // The places the view draws and takes clicks in, in the panel's coordinates.
  struct Hit {
    QRectF rect;
    std::function<void()> run;
    bool enabled = true;
    QString tip;
    QString text;
  };
  std::vector<Hit> hits() const;
  // What the Zotero or Readwise tab shows now, in order.
  std::vector<QString> texts() const;
  // The menu a click opened last, while it is up.
  QMenu* menu() const;
  QLineEdit* tagsField() const { return tags_; }
  QWidget* publishView() const { return publish_; }
  // The publishing model's stamp, shown over the export model's at the same place.
  void setPublishStamp(const std::optional<Stamp>& stamp, const std::string& announcement);
  const StampView* exportStampView() const { return stamp_; }
  const StampView* publishStampView() const { return publishStamp_; }
  // The take-out tab's preview well.
  QRectF well() const;
  // How far the card stands below its place now.
  double jolt() const;
  void setReduceMotion(bool reduce);
  // How far the Zotero or Readwise lists are scrolled, and how far they can be.
  double scrolled() const { return scroll_; }
  double scrollRoom() const;
  // Runs the key's effect; true when it was used.
  bool keyPressed(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void modelChanged(ExportModel::Field field);
  // The Zotero or Readwise tab as it stands now, unscrolled; none on the other tabs.
  std::optional<SendTab> sendTab() const;
  // Where a piece shows, the lists' pieces moved by the scroll; none when scrolled out of sight.
  std::optional<QRectF> shownAt(const Piece& piece, const SendTab& tab) const;
  void placeTags();
  // Centres `view` 196 points below the card's top, on top of the panel.
  void placeStamp(StampView* view);
  // A stamp with another id than `was` dips the card.
  void joltFor(const std::optional<Stamp>& was, const std::optional<Stamp>& now);

  ExportModel& model_;
  platform::Clock& clock_;
  const shell::Defaults& defaults_;
  PanelCommands commands_;
  StampView* stamp_;
  StampView* publishStamp_;
  QLineEdit* tags_;
  QWidget* publish_ = nullptr;
  SendCommands sends_;
  QPointer<QWidget> menu_;
  QRectF clicked_;
  std::optional<QPointF> pointer_;  // over the panel, for the buttons' hover looks
  double scroll_ = 0;
  bool watching_ = false;
  bool reduceMotion_;
  std::optional<double> joltStart_;  // on the clock
  QTimer joltFrames_;
  std::shared_ptr<ExportPanel*> self_;
};

}  // namespace exporting
