#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <cmath>
#include <functional>

#include "app/canvas/CanvasView.h"
#include "app/look/Pads.h"
#include "app/look/ViewControls.h"
#include "app/lookvalues/Look.h"
#include "app/panels/Panels.h"
#include "app/shell/EdgeViews.h"
#include "app/tests/shell_fixture.h"

namespace view_controls_test {

using shell::Panel;
using shell::Point;
using shell::Rect;
using shell::ZazezEdge;

class ViewControls : public shelltest::ShellFixture {};

TEST_F(ViewControls, BarWidthFollowsTheName) {
  double untitled = look::controlsWidth(std::nullopt, false);
  EXPECT_EQ(untitled, look::controlsWidth(std::string("Untitled"), false));
  EXPECT_EQ(untitled - std::floor(untitled), 0.5);  // a whole name width plus 309.5
  EXPECT_LT(look::controlsWidth(std::string("A"), false), untitled);
  EXPECT_EQ(look::controlsWidth(std::string(60, 'W'), false), 459.5);
  EXPECT_EQ(look::controlsWidth(std::string("A"), true), 459.5);
  look::ViewControlsState s;
  EXPECT_EQ(look::controlHelp(look::Control::name, s), "This sheet · click to rename");
  s.locked = true;
  EXPECT_EQ(look::controlHelp(look::Control::lock, s),
            "Locked: scrolling and pinching go to the app behind · click to unlock");
}

TEST_F(ViewControls, FramesByEdgeAndStoredPlace) {
  auto& z = make();
  double w = z.side().controlsSize().first;
  struct Case {
    ZazezEdge edge;
    std::optional<Point> place;
    bool naming;
    Rect want;
  } cases[] = {
      {ZazezEdge::right, std::nullopt, false, {18, 18, w, 48}},
      {ZazezEdge::left, std::nullopt, false, {1440 - w - 18, 18, w, 48}},
      {ZazezEdge::bottom, std::nullopt, false, {1440 - w - 18, 875 - 48 - 18, w, 48}},
      // Kept on screen: the stored fractions would put the bar past the frame's far sides.
      {ZazezEdge::right, Point{0.95, 0.95}, true, {1440 - 459.5, 875 - 48, 459.5, 48}},
      {ZazezEdge::right, Point{-1, 0.5}, false, {0, 437.5, w, 48}},
  };
  for (const auto& c : cases) {
    z.useSettings([&](shell::StoredSettings& set) {
      set.edge = c.edge;
      set.controlsPlace = c.place;
    });
    z.sheets().setNaming(c.naming);
    EXPECT_EQ(z.controlsFrame(), c.want) << int(c.edge);
  }
  // Three numbers are no place.
  defaults->setNumbers("controlsPlace", {0.1, 0.2, 0.3});
  EXPECT_FALSE(shell::StoredSettings::read(*defaults, std::nullopt).controlsPlace);
}

TEST_F(ViewControls, SidePanelsStandAboveTheBarUnlessThereIsNoRoom) {
  auto& z = make();
  z.start();
  open();
  Rect c = z.controlsFrame();
  EXPECT_EQ(z.sidePanelFrame(260, 380), (Rect{c.x, c.maxY() + 6, 260, 380}));
  // Dragged to the top, the layers open below the bar.
  z.side().startControlsDrag({100, 100}, {c.x, c.y});
  z.dragControls({100, 2000});
  EXPECT_NEAR(z.controlsFrame().maxY(), 875, 1e-9);
  EXPECT_TRUE(z.settings().controlsMoved);
  ASSERT_TRUE(defaults->list("controlsPlace"));
  z.showLayers();
  Rect layers = z.panels()->frame(Panel::layers);
  EXPECT_NEAR(layers.maxY(), z.controlsFrame().minY() - 6, 0.5);
  // The bar on the right half: the panel's right side on the bar's right side.
  z.dragControls({100 + 1300, 2000});
  Rect moved = z.controlsFrame();
  EXPECT_NEAR(z.sidePanelFrame(260, 380).maxX(), std::min(moved.maxX(), 1440.0 - 8), 1e-9);

  sounds.clear();
  z.putControlsBack();
  EXPECT_FALSE(defaults->list("controlsPlace"));
  EXPECT_FALSE(z.settings().controlsMoved);
  EXPECT_EQ(z.controlsFrame(), (Rect{18, 18, z.side().controlsSize().first, 48}));
  EXPECT_EQ(sounds, std::vector<std::string>{"swish@1.0"});
}

// The bar is as wide as the name of the sheet shown, whichever way the name changed.
TEST_F(ViewControls, TheBarTakesTheWidthOfTheNameShown) {
  auto& z = make();
  z.start();
  open();
  auto shownWidth = [&] { return z.panels()->frame(Panel::viewControls).w; };
  const std::string longName = "A rather long name for the trip";
  z.renameSheet(z.sheets().current().id, longName);
  EXPECT_NEAR(shownWidth(), look::controlsWidth(longName, false), 1) << "renamed from the sheets list";
  auto other = sheets::Sheet::make();
  other.name = "B";
  z.showSheet(other);
  EXPECT_NEAR(shownWidth(), look::controlsWidth(std::string("B"), false), 1) << "another sheet shown";
}

TEST_F(ViewControls, LockHintsStoresAndTells) {
  auto& z = make();
  z.toggleLock();
  EXPECT_EQ(defaults->boolean("locked"), true);
  EXPECT_TRUE(z.canvas().model.isLocked());
  EXPECT_EQ(events.back(), "lock_toggled locked=true");
  EXPECT_EQ(*eventProperties.back().find("locked"), core::json::Value(true)) << "a JSON boolean, not text";
  EXPECT_EQ(z.hintLine().text(), "Locked · scrolling and pinching go to the app behind · − and + still zoom");
  EXPECT_EQ(sounds.back(), "tap@1.0");
  z.toggleLock();
  EXPECT_EQ(events.back(), "lock_toggled locked=false");
  // The hint line writes the command key as this keyboard's.
  EXPECT_EQ(z.hintLine().text(), "Unlocked · scroll to move the sheet, pinch or Ctrl-scroll to zoom");
}

TEST_F(ViewControls, PassThroughLastsUntilAQuietMoment) {
  auto& z = make();
  z.start();
  open();
  ASSERT_TRUE(z.state().tool());
  auto* panels = z.panels();
  EXPECT_FALSE(panels->ignoresMouse(Panel::overlay));
  z.passThrough();
  EXPECT_TRUE(panels->ignoresMouse(Panel::overlay));
  clock.advance(0.3);
  z.gestureElsewhere();  // the scroll goes on behind
  clock.advance(0.3);
  EXPECT_TRUE(z.side().passingThrough());
  EXPECT_TRUE(panels->ignoresMouse(Panel::overlay));
  clock.advance(0.06);
  EXPECT_FALSE(z.side().passingThrough());
  EXPECT_FALSE(panels->ignoresMouse(Panel::overlay)) << "a tool is in hand";

  // Without a tool the overlay keeps letting the mouse through; a gesture elsewhere with no
  // pass-through pending starts none.
  z.gestureElsewhere();
  EXPECT_FALSE(z.side().passingThrough());
  z.state().takeTool(std::nullopt);
  z.passThrough();
  clock.advance(0.4);
  EXPECT_TRUE(panels->ignoresMouse(Panel::overlay));
}

TEST_F(ViewControls, PadsPanelAndColourPicks) {
  auto& z = make();
  z.start();
  open();
  z.showLayers();
  z.openSheets();
  z.togglePads();
  EXPECT_TRUE(z.side().showingPads());
  EXPECT_FALSE(z.showingLayers());
  EXPECT_FALSE(z.side().showingSheets());
  EXPECT_EQ(defaults->boolean("layersOpen"), false);
  EXPECT_EQ(z.panels()->frame(Panel::pads), z.sidePanelFrame(268, 208));

  const auto& sky = shell::padColours()[7].colour;
  struct Case {
    double opacity;
    bool fromPanel;
    double after;
  } cases[] = {{0, false, 0.1}, {0.5, false, 0.5}, {0.5, true, 0.5}};
  for (const auto& c : cases) {
    z.useSettings([&](shell::StoredSettings& set) { set.padOpacity = c.opacity; });
    z.side().setShowingPads(true);
    events.clear();
    sounds.clear();
    z.pickPadColour(sky, c.fromPanel);
    EXPECT_EQ(z.settings().padOpacity, c.after);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "tick@1.0"), 1);
    EXPECT_EQ(z.side().showingPads(), !c.fromPanel);
    EXPECT_EQ(events, c.fromPanel ? std::vector<std::string>{"pad_picked"} : std::vector<std::string>{});
  }
  ASSERT_TRUE(defaults->list("padColor"));
  EXPECT_EQ(defaults->list("padColor")->numbers, (std::vector<double>{sky.r, sky.g, sky.b}));
}

