// The layers list: its rows from the sheet's group tree, the picks and moves made from rows, the
// controller keeping the rows and the panel's drawing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasView.h"
#include "app/shell/LayerRows.h"
#include "app/shell/LayersPanel.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace layers_panel_test {

using sheets::LayerRow;
using sheets::Stroke;
using shell::DrawingTool;

Stroke ink(DrawingTool tool, std::vector<shell::Point> points,
           std::optional<core::Uuid> group = std::nullopt) {
  Stroke s;
  s.tool = tool;
  s.color = {0, 0, 0, 1};
  s.points = std::move(points);
  s.key = core::Uuid::random();
  s.group = group;
  return s;
}

std::vector<shell::Point> loop() {
  std::vector<shell::Point> points;
  for (int i = 0; i <= 24; ++i)
    points.push_back({200 + 50 * std::cos(i * M_PI / 12), 200 + 50 * std::sin(i * M_PI / 12)});
  return points;
}

class LayersPanel : public ShellFixture {
 protected:
  void SetUp() override {
    make();
    sheets::SheetEdits::Contents parts;
    // A group holding two sub-groups and three loose lines.
    parts.strokes = {ink(DrawingTool::pencil, {{0, 0}, {10, 10}}, sub1),
                     ink(DrawingTool::pencil, {{0, 20}, {10, 30}}, sub2),
                     ink(DrawingTool::pencil, {{20, 0}, {30, 10}}, outer),
                     ink(DrawingTool::pencil, {{40, 0}, {50, 10}}, outer),
                     ink(DrawingTool::pencil, {{60, 0}, {70, 10}}, outer)};
    parts.groupParents = {{sub1, outer}, {sub2, outer}};
    Stroke words = ink(DrawingTool::gelPen, {{300, 300}});
    words.text = "\n\nabcdefghijklmnopqrstuvwxyz1234\nsecond";
    Stroke blank = ink(DrawingTool::gelPen, {{400, 300}});
    blank.note = sheets::StickyNote{{1, 1, 0.6, 1}, {200, 190}, std::nullopt};
    blank.text = "";
    Stroke note = blank;
    note.key = core::Uuid::random();
    note.text = "Call Ann\nabout it";
    parts.strokes.insert(parts.strokes.end(), {words, blank, note, ink(DrawingTool::pencil, loop()),
                                               ink(DrawingTool::pencil, {{0, 500}, {90, 520}}),
                                               ink(DrawingTool::highlighter, {{0, 600}, {90, 620}})});
    zazez->canvas().model.showParts(std::move(parts));
  }
  std::vector<LayerRow> rows(std::set<core::Uuid> open = {}) {
    return shell::layers::rows(zazez->canvas().model, open);
  }
  const LayerRow* find(const std::vector<LayerRow>& all, const std::string& title) {
    for (const auto& r : all)
      if (r.title == title) return &r;
    return nullptr;
  }
  core::Uuid outer = core::Uuid::random(), sub1 = core::Uuid::random(), sub2 = core::Uuid::random();
};

TEST_F(LayersPanel, RowsNameEachThing) {
  auto top = rows();
  const std::pair<const char*, const char*> expected[] = {
      {"Group of 5", "square.on.square"},  {"Words · abcdefghijklmnopqrstuvwx…", "textformat"},
      {"Sticky note", "note.text"},        {"Note · Call Ann", "note.text"},
      {"Shape", "circle.dashed"},          {"Pencil line", "scribble"},
      {"Highlighter line", "highlighter"},
  };
  EXPECT_EQ(top.size(), std::size(expected));
  for (auto [title, symbol] : expected) {
    const auto* row = find(top, title);
    ASSERT_TRUE(row) << title;
    EXPECT_EQ(row->symbol, symbol);
    EXPECT_EQ(row->depth, 0);
    EXPECT_FALSE(row->parent);
    EXPECT_FALSE(row->picked);
  }
  // Opened, the group's five parts follow it one level down, nested groups closed.
  auto opened = rows({outer});
  auto at =
      std::find_if(opened.begin(), opened.end(), [](const LayerRow& r) { return r.title == "Group of 5"; });
  ASSERT_NE(at, opened.end());
  EXPECT_TRUE(at->isOpen);
  ASSERT_GE(opened.end() - at, 6);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(at[i].depth, 1);
    EXPECT_EQ(at[i].parent, outer);
  }
  EXPECT_EQ(std::count_if(at + 1, at + 6, [](const LayerRow& r) { return r.title == "Group of 1"; }), 2);
}

