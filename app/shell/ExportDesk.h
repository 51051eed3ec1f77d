// ExportDesk: the export panel over the sheet on the canvas, copying and saving the sheet, the one
// save dialog every export to a file goes through, and the sends to Zotero and Readwise. The
// controller owns it and calls in; it holds the panel, its model and the dialog under way.
//
// What it needs from the controller: the sheet on the canvas, its title and what is picked; the
// hint line; the tool in hand, put away while the dialog is up and taken back after; the panel's
// screen; the publishing client and the outside services.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/export/ExportModel.h"
#include "app/export/SaveFolder.h"

class QFileDialog;
namespace exporting {
class ExportPanel;
}

namespace shell {

class ZazezController;

class ExportDesk : public QObject {
 public:
  explicit ExportDesk(ZazezController& zazez);
  ~ExportDesk() override;

  bool showing() const { return showing_; }
  // Made as the panel first opens; none before.
  exporting::ExportModel* model() const { return model_.get(); }
  exporting::ExportPanel* panel() const { return panel_; }
  // The save dialog under way; none when no save is asked.
  QFileDialog* savePanel() const { return savePanel_; }
  // Shows a saved file's folder; look::revealInFolder when unset.
  void setRevealSaved(std::function<void(const std::string&)> reveal) { revealSaved_ = std::move(reveal); }

  // Shows the panel for the sheet on the canvas; while it is up only the model is refreshed.
  void open(std::optional<exporting::ExportModel::Tab> tab);
  void close();
  void toggle();
  void toFile();
  // The panel stays open; a picture or PDF that can't be made leaves the clipboard untouched.
  void copy(exporting::ExportModel::Copy kind);

  struct FileType {
    std::string filter, suffix;  // "PNG picture (*.png)", "png"
  };
  // A non-modal file dialog over the panel, titled by the type and with `message` inside, starting
  // where the last save went (SaveFolder); `write` answers false when it failed.
  void saveWithPanel(const std::string& name, const std::optional<FileType>& type, const std::string& message,
                     std::function<void(const std::string&)> done,
                     std::function<bool(const std::string&)> write);
  void savePanelEnded(bool accepted, const std::string& path);

  // The chosen sources saved into Zotero, then each source's cards linked to the item found.
  void sendToZotero();
  void linkSourceToZotero(const exporting::Source& source);
  void linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item);
  // The chosen quotes sent to Readwise one at a time, waiting when it asks to slow down.
  void sendToReadwise();

 private:
  ZazezController& zazez_;
  bool showing_ = false;
  std::unique_ptr<exporting::ExportServices> services_;  // the clients' stand-ins until set
  std::unique_ptr<exporting::ExportModel> model_;
  exporting::ExportPanel* panel_ = nullptr;
  QFileDialog* savePanel_ = nullptr;
  exporting::SaveFolder saveFolder_;  // where the dialogs start
  struct PendingSave {
    std::function<void(const std::string&)> done;
    std::function<bool(const std::string&)> write;
    std::optional<DrawingTool> toolBefore;
  };
  std::optional<PendingSave> pendingSave_;
  std::function<void(const std::string&)> revealSaved_;
};

}  // namespace shell
