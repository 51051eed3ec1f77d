// The import panel as the controller runs it: the one import model, the floating panel and its
// keys, and what taking a result means: a Zotero item as its card (with its PDF when there is
// one), a vault note, a sheet, one highlight or a source's highlights as a group, or the result
// opened where it lives. Also the Zotero look-up of a citation dropped on the panel.
#pragma once

#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>
#include <string>

#include "app/importing/ImportModel.h"

namespace shell {
class ZazezController;
}

namespace importing {

class ImportView;

class ImportPanel : public QObject {
 public:
  // `host` stands in for the real places in tests; without one the controller's clients serve.
  explicit ImportPanel(shell::ZazezController& zazez, std::optional<ImportHost> host = std::nullopt);
  ~ImportPanel() override;

  ImportModel& model() { return *model_; }
  ImportView* view() const { return view_; }
  bool showing() const { return showing_; }

  // Shows the panel for `source`, or, when it shows, switches to that source.
  void show(std::optional<Source> source);
  void close();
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

  shell::ZazezController& zazez_;
  std::unique_ptr<ImportModel> model_;
  ImportView* view_ = nullptr;
  bool showing_ = false;
  bool filtering_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace importing
