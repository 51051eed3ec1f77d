#include "app/shell/LayerRows.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>

#include "app/canvas/CanvasCommands.h"
#include "core/geometry/geometry.h"
#include "service/sheet_document.h"

namespace shell::layers {
namespace {

std::optional<core::Uuid> uuid(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto id = core::Uuid::parse(*text);
  if (!id) return std::nullopt;
  return *id;
}

std::string lower(const core::Uuid& id) {
  auto text = id.to_string();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool isPicked(const canvas::CanvasReading& model, const Item& item) {
  return item.isImage() ? model.selectedImages().count(item.index) > 0
                        : model.selectedStrokes().count(item.index) > 0;
}

bool isPlainInk(const sheets::Stroke& s) {
  return !s.text && !s.note && !s.area &&
         (s.tool == DrawingTool::pencil || s.tool == DrawingTool::gelPen ||
          s.tool == DrawingTool::highlighter);
}

const char* toolName(DrawingTool tool) {
  switch (tool) {
    case DrawingTool::pencil:
      return "Pencil";
    case DrawingTool::eraser:
      return "Eraser";
    case DrawingTool::gelPen:
      return "Gel pen";
    case DrawingTool::highlighter:
      return "Highlighter";
    case DrawingTool::lasso:
      return "Tweezers";
    case DrawingTool::stencil:
      return "Stencil";
    case DrawingTool::sticker:
      return "Sticker";
    case DrawingTool::pin:
      return "Pin";
  }
  return "Pencil";
}

// As a press picks: what joins or leaves the pick is repainted.
void pick(canvas::CanvasCommands& model, std::pair<std::set<size_t>, std::set<size_t>> things) {
  model.setSelection(std::move(things.first), std::move(things.second));
  model.display();
}

}  // namespace

std::vector<std::pair<LayerRow::Target, std::vector<Item>>> parts(canvas::CanvasCommands& model,
                                                                  const std::optional<core::Uuid>& within) {
  std::vector<std::pair<LayerRow::Target, std::vector<Item>>> found;
  model.fillMissingDepths();
  model.forgetStrokeBoxes();
  model.layoutPlayer();
  model.layoutLivePages();
  model.edits().commit();
  const auto& document = model.edits().document();
  if (!document) return found;
  auto level = document->layers(within ? std::optional(lower(*within)) : std::nullopt);
  if (!level) return found;
  for (const auto& part : *level) {
    std::vector<Item> members;
    for (const auto& m : part.members)
      if (auto id = uuid(m))
        if (auto item = model.itemFor(*id)) members.push_back(*item);
    if (auto group = uuid(part.group)) {
      found.emplace_back(LayerRow::Target::group(*group), std::move(members));
    } else if (auto thing = uuid(part.thing)) {
      if (auto item = model.itemFor(*thing))
        found.emplace_back(LayerRow::Target::item(*item), std::move(members));
    }
  }
  return found;
}

void appendRows(canvas::CanvasCommands& model, const std::optional<core::Uuid>& within, int depth,
                std::vector<LayerRow>& rows, const std::set<core::Uuid>& open) {
  for (const auto& [target, members] : parts(model, within)) {
    bool picked =
        std::all_of(members.begin(), members.end(), [&](const Item& m) { return isPicked(model, m); });
    if (const auto* item = std::get_if<Item>(&target.what)) {
      auto [name, symbol] = title(model, *item);
      rows.push_back({target, name, symbol, depth, within, picked, false});
      continue;
    }
    const auto& group = std::get<core::Uuid>(target.what);
    bool isOpen = open.count(group) > 0;
    rows.push_back({target, "Group of " + std::to_string(parts(model, group).size()), "square.on.square",
                    depth, within, picked, isOpen});
    if (isOpen) appendRows(model, group, depth + 1, rows, open);
  }
}

std::vector<LayerRow> rows(canvas::CanvasCommands& model, const std::set<core::Uuid>& open) {
  std::vector<LayerRow> all;
  appendRows(model, std::nullopt, 0, all, open);
  return all;
}

std::pair<std::string, std::string> title(const canvas::CanvasReading& model, const Item& item) {
  if (item.isImage()) {
    if (item.index >= model.images().size()) return {"Picture", "photo"};
    const auto& picture = model.images()[item.index];
    if (picture.link) {
      if (picture.title && !picture.title->empty()) return {"Link · " + *picture.title, "link"};
      QUrl url(QString::fromStdString(*picture.link));
      if (url.isValid() && !url.host().isEmpty()) return {"Link · " + url.host().toStdString(), "link"};
      return {"Link · " + *picture.link, "link"};
    }
    if (picture.file) {
      auto slash = picture.file->find_last_of('/');
      return {"File · " + (slash == std::string::npos ? *picture.file : picture.file->substr(slash + 1)),
              "doc"};
    }
    return {"Picture", "photo"};
  }
  if (item.index >= model.strokes().size()) return {"Pencil line", "scribble"};
  const auto& s = model.strokes()[item.index];
  std::string line = s.text ? shortLine(*s.text) : std::string();
  if (s.area) return {line.empty() ? "Area" : "Area · " + line, "rectangle.dashed"};
  if (s.note) return {line.empty() ? "Sticky note" : "Note · " + line, "note.text"};
  if (s.text) return {"Words · " + line, "textformat"};
  if (s.tool == DrawingTool::sticker) return {"Sticker", "face.smiling"};
  if (isPlainInk(s)) {
    std::vector<core::Spot> spots;
    for (const auto& p : s.points) spots.push_back({p.x, p.y});
    if (core::geometry::is_closed_loop(spots)) return {"Shape", "circle.dashed"};
  }
  return {std::string(toolName(s.tool)) + " line",
          s.tool == DrawingTool::highlighter ? "highlighter" : "scribble"};
}

std::string shortLine(std::string_view text) {
  std::string first;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      first = std::string(text.substr(start, end - start));
      break;
    }
    start = end + 1;
  }
  // Characters as the reader sees them, so an accent or a flag is never cut in two.
  QString line = QString::fromStdString(first);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
  int count = 0;
  qsizetype at = 0;
  while (graphemes.toNextBoundary() != -1) {
    if (++count == 24) at = graphemes.position();
    if (count > 24) return line.left(at).toStdString() + "…";
  }
  return first;
}

