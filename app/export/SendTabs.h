// The export panel's Zotero and Readwise tabs: the sources in their three sections with tick
// boxes, kind menus and link states, the collection chooser and the send button; the quotes with
// their ticks and the count already in Readwise. Each tab is laid out as pieces the panel draws
// and clicks, all read from the export model.
#pragma once

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/export/ExportModel.h"

class QMenu;
class QPainter;
class QPaintDevice;

namespace exporting {

struct SendCommands {
  std::function<void()> sendZotero, sendReadwise;
  std::function<void(const Source&)> linkCards;
  std::function<void(const std::string&)> showInZotero;
  // Shows a menu the panel then owns, under what was clicked.
  std::function<void(QMenu*)> popUp;
};

// Something the tab draws, and what a click on it does.
struct Piece {
  QRectF rect;
  std::function<void(QPainter&, const QRectF&)> paint;
  std::function<void()> run;
  bool enabled = true;
  // It lies in the lists and moves as they scroll.
  bool scrolls = false;
  QString tip;
  // What it says, for assistive technology and tests.
  QString text;
  // Drawn in place of `paint` while the pointer is over it, when given.
  std::function<void(QPainter&, const QRectF&)> hovered;
};

struct SendTab {
  std::vector<Piece> pieces;
  QRectF list;                 // where the lists show; empty when there are none
  double height = 0;           // of everything in the lists
  std::optional<QRectF> tags;  // where the tags field stands
};

// The tabs between `top` and the hint line, across the card at `left` with `width`.
SendTab zoteroTab(ExportModel& model, const SendCommands& commands, const QPaintDevice* device, double left,
                  double width, double top, double bottom);
SendTab readwiseTab(ExportModel& model, const SendCommands& commands, const QPaintDevice* device, double left,
                    double width, double top, double bottom);

// The collection's entry in the chooser: four spaces a level, at most ten levels deep.
QString collectionEntry(const ZoteroTarget& target);
// The name of the chosen collection; none when nothing offered is chosen.
std::optional<std::string> chosenCollection(const ExportModel& model);
// The menu of item types for a source: its guessed types, then every type of the schema.
QMenu* kindMenu(ExportModel& model, const Source& source);
// Stores a type picked for a source; the first guessed type takes the source's entry away.
void pickKind(ExportModel& model, const Source& source, const std::string& type);
QMenu* collectionMenu(ExportModel& model);

}  // namespace exporting
