// SearchDesk: the search panel and the archive panel, each made on first use as the controller's
// child, and going where a chosen result lives. The controller owns it and calls in.
//
// What it needs from the controller: what the panels are given of it (panelNeeds) and its
// `changed`, the sheet on screen and the store's folder for it, the zazez folder and the bin,
// opening a workspace and a sheet, closing the sheets list, the tweezers in the open panel, the
// keyboard given back or kept, and the pointer's place where a test set it.
#pragma once

#include <optional>
#include <string>

#include "core/uuid.h"

namespace platform {
class Trash;
}
namespace search {
struct Entry;
class SearchPanel;
}  // namespace search
namespace archive {
class ArchivePanel;
}

namespace shell {

class ZazezController;

class SearchDesk {
 public:
  SearchDesk(ZazezController& zazez, platform::Trash& trash);

  // Makes the search panel and wires it; run by start, else by the first showing.
  void start();
  void show();
  void close();
  void toggle();
  bool showing() const;
  // True when the search panel took the key.
  bool key(int keyCode, long long flags);
  search::SearchPanel* panel() const { return searchPanel_; }
  // Closes search and goes to the result: its workspace and sheet, the thing picked; an archived
  // item opens in the archive.
  void openResult(const search::Entry& entry);
  // The tweezers in the open panel, and the thing, if any, shown picked.
  void showThing(const std::optional<core::Uuid>& thing);

  archive::ArchivePanel& archivePanel();
  bool showingArchive() const;

  // The search panel goes before the controller's other members: its application-wide key filter
  // calls back into them while other windows close.
  void closeDown();

 private:
  ZazezController& zazez_;
  platform::Trash& trash_;
  search::SearchPanel* searchPanel_ = nullptr;     // a child of the controller
  archive::ArchivePanel* archivePanel_ = nullptr;  // a child of the controller, made on first use
};

}  // namespace shell
