// The panel's drawn art against stored pictures at two pixels a point, and probes at the points
// where a slip would show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/look/Charms.h"
#include "app/look/CheatSheet.h"
#include "app/look/Keychain.h"
#include "app/look/LookState.h"
#include "app/look/PixelArt.h"
#include "app/look/Reactions.h"
#include "app/look/SlotMotion.h"
#include "app/look/ThemeViews.h"
#include "app/look/ToolArt.h"
#include "app/platform/Fakes.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"

namespace look {
namespace look_art_test {

using shell::DrawingTool;

QImage render(double w, double h, const std::function<void(QPainter&)>& draw) {
  QImage image(int(w * 2), int(h * 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(2, 2);
  draw(p);
  return image;
}

void matchesGolden(const QImage& drawn, const char* name) { ::expectGolden(drawn, "look", name); }

QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x * 2), int(y * 2)); }

bool near(const QColor& c, double r, double g, double b, double tolerance = 0.03) {
  return std::abs(c.redF() - r) < tolerance && std::abs(c.greenF() - g) < tolerance &&
         std::abs(c.blueF() - b) < tolerance;
}

class LookArt : public ::testing::Test {
 protected:
  LookArt() {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/d.json");
  }
  shell::ZazezController& make() {
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{*defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Z"});
    zazez->state().setFrames({0, 0, 1440, 875}, zazez->state().screenFrame());
    return *zazez;
  }
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<shell::ZazezController> zazez;
};

TEST_F(LookArt, FacesAreInstalled) {
  for (auto face : {Face::rounded, Face::monospaced})
    EXPECT_TRUE(QFontDatabase::hasFamily(family(face))) << family(face).toStdString();
  EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")));
}

TEST_F(LookArt, ToolsDeskArtAndTrinketsMatchTheirPicture) {
  const QColor ink = QColor::fromRgbF(0.9f, 0.3f, 0.5f), line = qcolour(colours::schoolLine);
  QImage sheet = render(230, 60, [&](QPainter& p) {
    double x = 0;
    auto next = [&](QSizeF size, const std::function<void(QPainter&)>& draw) {
      art::centred(p, size, QRectF(x, 0, size.width(), 60), draw);
      x += size.width() + 2;
    };
    next(art::kMechPencil, [](QPainter& q) { art::mechPencil(q); });
    next(art::kGelPen, [&](QPainter& q) { art::gelPen(q, ink); });
    next(art::kHighlighter, [&](QPainter& q) { art::highlighter(q, QColor::fromRgbF(1, 0.86f, 0.2f)); });
    next(art::kSchoolEraser, [](QPainter& q) { art::schoolEraser(q); });
    next(art::kTweezers, [&](QPainter& q) { art::tweezers(q, line, QColor::fromRgbF(0.86f, 0.88f, 0.93f)); });
    next(art::kMagnifyingGlass, [&](QPainter& q) { art::magnifyingGlass(q, line); });
    next({10, 56}, [&](QPainter& q) { art::paperClip(q, 10, 56, line, Qt::lightGray); });
    next({12, 56}, [&](QPainter& q) { art::pushpin(q, 12, 56, line, Qt::red); });
    next({26, 56}, [&](QPainter& q) { art::stickyPad(q, 26, 56, QColor::fromRgbF(1, 0.9f, 0.5f), line); });
    next({40, 30}, [](QPainter& q) { art::plaidLining(q, 40, 30, Fabric::sakura); });
    p.translate(x, 0);
    art::zipTeeth(p, 30, 8, line);
    p.fillPath(art::star4(QRectF(0, 12, 20, 14)), QColor(255, 200, 80));
    art::badgePin(p, QRectF(0, 30, 22, 22), Qt::white, line,
                  [](QPainter& q, const QRectF& box) { drawCharm(q, CharmKind::cat, box); });
  });
  matchesGolden(sheet, "tools");
}

TEST_F(LookArt, ProbesHoldAtTheirPoints) {
  // The pencil's grip carries four ridges, the last ending inside the grip.
  QImage pencil = render(12, 50, [](QPainter& p) { art::mechPencil(p); });
  int ridges = 0;
  bool inRidge = false;
  for (int y = 20; y < 48; ++y) {
    bool ridge = near(pencil.pixelColor(8, y), 0.36, 0.42, 0.56, 0.04);
    if (ridge && !inRidge) ++ridges;
    inRidge = ridge;
  }
  EXPECT_EQ(ridges, 4);
  EXPECT_TRUE(near(at(pencil, 4, 23.1), 0.25, 0.30, 0.43, 0.04));

  // The eraser's sleeve stays inside its rounded body; the sleeve shows within it.
  QImage eraser = render(16, 34, [](QPainter& p) { art::schoolEraser(p); });
  // Only the outline's outer half may reach these pixels; an unclipped sleeve would fill them.
  EXPECT_LT(qAlpha(eraser.pixel(2, 65)), 60);
  EXPECT_LT(qAlpha(eraser.pixel(31, 40)), 60);
  EXPECT_LT(qAlpha(eraser.pixel(16, 67)), 60);
  EXPECT_TRUE(near(at(eraser, 3, 28), 0.55, 0.76, 0.94));

  // A star in a zero-width box is its centre alone; in a wide box it keeps to the short side.
  auto flat = art::star4(QRectF(5, 5, 0, 10));
  for (int i = 0; i < flat.elementCount(); ++i) EXPECT_EQ(QPointF(flat.elementAt(i)), QPointF(5, 10));
  EXPECT_EQ(art::star4(QRectF(0, 0, 40, 10)).boundingRect(), QRectF(15, 0, 10, 10));

  // A sprite's own "o" overrides the outline; unknown letters stay clear.
  auto sprite = [](std::map<QChar, QColor> colours) { return PixelSprite{{"ox"}, std::move(colours)}; };
  auto drawn = [](const PixelSprite& s) { return render(2, 1, [&](QPainter& p) { s.draw(p, 0, 0, 1); }); };
  EXPECT_TRUE(near(drawn(sprite({})).pixelColor(0, 0), 0.17, 0.13, 0.25));
  EXPECT_EQ(drawn(sprite({{'o', Qt::red}})).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(qAlpha(drawn(sprite({})).pixel(3, 1)), 0);
  EXPECT_EQ(PixelSprite{}.width(), 0);
  EXPECT_EQ((PixelSprite{{"ab", "abcd"}, {}}.width()), 4);
}

TEST_F(LookArt, CharmsSpritesWallAndSkyMatchTheirPicture) {
  const CharmKind kinds[] = {CharmKind::star,     CharmKind::cat,       CharmKind::cloud,
                             CharmKind::riceBall, CharmKind::sakura,    CharmKind::windChime,
                             CharmKind::maple,    CharmKind::snowflake, CharmKind::coin};
  matchesGolden(render(9 * 28, 28,
                       [&](QPainter& p) {
                         for (int i = 0; i < 9; ++i) drawCharm(p, kinds[i], QRectF(i * 28, 0, 28, 28));
                       }),
                "charms");
  const QColor k = QColor::fromRgbF(0.23f, 0.44f, 0.85f);
  const PixelSprite sprites[] = {
      PixelSprite::questionBlock(), PixelSprite::coin(),      PixelSprite::cloud(),
      PixelSprite::tweezers(),      PixelSprite::eraser(),    PixelSprite::stencil(),
      PixelSprite::pin(),           PixelSprite::paperClip(), PixelSprite::stickers(),
      PixelSprite::pencil(k),       PixelSprite::gelPen(k),   PixelSprite::highlighter(k),
      PixelSprite::stickyPad(k)};
  matchesGolden(render(160, 70,
                       [&](QPainter& p) {
                         double x = 0;
                         for (const auto& s : sprites) {
                           s.draw(p, x, 0, 1);
                           x += s.width() + 2;
                         }
                         p.translate(0, 26);
                         brickWall(p, 70, 22, 2);
                         p.translate(74, 0);
                         pixelSky(p, 80, 40, 2);
                       }),
                "pixel");
  // A pixel of no size draws nothing rather than stepping forever.
  QImage none = render(10, 10, [](QPainter& p) {
    brickWall(p, 10, 10, 0);
    pixelSky(p, 10, 10, -1);
  });
  EXPECT_EQ(none, render(10, 10, [](QPainter&) {}));
}

TEST_F(LookArt, BothThemesAtEachOpenness) {
  auto& z = make();
  ThemeViewState view;
  for (auto theme : {shell::ZazezTheme::afterSchool, shell::ZazezTheme::pixel}) {
    z.useSettings([&](shell::StoredSettings& set) { set.theme = theme; });
    QImage sheet = render(280, 3 * 130, [&](QPainter& p) {
      for (double o : {0.0, 0.5, 1.0}) {
        z.slider().showAt(o);
        p.save();
        p.translate(4, 10);
        drawTheme(p, z.look(), view);
        p.restore();
        p.translate(0, 130);
      }
    });
    matchesGolden(sheet, theme == shell::ZazezTheme::pixel ? "pixel_wall" : "school_case");
  }
}

// The case's inside is kept between frames; what it lays down is what drawing it afresh (on a
// device it is not kept for) gives, after the look changes too, at either scale.
TEST_F(LookArt, TheKeptInsideOfTheCaseDrawsWhatDrawingItAfreshDoes) {
  auto& z = make();
  ThemeViewState view;
  struct Case {
    const char* name;
    double openness, scale;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"half open", 0.5, 2, [] {}},
      {"open", 1, 2, [] {}},
      {"a tool taken", 1, 2, [&] { z.state().takeTool(DrawingTool::eraser); }},
      {"another fabric", 0.8, 2,
       [&] { z.useSettings([&](shell::StoredSettings& set) { set.fabric = Fabric::sakura; }); }},
      {"hovered near a tool", 0.8, 2, [&] { view.nearTool = "pin"; }},
      {"one pixel a point", 0.8, 1, [] {}},
  };
  for (const auto& c : cases) {
    c.change();
    z.slider().showAt(c.openness);
    QSize size(int(120 * c.scale), int(140 * c.scale));
    auto draw = [&](QPaintDevice& device) {
      QPainter p(&device);
      p.scale(c.scale, c.scale);
      p.translate(4, 10);
      drawTheme(p, z.look(), view);
    };
    QImage kept(size, QImage::Format_ARGB32_Premultiplied);
    kept.fill(Qt::transparent);
    draw(kept);
    QPixmap fresh(size);
    fresh.fill(Qt::transparent);
    draw(fresh);
    // Only the pixels the peel's edge cuts may blend a little differently.
    EXPECT_LT(difference(kept, fresh.toImage()), 0.004) << c.name;
  }
}

// What the pointer and the hand change on the panel moves there rather than jumping: the
// case's blush eases, the question block springs up, a tool eases near the pointer and springs
// when taken up.
TEST_F(LookArt, ThePanelsMovingPartsGoThereOverTime) {
  auto& z = make();
  auto draw = [&](const ThemeViewState& view) {
    return render(280, 130, [&](QPainter& p) {
      p.translate(4, 10);
      drawTheme(p, z.look(), view);
    });
  };
  auto hover = [](bool on, double since) {
    ThemeViewState view;
    view.hovering = on;
    view.sinceHoverChange = since;
    return view;
  };
  for (auto theme : {shell::ZazezTheme::afterSchool, shell::ZazezTheme::pixel}) {
    z.useSettings([&](shell::StoredSettings& set) { set.theme = theme; });
    z.slider().showAt(0);
    const char* name = theme == shell::ZazezTheme::pixel ? "pixel" : "school";
    const QImage rest = draw(hover(false, 1e9)), there = draw(hover(true, 1e9));
    EXPECT_NE(rest, there) << name;
    // Just hovered it still looks at rest, on its way it is neither, soon it is there.
    EXPECT_LT(difference(draw(hover(true, 0)), rest), 1e-4) << name;
    auto midway = draw(hover(true, theme == shell::ZazezTheme::pixel ? 0.02 : 0.06));
    EXPECT_GT(difference(midway, rest), 1e-5) << name;
    EXPECT_GT(difference(midway, there), 1e-5) << name;
    EXPECT_LT(difference(draw(hover(true, 0.6)), there), 1e-4) << name;
    // Just left, it is not back yet.
    EXPECT_GT(difference(draw(hover(false, 0)), rest), 1e-4) << name;
  }

  double now = 0;
  auto motion = std::make_shared<SlotMotion>();
  motion->clock = [&] { return now; };
  int started = 0;
  motion->onMoving = [&] { ++started; };
  const SlotMotion::Feel feel{Spring::response(0.25, 0.55), 0.12};
  EXPECT_EQ(motion->shift("pin", 20, true, feel), 20);  // first seen: where it belongs
  EXPECT_FALSE(motion->moving());
  EXPECT_EQ(motion->shift("pen0", 0, false, feel), 0);
  // Near the pointer: eased out over 0.12 s, past halfway at half the time.
  EXPECT_EQ(motion->shift("pen0", 4, false, feel), 0);
  EXPECT_EQ(started, 1);
  now = 0.06;
  EXPECT_GT(motion->shift("pen0", 4, false, feel), 2);
  EXPECT_LT(motion->shift("pen0", 4, false, feel), 4);
  EXPECT_TRUE(motion->moving());
  now = 0.12;
  EXPECT_EQ(motion->shift("pen0", 4, false, feel), 4);
  // Taken up: a spring, which overshoots its place before it settles there.
  EXPECT_EQ(motion->shift("pen0", 20, true, feel), 4);
  double furthest = 0;
  for (now = 0.12; now < 0.6; now += 0.01)
    furthest = std::max(furthest, motion->shift("pen0", 20, true, feel));
  EXPECT_GT(furthest, 20.5);
  now = 2;
  EXPECT_EQ(motion->shift("pen0", 20, true, feel), 20);
  EXPECT_FALSE(motion->moving());

  // The row draws with it: a tool just taken up still shows where it was.
  z.useSettings([&](shell::StoredSettings& set) { set.theme = shell::ZazezTheme::pixel; });
  z.slider().showAt(1);
  ThemeViewState view;
  view.motion = motion;
  const QImage before = draw(view);
  z.state().takeTool(DrawingTool::eraser);
  EXPECT_LT(difference(draw(view), before), 1e-4);
  now = 4;
  EXPECT_GT(difference(draw(view), before), 1e-4);
}

TEST_F(LookArt, ReactionsAndKeychainMatchTheirPicture) {
  auto& z = make();
  QImage sheet = render(200, 4 * 70, [&](QPainter& p) {
    const std::pair<Reaction, double> shown[] = {{{Reaction::Kind::word, "START!"}, 0.5},
                                                 {{Reaction::Kind::twinkle, {}}, 0.3},
                                                 {{Reaction::Kind::sweat, {}}, 1.0},
                                                 {{Reaction::Kind::word, "1UP!"}, 1.23}};
    for (const auto& [reaction, t] : shown) {
      drawReaction(p, ReactionEvent::make(reaction), t);
      p.translate(0, 70);
    }
  });
  matchesGolden(sheet, "reactions");
  // At its end the flourish is invisible.
  QImage end = render(200, 70, [&](QPainter& p) {
    drawReaction(p, ReactionEvent::make({Reaction::Kind::word, "1UP!"}), 1.23);
  });
  EXPECT_EQ(end, render(200, 70, [](QPainter&) {}));

  Keychain chain;
  chain.drag({180, 150});
  for (int i = 0; i < 20; ++i) chain.step();
  matchesGolden(render(260, 260, [&](QPainter& p) { drawKeychain(p, chain, z.look(), 12); }), "keychain");

  // The chain keeps its layers from one frame to the next: no frame may show the one before it,
  // at any time of day. A new thread draws with layers of its own, and layers let go of at rest
  // are made again the same.
  Keychain hanging;
  for (int hour : {12, 17, 2}) {
    auto draw = [&](const Keychain& c) {
      return render(260, 260, [&](QPainter& p) { drawKeychain(p, c, z.look(), hour); });
    };
    QImage swung = draw(chain), hung = draw(hanging), fresh;
    std::thread([&] { fresh = draw(hanging); }).join();
    EXPECT_EQ(hung, fresh) << hour;
    EXPECT_NE(swung, hung) << hour;
    dropKeychainLayers();
    EXPECT_EQ(draw(hanging), hung) << hour;
  }
}

TEST_F(LookArt, CheatSheetInBothThemes) {
  auto sections =
      cheatSections({.tool = DrawingTool::pencil, .pickedUp = true, .openKeyTitle = "Double-tap ⌥"});
  for (auto theme : {shell::ZazezTheme::afterSchool, shell::ZazezTheme::pixel}) {
    QImage card = render(860, 600, [&](QPainter& p) { drawCheatSheet(p, sections, theme); });
    matchesGolden(card, theme == shell::ZazezTheme::pixel ? "cheat_pixel" : "cheat_school");
  }
  EXPECT_EQ(render(860, 600, [](QPainter& p) { drawCheatSheet(p, {}, shell::ZazezTheme::pixel); }),
            render(860, 600, [](QPainter&) {}));
}

}  // namespace look_art_test
}  // namespace look