// Shutting the panel closes the side panels: the pads stay away at the next opening, and the
// layers come back only as "layersOpen" remembers.
TEST_F(ViewControls, ShuttingClosesThePadsAndLayers) {
  auto& z = make();
  z.start();
  struct Case {
    const char* name;
    std::function<void()> show;
    Panel panel;
    bool backOnOpening;
  } cases[] = {
      {"pads", [&] { z.togglePads(); }, Panel::pads, false},
      {"layers", [&] { z.showLayers(); }, Panel::layers, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    c.show();
    ASSERT_TRUE(z.panels()->isVisible(c.panel));
    z.slide(0);
    clock.advance(2);
    EXPECT_FALSE(z.panels()->isVisible(c.panel));
    EXPECT_FALSE(z.side().showingPads());
    EXPECT_FALSE(z.showingLayers());
    open();
    EXPECT_EQ(z.panels()->isVisible(c.panel), c.backOnOpening);
    z.hideLayers(true);
    z.slide(0);
    clock.advance(2);
  }
}

// The sheet's colour swatches and colour steps offer the six inks of the theme in use.
TEST_F(ViewControls, TheSheetOffersTheInksOfTheTheme) {
  auto& z = make();
  z.start();
  open();
  auto inks = [](shell::ZazezTheme theme) {
    std::vector<QColor> out;
    for (const auto& c : look::inks(theme))
      out.push_back(QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)));
    return out;
  };
  for (auto theme : {shell::ZazezTheme::pixel, shell::ZazezTheme::afterSchool}) {
    z.changeTheme(theme);
    EXPECT_EQ(z.canvas().model.palette(), inks(theme));
  }
}

