// What the panel's look is given of the zazez: the state its views draw, and the operations its
// clicks and menus ask for. The controller makes it (ZazezController::lookNeeds) for its one
// LookState, so the look need not know the controller.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/geometry/Geometry.h"
#include "app/sheets/Sheet.h"
#include "app/storedsettings/StoredSettings.h"

class QMenu;
class QObject;
namespace importing {
enum class Source;
}
namespace settings {
enum class Section : int;
}
namespace shell {
class Defaults;
class Panels;
}  // namespace shell

namespace look {

struct LookNeeds {
  QObject* owner = nullptr;  // the look goes with it
  shell::Defaults& defaults;
  // The panel windows; none before the start.
  std::function<shell::Panels*()> panels;
  std::function<const shell::StoredSettings&()> settings;
  std::function<shell::PanelPlace()> place;
  // How far the zazez is open, 0…1, and whether it is open.
  std::function<double()> openness;
  std::function<bool()> isOpen;
  std::function<std::optional<shell::DrawingTool>()> tool;
  std::function<bool()> attaching;
  std::function<bool()> handOut;
  std::function<bool()> showingSheets;
  std::function<bool()> cheatSheetShown;
  // Whether anything on the canvas is picked up; whether, of it, exactly one is a link, a file or
  // a card; whether a viewer is open on the sheet.
  std::function<bool()> hasSelection;
  std::function<bool()> oneCardPicked;
  std::function<bool()> viewerOpen;
  // The hint line's text, the state tag and the resting label shown when it has none, and the
  // title of the hint's action.
  std::function<const std::optional<std::string>&()> hint;
  std::function<const std::optional<std::string>&()> stateTag;
  std::function<const std::optional<std::string>&()> restingLabel;
  std::function<std::optional<std::string>()> hintActionTitle;
  // The open key's phrase for the help, when it has one.
  std::function<std::optional<std::string>()> openKeyHint;
  std::function<sheets::Uuid()> sheetOnScreen;

  // Any state a view draws changed.
  std::function<void()> changed;
  std::function<void(std::optional<std::string> text, std::optional<std::string> actionTitle,
                     std::function<void()> action)>
      showHint;
  std::function<void(std::optional<shell::DrawingTool>)> pickTool;
  std::function<void(const Colour&)> pickPen;
  std::function<void()> addNote;
  std::function<void()> attach;
  std::function<void(const Colour&)> takeNoteColour;
  // The keychain's drag, with the pointer on the y-up screen, its end and a tap.
  std::function<void(shell::Point)> zipDragged;
  std::function<void()> zipReleased;
  std::function<void()> zipTapped;
  // A slide that a zip drag under way does not hold back.
  std::function<void(double target)> slideFromMenu;
  std::function<void(importing::Source)> showImport;
  // The canvas's New Sheet: the open one saved, a blank one shown.
  std::function<void()> newSheet;
  std::function<void()> openSheets;
  std::function<void(bool remember)> closeSheets;
  std::function<void()> clearSheet;
  std::function<void()> toggleLock;
  std::function<void(const sheets::Uuid&)> deleteSheet;
  std::function<void()> saveSheet;
  // The pad's items, into a menu.
  std::function<void(QMenu&)> addPadMenu;
  std::function<void(const core::Uuid&)> openWorkspace;
  std::function<void()> addWorkspace;
  std::function<void(std::optional<settings::Section>)> openSettings;
  std::function<void(shell::ZazezTheme)> changeTheme;
  std::function<void(Fabric)> changeFabric;
  std::function<void(CharmKind)> changeCharm;
  // Ends the application the way the delegate quits; unset, Qt's quit.
  const std::function<void()>& onQuit;
};

}  // namespace look
