// The import panel as the controller runs it: the one import model, the floating panel and its
// keys, and what taking a result means: a Zotero item as its card (with its PDF when there is
// one), a vault note, a sheet, one highlight or a source's highlights as a group, or the result
// opened where it lives. Also the Zotero look-up of a citation dropped on the panel.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/geometry/Geometry.h"
#include "app/importing/ImportModel.h"
#include "app/storedsettings/StoredSettings.h"

namespace shell {
class Defaults;
class Panels;
}  // namespace shell
namespace platform {
class Clock;
}
namespace canvas {
class CanvasEditing;
}
namespace sheets {
struct SheetImage;
}

namespace importing {

class ImportView;

// What the panel is given of the zazez; the controller's part for the outside services makes it.
struct ImportNeeds {
  QObject* owner = nullptr;  // the panel goes with it
  shell::Defaults& defaults;
  platform::Clock& clock;
  std::function<shell::Panels*()> panels;
  // The panel's screen as it shows, y up.
  std::function<shell::Rect()> visibleFrame;
  std::function<core::Uuid()> sheetOnScreen;
  std::function<canvas::CanvasEditing&()> canvas;
  // The panel slides out when shut.
  std::function<void()> slideOut;
  std::function<std::optional<shell::DrawingTool>()> tool;
  std::function<void(std::optional<shell::DrawingTool>)> pickTool;
  // The keyboard to the panel's canvas while a tool is in hand, else back where it was.
  std::function<void()> keyboardBack;
  std::function<void()> closeSearch;
  // Before a chooser comes up: the tool in hand put away; answers it, to be given back after.
  std::function<std::optional<shell::DrawingTool>()> stepAsideForChooser;
  std::function<void(std::optional<shell::DrawingTool>)> backFromChooser;
  std::function<void(const std::string&)> hint;
  std::function<void(const std::string&)> celebrate;
  std::function<void(const std::string& key)> showInZotero;
  std::function<void(const std::string& link)> openLink;
  // Tells when a source just added is already on a sheet.
  std::function<void(const std::vector<sheets::SheetImage>&)> checkAddedSources;
  // The Readwise key is read once, so the sources offered know of it.
  std::function<void()> readReadwiseKey;
  // A vault of the list by its id, and its folder.
  std::function<std::optional<vaults::Vault>(const core::Uuid&)> vaultByID;
  std::function<std::optional<std::string>(const vaults::Vault&)> vaultFolder;
  // The sheet's own Ctrl+K and Ctrl+E: searching every sheet and exporting this one.
  std::function<void()> search, exportSheet;
};

class ImportPanel : public QObject {
 public:
  explicit ImportPanel(ImportNeeds needs, ImportHost host);
  ~ImportPanel() override;

  ImportModel& model() { return *model_; }
  ImportView* view() const { return view_; }
  bool showing() const { return showing_; }

  // Shows the panel for `source`, or, when it shows, switches to that source.
  void show(std::optional<Source> source);
  // Hides the panel, handing the keyboard back unless another window took it (`handBack` false).
  void close(bool handBack = true);
  void toggle();
  // One key-down of the panel as mac key code and flags; true when it was used.
  bool key(int keyCode, long long flags);
  void take(const Item& item);
  void openItem(const Item& item);

  void putZoteroItem(const zotero::Item& item, std::optional<QPointF> at);
  // A copy in the sheet folder of a PDF in Zotero's data folder; asks for that folder once.
  std::optional<std::string> keepZoteroStorageFile(const std::string& pdf);
  void putObsidianNote(const core::Uuid& vault, const std::string& path);
  void openObsidianNote(const std::string& address);
  // The items a citation dragged from Zotero names, put on the sheet from `at` (sheet points).
  void findDroppedCitation(const std::string& text, std::optional<int> count, QPointF at);

  // The links the panel opens outside; the desktop's when unset.
  std::function<void(const std::string&)> openOutside;
  // Whether Obsidian opens its links; asks the desktop when unset.
  std::function<bool()> obsidianInstalled;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void start();
  void panelOut();

  ImportNeeds needs_;
  std::unique_ptr<ImportModel> model_;
  ImportView* view_ = nullptr;
  QPointer<QWidget> window_;  // the panel's window, once started
  bool showing_ = false;
  bool filtering_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace importing