TEST_F(LayersPanel, ShortLinesCountCharactersNotBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"exactly twenty-four char", "exactly twenty-four char"},
      {"exactly twenty-four chars", "exactly twenty-four char…"},
      {"ééééééééééééééééééééééééé", "éééééééééééééééééééééééé…"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(shell::layers::shortLine(text), line) << text;
}

TEST_F(LayersPanel, TapsPickAndSetTheScope) {
  open();
  zazez->setTool(DrawingTool::pencil);
  zazez->layers().setOpenGroups({outer});
  zazez->refreshLayerRows();
  auto& model = zazez->canvas().model;
  auto group = *find(zazez->layerRows(), "Group of 5");
  sounds.clear();
  events.clear();
  zazez->layers().pickRow(group);
  EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
  // The tweezers are taken up as by hand: the tap, their hint and the event, then the row's tick.
  EXPECT_EQ(sounds, (std::vector<std::string>{"tap@1.0", "tick@0.5"}));
  EXPECT_EQ(events, std::vector<std::string>{"tool_picked tool=lasso"});
  EXPECT_EQ(zazez->hintLine().text().value_or(""),
            "Tweezers · V · loop around ink or pictures to pick them up · double-click words to edit");
  EXPECT_EQ(model.scope(), std::nullopt);
  EXPECT_EQ(model.selectedStrokes(), (canvas::IndexSet{0, 1, 2, 3, 4})) << "nested members included";
  EXPECT_TRUE(find(zazez->layerRows(), "Group of 5")->picked);

  // A thing inside the open group: picked alone, scoped to its group.
  auto inside = std::find_if(zazez->layerRows().begin(), zazez->layerRows().end(),
                             [](const LayerRow& r) { return r.title == "Pencil line" && r.depth == 1; });
  ASSERT_NE(inside, zazez->layerRows().end());
  zazez->layers().pickRow(*inside);
  EXPECT_EQ(model.scope(), outer);
  EXPECT_EQ(model.selectedStrokes().size(), 1u);

  // A double tap enters a group, taking up the tweezers the same way.
  zazez->setTool(DrawingTool::pencil);
  events.clear();
  zazez->pickLayerGroup(sub1);
  EXPECT_EQ(zazez->state().tool(), DrawingTool::lasso);
  EXPECT_EQ(events, std::vector<std::string>{"tool_picked tool=lasso"});
  EXPECT_EQ(model.scope(), sub1);
  EXPECT_EQ(model.selectedStrokes(), canvas::IndexSet{0});
  EXPECT_TRUE(zazez->layers().openGroups().count(sub1));
}

TEST(LayerMoves, PositionCountsSiblingsAboveTheDrop) {
  auto g = core::Uuid::random();
  auto row = [&](size_t i, int depth, std::optional<core::Uuid> parent) {
    return LayerRow{
        LayerRow::Target::item(sheets::Layers::Item::stroke(i)), "", "", depth, parent, false, false};
  };
  std::vector<LayerRow> list{row(0, 0, {}), row(1, 0, {}),
                             row(2, 0, {}), LayerRow{LayerRow::Target::group(g), "", "", 0, {}, false, true},
                             row(3, 1, g),  row(4, 1, g),
                             row(5, 1, g),  row(6, 1, g)};
  struct Case {
    size_t moved, offset;
    uint32_t position;
  };
  const Case cases[] = {
      {2, 0, 0},  // third to the top
      {0, 1, 0},  // just below itself stays
      {0, 3, 2},  // below the third, over itself
      {6, 4, 0},  // third of four in the group, to the group's top
      {4, 0, 0},  // above the group's rows counts nothing
      {4, 8, 3},  // to the end of the group
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::layers::movePosition(list, list[c.moved], c.offset), c.position)
        << c.moved << "→" << c.offset;
}

