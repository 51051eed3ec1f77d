// The export panel's window: the paper card with its header, tab strip, the take-out tab's
// formats, copy and save buttons, the footer hints and the copy stamp. It reads the export model
// and hands every command to its owner; the panel's keys are told by `keyEffect`.
#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/export/ExportModel.h"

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
// The copy button's title; BibTeX's follows the model's dialect.
QString copyTitle(ExportModel::Copy copy, const BibOptions& bib);

struct PanelCommands {
  std::function<void()> close, save, nextTab;
  std::function<void()> sendZotero, sendReadwise;
  std::function<void(ExportModel::Copy)> copy;
  std::function<std::vector<ExportModel::Tab>()> tabs;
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
  };
  std::vector<Hit> hits() const;
  // Runs the key's effect; true when it was used.
  bool keyPressed(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void modelChanged(ExportModel::Field field);

  ExportModel& model_;
  const shell::Defaults& defaults_;
  PanelCommands commands_;
  StampView* stamp_;
  bool watching_ = false;
  std::shared_ptr<ExportPanel*> self_;
};

}  // namespace exporting