TEST_F(ViewControls, SliderDragPreviewsAndStoresOnce) {
  auto& z = make();
  z.start();
  open();
  z.togglePads();
  auto& views = *z.edgeViews();
  Rect f = z.panels()->frame(Panel::pads);
  auto at = [&](double x) { return Point{f.x + x, f.maxY() - 142}; };
  defaults->remove("padOpacity");
  sounds.clear();
  views.dragPads(at(100), at(96 + 55));
  EXPECT_DOUBLE_EQ(z.canvas().model.padShown(), 0.5);
  views.dragPads(at(100), at(96 + 22));
  EXPECT_DOUBLE_EQ(z.canvas().model.padShown(), 0.2);
  EXPECT_FALSE(defaults->number("padOpacity"));
  EXPECT_TRUE(sounds.empty());
  views.releasePads();
  EXPECT_DOUBLE_EQ(*defaults->number("padOpacity"), 0.2);
  EXPECT_EQ(sounds, std::vector<std::string>{"tick@1.0"});
  EXPECT_FALSE(views.dragged);
}

// The pads panel's help: a swatch names its colour, the opacity row tells what its ends mean
// wherever the pointer rests on it, and the switch tells what the dots are for.
TEST_F(ViewControls, PadsPanelHelpCoversEachRow) {
  auto& z = make();
  z.start();
  open();
  z.togglePads();
  QWidget* pads = z.panels()->widget(Panel::pads);
  const std::pair<QPoint, QString> cases[] = {
      {look::swatchRect(7).center().toPoint(), "Sky"},
      {QPoint(26, 142), "0% is a clear sheet over your apps; 100% is a solid pad"},
      {QPoint(60, 142), "0% is a clear sheet over your apps; 100% is a solid pad"},
      {QPoint(150, 142), "0% is a clear sheet over your apps; 100% is a solid pad"},
      {QPoint(235, 142), "0% is a clear sheet over your apps; 100% is a solid pad"},
      {QPoint(230, 170), "Dots on the sheet to line things up by"},
  };
  for (const auto& [at, want] : cases) {
    QHelpEvent help(QEvent::ToolTip, at, pads->mapToGlobal(at));
    QApplication::sendEvent(pads, &help);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), want) << at.x() << "," << at.y();
    QToolTip::hideText();
  }
}

// The grip shows the open hand while the pointer is over it, the closed hand while it drags the
// bar, and the open hand again when the drag ends over it; elsewhere on the bar the arrow.
TEST_F(ViewControls, TheGripShowsItsHand) {
  auto& z = make();
  z.start();
  open();
  QWidget* bar = z.panels()->widget(Panel::viewControls);
  auto boxes = look::controlBoxes(z.edgeViews()->controlsState(), z.side().controlsSize().first);
  QPointF grip = boxes.front().box.center(), lock = boxes.back().box.center();
  auto move = [&](QPointF at) {
    QMouseEvent e(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
    return bar->cursor().shape();
  };
  EXPECT_EQ(move(grip), Qt::OpenHandCursor);
  EXPECT_EQ(move(lock), Qt::ArrowCursor);
  Rect f = z.panels()->frame(Panel::viewControls);
  Point from{f.x + grip.x(), f.maxY() - grip.y()};
  z.edgeViews()->dragControls(from, {from.x + 30, from.y});
  EXPECT_EQ(bar->cursor().shape(), Qt::ClosedHandCursor);
  EXPECT_EQ(move(lock), Qt::ClosedHandCursor) << "the hand stays closed while it drags";
  z.edgeViews()->releaseControls();
  EXPECT_NE(bar->cursor().shape(), Qt::ClosedHandCursor);
}

}  // namespace view_controls_test