TEST_F(LayersPanel, MovingARowReordersTheSheet) {
  zazez->refreshLayerRows();
  auto before = zazez->layerRows();
  auto third = before[2];
  zazez->moveLayerRow(third, 0);
  ASSERT_EQ(zazez->layerRows().size(), before.size());
  EXPECT_EQ(zazez->layerRows()[0].title, third.title);
  EXPECT_EQ(zazez->layerRows()[1].title, before[0].title);
  EXPECT_TRUE(zazez->canvas().model.isDirty());
}

TEST_F(LayersPanel, ShowingStoresAndIdleRefreshesChangeNothing) {
  zazez->toggleLayers();
  EXPECT_FALSE(zazez->showingLayers()) << "the panel is shut";
  EXPECT_FALSE(defaults->has("layersOpen"));

  zazez->start();
  open();
  zazez->side().setShowingPads(true);
  int changes = 0;
  QObject::connect(zazez.get(), &shell::ZazezController::changed, [&] { ++changes; });
  zazez->toggleLayers();
  EXPECT_TRUE(zazez->showingLayers());
  EXPECT_FALSE(zazez->side().showingPads());
  EXPECT_EQ(defaults->boolean("layersOpen"), true);
  EXPECT_EQ(events.back(), "layers_shown");
  EXPECT_EQ(zazez->layerRows().size(), 7u);
  clock.advance(3);  // the opening's hint goes
  changes = 0;
  clock.advance(1);  // four idle ticks
  EXPECT_EQ(changes, 0);

  // Closing hides it without forgetting; opening brings it back; the toggle forgets.
  zazez->slide(0);
  clock.advance(2);
  EXPECT_FALSE(zazez->showingLayers());
  EXPECT_EQ(defaults->boolean("layersOpen"), true);
  open();
  EXPECT_TRUE(zazez->showingLayers());
  zazez->toggleLayers();
  EXPECT_EQ(defaults->boolean("layersOpen"), false);
}

