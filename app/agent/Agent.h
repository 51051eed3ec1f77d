// The one object through which AI agents and the desktop's scripted actions act on the user's
// workspaces and the sheet on screen. It holds nothing but a weak link to the panel controller;
// every failure is the text the agent or the user is to read. Main thread only.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/shell/AgentOperations.h"

namespace canvas {
class CanvasModel;
}
namespace shell {
class ZazezController;
}

namespace agent {

namespace json = core::json;

class Agent : public shell::AgentOperations {
 public:
  void bind(shell::ZazezController* zazez) { zazez_ = zazez; }

  Answer<shell::ZazezController*> controller() override;
  // The sheet on screen for none or the empty text, else the one sheet whose id starts with `ref`.
  Answer<sheets::Sheet> findSheet(const std::optional<std::string>& ref, shell::ZazezController& zazez);

  Answer<json::Value> listWorkspaces();
  Answer<json::Value> openWorkspace(const std::string& text);
  Answer<std::vector<json::Value>> listSheets(const std::optional<std::string>& query,
                                              int64_t limit) override;
  struct Reading {
    json::Object reply;
    std::optional<std::string> markdown;  // with `full`
    std::optional<QByteArray> picture;    // PNG; none for a sheet with nothing to draw
  };
  Answer<Reading> read(const std::optional<std::string>& ref, bool full);
  Answer<std::optional<std::string>> readSheet(const std::optional<std::string>& sheet, bool full) override;
  Answer<json::Value> openSheet(const std::string& ref) override;
  Answer<json::Value> newSheet() override;
  Answer<json::Value> deleteSheet(const std::string& ref);
  // One step of the sheet on screen's history, as the canvas's own keys take it; then saved.
  Answer<json::Value> undo();
  Answer<json::Value> redo();

  // Adding things comes with the editing tools; until then it fails once the controller is there.
  Answer<json::Value> add(const std::optional<std::string>& sheet, const json::Object& arguments) override;
  // The failure of a tool whose operation is not here yet.
  Answer<json::Value> notYet();

 private:
  Answer<json::Value> step(bool back);
  QPointer<shell::ZazezController> zazez_;
};

// --- the pieces of replies -----------------------------------------------------------------------

// {"x", "y" (the middle), "w", "h"}, each rounded half away from zero.
json::Object box(double x, double y, double w, double h);
inline json::Object box(const QRectF& r) { return box(r.x(), r.y(), r.width(), r.height()); }
// "#RRGGBB" of components from 0 to 1.
std::string hexColor(double r, double g, double b);
// Each id's lower-case text cut to the shortest length, at least 8, no other id shares.
std::map<sheets::Uuid, std::string> shortIds(const std::vector<sheets::Uuid>& ids);
// The first line of `words` with anything but spaces on it, cut to 80 characters.
std::string firstWords(const std::string& words);
// Every words text of the sheet, one per line: strokes' texts, then cards' texts or titles.
std::string allWords(const sheets::Sheet& sheet);
// The zoom, the part of the sheet on screen and, when anything is on it, the box of everything
// and whether all of it shows.
json::Object viewReply(const canvas::CanvasModel& model);
// The sheet as list_sheets and read_sheet give it.
json::Object sheetSummary(const sheets::Sheet& sheet, shell::ZazezController& zazez,
                          const std::string& words);

}  // namespace agent