std::pair<std::set<size_t>, std::set<size_t>> thingsInGroup(const canvas::CanvasReading& model,
                                                            const core::Uuid& group) {
  auto holds = [&](std::optional<core::Uuid> g) {
    // A cycle in the parents must not walk for ever.
    for (size_t steps = 0; g && steps <= model.groupParents().size(); ++steps) {
      if (*g == group) return true;
      std::optional<core::Uuid> parent;
      for (const auto& [child, up] : model.groupParents())
        if (child == *g) parent = up;
      g = parent;
    }
    return false;
  };
  std::pair<std::set<size_t>, std::set<size_t>> found;
  for (size_t i = 0; i < model.strokes().size(); ++i)
    if (holds(model.strokes()[i].group)) found.first.insert(i);
  for (size_t i = 0; i < model.images().size(); ++i)
    if (holds(model.images()[i].group)) found.second.insert(i);
  return found;
}

void pickFromLayers(canvas::CanvasCommands& model, const LayerRow& row) {
  model.setScope(row.parent);
  if (const auto* item = std::get_if<Item>(&row.id.what)) {
    pick(model, item->indexSets());
  } else {
    pick(model, thingsInGroup(model, std::get<core::Uuid>(row.id.what)));
  }
}

void enterGroup(canvas::CanvasCommands& model, const core::Uuid& group) {
  model.setScope(group);
  pick(model, thingsInGroup(model, group));
}

uint32_t movePosition(const std::vector<LayerRow>& rows, const LayerRow& row, size_t offset) {
  uint32_t above = 0;
  for (size_t i = 0; i < rows.size() && i < offset; ++i)
    if (rows[i].parent == row.parent && rows[i].depth == row.depth && !(rows[i].id == row.id)) ++above;
  return above;
}

bool moveLayer(canvas::CanvasCommands& model, const LayerRow::Target& target,
               const std::optional<core::Uuid>& parent, uint32_t position) {
  core::edit::cases::MovePart move;
  if (const auto* group = std::get_if<core::Uuid>(&target.what)) {
    move.group = lower(*group);
  } else {
    move.thing = lower(model.thingID(std::get<Item>(target.what)));
  }
  if (parent) move.within = lower(*parent);
  move.to = position;
  auto picked = model.pickedIDs();
  auto applied = model.edits().apply(core::edit::Edit(move), false, false);
  if (!applied) return false;
  auto& sheet = applied->sheet;
  model.loadParts({std::move(sheet.strokes), std::move(sheet.images), std::move(sheet.groupParents),
                   std::move(sheet.pins), std::move(sheet.threads)});
  std::pair<std::set<size_t>, std::set<size_t>> again;
  for (const auto& id : picked)
    if (auto item = model.itemFor(id)) (item->isImage() ? again.second : again.first).insert(item->index);
  pick(model, std::move(again));
  model.redrawAll();
  return true;
}

}  // namespace shell::layers