// The widest and tallest run of ink in `box` of the panel.
QSize inkExtent(const QImage& drawn, const QRect& box) {
  QRect ink;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (qAlpha(drawn.pixel(x, y)) > 128 && qGray(drawn.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  return ink.size();
}

// Each row shows its symbol and each group row its chevron, drawn by the application whatever icon
// theme the desktop has: lines across the symbol's square, not a dot holding its place.
TEST_F(LayersPanel, RowsShowTheirSymbolsWithoutAnIconTheme) {
  zazez->layers().setOpenGroups({outer});
  zazez->refreshLayerRows();
  const auto& rows = zazez->layerRows();
  QImage drawn(int(shell::kLayersWidth), int(shell::kLayersHeight), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::white);
  {
    QPainter p(&drawn);
    shell::drawLayersPanel(rows, p);
  }
  for (size_t i = 0; i < rows.size() && i < 11; ++i) {
    SCOPED_TRACE(rows[i].title);
    // As the panel lays a row out: 26 points apart under the header, indented by depth.
    int mid = int(16 + 30 + 8 + double(i) * 28 + 13), x = 20 + 6 + rows[i].depth * 14;
    QSize symbol = inkExtent(drawn, QRect(x + 18, mid - 8, 16, 16));
    EXPECT_GE(std::max(symbol.width(), symbol.height()), 9) << rows[i].symbol;
    if (std::holds_alternative<core::Uuid>(rows[i].id.what)) {
      QSize chevron = inkExtent(drawn, QRect(x, mid - 6, 12, 12));
      EXPECT_GE(std::max(chevron.width(), chevron.height()), 7);
    }
  }
}

// More rows than the card holds scroll under its header: the wheel brings the last one into the
// list, drawn and taken by a tap there, and a tap on the header reaches no row scrolled under it.
TEST_F(LayersPanel, RowsBeyondTheCardScrollIntoReach) {
  sheets::SheetEdits::Contents parts;
  for (int i = 0; i < 20; ++i)
    parts.strokes.push_back(ink(DrawingTool::pencil, {{0, 40.0 * i}, {90, 40.0 * i + 9}}));
  zazez->canvas().model.showParts(std::move(parts));
  zazez->refreshLayerRows();
  const auto& rows = zazez->layerRows();
  ASSERT_EQ(rows.size(), 20u);
  auto& desk = zazez->layers();
  auto unscrolled = shell::layerHitAt(rows, {60, 355});
  ASSERT_TRUE(unscrolled);
  EXPECT_EQ(unscrolled->row, 10u) << "the list's last place shows the eleventh row";
  desk.scrollBy(-50);
  EXPECT_EQ(desk.scroll(), 0);
  desk.scrollBy(10'000);
  // 20 rows of 28 points in a list of 310.
  EXPECT_EQ(desk.scroll(), 20 * 28 - 310);
  auto last = shell::layerHitAt(rows, {60, 355}, desk.scroll());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->row, 19u);
  EXPECT_FALSE(shell::layerHitAt(rows, {60, 40}, desk.scroll()));
  QImage drawn(int(shell::kLayersWidth), int(shell::kLayersHeight), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::white);
  {
    QPainter p(&drawn);
    shell::drawLayersPanel(rows, p, desk.scroll());
  }
  QSize symbol = inkExtent(drawn, QRect(20 + 6 + 18, 54 + 19 * 28 + 13 - int(desk.scroll()) - 8, 16, 16));
  EXPECT_GE(std::max(symbol.width(), symbol.height()), 9);
  // Fewer rows take the scroll back within them.
  sheets::SheetEdits::Contents few;
  few.strokes.push_back(ink(DrawingTool::pencil, {{0, 0}, {9, 9}}));
  zazez->canvas().model.showParts(std::move(few));
  zazez->refreshLayerRows();
  EXPECT_EQ(desk.scroll(), 0);
}

TEST_F(LayersPanel, PanelMatchesItsGoldens) {
  zazez->layers().setOpenGroups({outer});
  zazez->refreshLayerRows();
  zazez->layers().pickRow(*find(zazez->layerRows(), "Group of 5"));
  const std::pair<const char*, std::vector<LayerRow>> cases[] = {{"rows", zazez->layerRows()}, {"empty", {}}};
  const char* update = std::getenv("VOVA_UPDATE_GOLDENS");
  for (const auto& [name, shown] : cases) {
    QImage drawn(int(shell::kLayersWidth), int(shell::kLayersHeight), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
      QPainter p(&drawn);
      shell::drawLayersPanel(shown, p);
    }
    QString path = QStringLiteral(VOVA_SOURCE_DIR "/app/tests/goldens/layers/%1.png").arg(name);
    if (update) {
      QDir().mkpath(QFileInfo(path).path());
      drawn.save(path);
      continue;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    golden = golden.convertToFormat(drawn.format());
    double off = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        QColor a = drawn.pixelColor(x, y), b = golden.pixelColor(x, y);
        off += std::abs(a.alphaF() - b.alphaF()) + std::abs(a.redF() - b.redF());
      }
    EXPECT_LT(off / (drawn.width() * drawn.height()), 0.015) << name;
  }
}

// A pick from a row repaints what it lets go of and what it picks, as a press on the sheet does:
// the line picked before is drawn again, and the new pick leaves the painted sheet.
TEST_F(LayersPanel, APickFromARowRepaintsWhatItLetsGoOf) {
  open();
  auto& model = zazez->canvas().model;
  model.setBounds({800, 800});
  model.setScale(1);
  model.placeZoom(1);
  model.placeOffset({0, 0});
  model.setSelection({9}, {});  // the pencil line from (0, 500) to (90, 520)
  QImage shown(800, 800, QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  {
    QPainter painter(&shown);
    canvas::drawCanvas(model, painter, QRectF(0, 0, 800, 800));
  }
  ASSERT_TRUE(model.renderCache().cache);
  QPoint onPencil(45, 800 - 510), onHighlighter(45, 800 - 610);  // y up in the sheet
  ASSERT_EQ(qAlpha(model.renderCache().cache->pixel(onPencil)), 0) << "picked, so drawn live";
  zazez->refreshLayerRows();
  auto row = find(zazez->layerRows(), "Highlighter line");
  ASSERT_TRUE(row);
  zazez->layers().pickRow(*row);
  EXPECT_EQ(model.selectedStrokes(), canvas::IndexSet{10});
  EXPECT_GT(qAlpha(model.renderCache().cache->pixel(onPencil)), 0) << "put down, so painted again";
  EXPECT_EQ(qAlpha(model.renderCache().cache->pixel(onHighlighter)), 0) << "picked, so drawn live";
}

}  // namespace layers_panel_test
}  // namespace shelltest
