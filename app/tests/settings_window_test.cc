// The settings window: its sections and sidebar, opening at a section, stepping the panel back and
// forward, and the Look section's choices and previews.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "app/account/AccountStore.h"
#include "app/account/AccountView.h"
#include "app/account/PublishedSheetRow.h"
#include "app/account/Session.h"
#include "app/account/SiteSettings.h"
#include "app/account/WebClient.h"
#include "app/canvas/CanvasView.h"
#include "app/keys/OpenKey.h"
#include "app/look/Paper.h"
#include "app/platform/KeysWindow.h"
#include "app/sections/Sections.h"
#include "app/settings/LookSection.h"
#include "app/settings/PanelPreview.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/DrawingSection.h"
#include "app/settings/pages/OnlineSections.h"
#include "app/tests/fake_service.h"
#include "app/tests/image_difference.h"
#include "app/tests/shell_fixture.h"
#include "app/tests/words_fit.h"

namespace settings {
namespace settings_window_test {

using shell::ZazezTheme;

TEST(Sections, TitlesListingAndWhatIsShown) {
  struct Case {
    Section section;
    const char* raw;
    const char* title;
  };
  const Case cases[] = {{Section::zazez, "zazez", "Zazez"},
                        {Section::folder, "folder", "Workspaces"},
                        {Section::web, "web", "Publish"},
                        {Section::ai, "ai", "MCP AI"},
                        {Section::extensions, "extensions", "Extensions"},
                        {Section::about, "about", "About"}};
  for (const auto& c : cases) {
    EXPECT_EQ(rawValue(c.section), c.raw);
    EXPECT_EQ(sidebarTitle(c.section), c.title);
    EXPECT_EQ(sectionFromRaw(c.raw), c.section);
  }
  EXPECT_FALSE(sectionFromRaw("Zazez"));

  Switches on;
  on.zoteroOn = false;
  auto rows = sidebar(on);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), Section::zotero), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), Section::readwise), 0);  // off when absent
  EXPECT_EQ(rows.size(), allSections().size() - 2);
  EXPECT_EQ(shownFor(Section::zotero, on), Section::extensions);
  on.zoteroOn = true;
  rows = sidebar(on);
  // Back between Extensions and Obsidian.
  auto at = std::find(rows.begin(), rows.end(), Section::zotero);
  ASSERT_NE(at, rows.end());
  EXPECT_EQ(*(at - 1), Section::extensions);
  EXPECT_EQ(*(at + 1), Section::obsidian);
  EXPECT_EQ(shownFor(Section::zotero, on), Section::zotero);
}

TEST(PanelPreview, ShowsANewcomersPanelWhateverTheUserSet) {
  shell::StoredSettings mine;
  mine.inkSize = shell::InkSize::bold;
  mine.lastPen = shell::DrawingTool::highlighter;
  mine.padColor = shell::padColours()[0].colour;
  mine.padOpacity = 0.7;
  mine.highlighterColor = look::highlighterColours().back();
  mine.locked = mine.sheetsExpanded = true;
  mine.stencilShape = shell::StencilShape::star;
  mine.stencilFill = shell::ShapeFill::wash;
  mine.stencilColor = look::inks(ZazezTheme::pixel).back();
  mine.noteColor = shell::notePapers().back().colour;
  mine.along = 0.9;
  mine.stickerGroupID = "g";
  mine.stickerID = "s";
  mine.openKey = shell::OpenKey::control;
  mine.openOn = shell::OpenOn::stays;
  mine.dotGrid = true;
  auto look = previewLook(mine, ZazezTheme::pixel, look::Fabric::cream);
  const auto& s = look.settings;
  EXPECT_EQ(s.inkSize, shell::InkSize::regular);
  EXPECT_EQ(s.lastPen, shell::DrawingTool::gelPen);
  EXPECT_EQ(look.tool, shell::DrawingTool::gelPen);
  EXPECT_EQ(s.padColor, (look::Colour{0.96, 0.93, 0.85}));
  EXPECT_EQ(s.padOpacity, 0);
  EXPECT_EQ(s.highlighterColor, look::highlighterColours().front());
  EXPECT_FALSE(s.locked || s.sheetsExpanded);
  EXPECT_EQ(s.stencilShape, shell::StencilShape::circle);
  EXPECT_FALSE(s.stencilFill || s.stencilColor || s.stickerGroupID || s.stickerID);
  EXPECT_EQ(s.noteColor, shell::notePapers().front().colour);
  EXPECT_EQ(s.along, 0.5);
  EXPECT_EQ(s.openKey, shell::OpenKey::option);
  EXPECT_EQ(s.openOn, shell::OpenOn::mouse);
  EXPECT_TRUE(s.dotGrid);  // not among what the preview fixes
}

TEST(PanelPreview, ScaleHangsOnTheThemeAlone) {
  EXPECT_NEAR(previewScale(ZazezTheme::pixel), 230.0 / 272, 1e-9);
  EXPECT_NEAR(previewScale(ZazezTheme::afterSchool), 230.0 / 258, 1e-9);
  EXPECT_EQ(previewHeight(ZazezTheme::pixel), 120);
  EXPECT_EQ(previewHeight(ZazezTheme::afterSchool), 116);
}

class SettingsTest : public shelltest::ShellFixture {
 protected:
  bool heard(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  SettingsView& view() { return zazez->settingsWindow()->view(); }
  std::optional<Section> highlighted() { return highlightOf(view()); }
  static std::optional<Section> highlightOf(SettingsView& v) {
    for (const auto& [section, rect] : v.rows())
      if (section == v.section()) return section;
    return std::nullopt;
  }
  LookSection* look() { return dynamic_cast<LookSection*>(view().page()); }
  // The texts of the labels `page` shows, in the order they were made.
  static QStringList labels(QWidget* page) {
    QStringList out;
    for (auto* label : page->findChildren<QLabel*>())
      if (label->isVisibleTo(page) && !label->text().trimmed().isEmpty()) out << label->text();
    return out;
  }
};

TEST_F(SettingsTest, OpeningAtASectionMakesAFreshViewAndClosingStepsTheOpenPanelForward) {
  make().start();
  zazez->openSettings();
  EXPECT_TRUE(heard("shop_shown section=zazez"));
  auto* window = zazez->settingsWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->window().size(), QSize(820, 580));
  EXPECT_EQ(view().shown(), Section::zazez);
  EXPECT_EQ(highlighted(), Section::zazez);
  EXPECT_TRUE(look());

  // A row changes only the section; a later plain opening keeps it.
  view().setSection(Section::about);
  auto* before = &view();
  events.clear();
  zazez->openSettings();
  EXPECT_EQ(zazez->settingsWindow(), window);
  EXPECT_EQ(&view(), before);
  EXPECT_EQ(view().section(), Section::about);
  EXPECT_TRUE(heard("shop_shown section=zazez"));

  // Zotero switched off: Extensions is shown, no row lit, the switches read afresh.
  defaults->setBool("zoteroOn", false);
  zazez->openSettings(Section::zotero);
  EXPECT_TRUE(heard("shop_shown section=zotero"));
  EXPECT_NE(&view(), before);
  EXPECT_EQ(view().shown(), Section::extensions);
  EXPECT_FALSE(highlighted());

  // Opening with the panel out puts its tool away behind the window; closing brings it forward.
  open();
  zazez->pickTool(shell::DrawingTool::pencil);
  zazez->openSettings(Section::folder);
  EXPECT_TRUE(zazez->state().steppedBack());
  EXPECT_FALSE(zazez->state().tool());
  window->window().close();
  EXPECT_FALSE(zazez->state().steppedBack());
  EXPECT_TRUE(zazez->slider().isOpen());
}

TEST_F(SettingsTest, TheAccountAndPublishSectionsHoldTheAccountAndThePublishedPages) {
  secrets = std::make_shared<platform::FakeSecrets>();
  make().start();
  zazez->openSettings(Section::account);
  ASSERT_TRUE(view().page());
  EXPECT_TRUE(view().page()->findChild<account::AccountView*>());
  EXPECT_EQ(labels(view().page()).mid(0, 2),
            (QStringList{"Account", "For Sync and Publish. Your sheets stay plain files on this computer."}));
  zazez->openSettings(Section::web);
  ASSERT_TRUE(view().page());
  EXPECT_TRUE(view().page()->findChild<account::PublishedSheetList*>());
  // Signed out: the title, "Published" and that nothing is.
  EXPECT_FALSE(view().page()->findChild<account::SiteSettings*>());
  EXPECT_EQ(labels(view().page()),
            (QStringList{"Publish",
                         QString::fromStdString(shell::keyGlyphs(
                             "Share sheets as links. Publish from a sheet's export window (⌘E).")),
                         "Published", "Nothing published yet."}));
}

// Signed in, the Publish section lists the published sheets newest first, reads them again each
// time it is shown, and shows the site card just while the session lasts.
TEST_F(SettingsTest, ThePublishSectionFollowsTheSessionAndTheService) {
  apptest::FakeService service;
  defaults->setText("webHost", service.base.toStdString());
  auto keys = std::make_shared<platform::FakeSecrets>();
  keys->items[{account::kSessionService, account::kSessionKey}] = "tok-1";
  secrets = keys;
  make().start();
  auto* web = dynamic_cast<account::WebClient*>(zazez->standIns().web.get());
  ASSERT_TRUE(web);
  auto publish = [&](account::WebClient& client, const std::string& title) {
    sheets::Sheet sheet = inkedSheet();
    std::optional<account::Problem> problem{account::Problem{}};
    client.publish({sheet, root}, title,
                   {core::publish::PublishVisibility::Unlisted, std::nullopt, false, true, true, false},
                   [&](std::optional<account::Problem> p) { problem = p; });
    EXPECT_TRUE(apptest::waitUntil([&] { return !problem; }));
    return sheet.id;
  };
  const core::Uuid older = publish(*web, "Older"), newer = publish(*web, "Newer");
  web->sheets[older].published = 1000;
  web->sheets[newer].published = 2000;

  zazez->openSettings(Section::web);
  auto* section = dynamic_cast<settings::pages::PublishSection*>(view().page());
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->siteCard() && !section->siteCard()->isHidden());
  EXPECT_EQ(section->publishedCaption()->text(), "Use ⋯ to change who can open a sheet.");
  EXPECT_EQ(section->list()->order(), (std::vector<core::Uuid>{newer, older}));
  EXPECT_EQ(section->list()->dividers(), 1u);

  // Published from another computer: the list has it once the section is shown again.
  account::WebClient elsewhere(*defaults, std::make_shared<account::Session>(keys), clock);
  const core::Uuid third = publish(elsewhere, "Third");
  zazez->openSettings(Section::about);
  zazez->openSettings(Section::web);
  section = dynamic_cast<settings::pages::PublishSection*>(view().page());
  ASSERT_TRUE(section);
  ASSERT_TRUE(apptest::waitUntil([&] { return section->list()->rows() == 3; }));
  EXPECT_EQ(section->list()->order().front(), third);
  EXPECT_EQ(section->list()->dividers(), 2u);

  // Signing out takes the site card and the list away; signing in brings the card back in place.
  auto* accounts = zazez->findChild<account::AccountStore*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(accounts);
  accounts->signOutLocally();
  EXPECT_FALSE(section->siteCard());
  EXPECT_EQ(section->publishedCaption()->text(), "Nothing published yet.");
  EXPECT_TRUE(section->listCard()->isHidden());
  accounts->signIn("ann@example.com", "correct horse");
  ASSERT_TRUE(apptest::waitUntil([&] { return section->siteCard() != nullptr; }));
  EXPECT_EQ(view().page(), section);
}

// Every section shows its words whole, signed out and then signed in with a page put up (the
// Account and Publish sections then show their forms, the site card and the published rows).
TEST_F(SettingsTest, EverySectionShowsItsWordsWhole) {
  apptest::FakeService service;
  defaults->setText("webHost", service.base.toStdString());
  auto keys = std::make_shared<platform::FakeSecrets>();
  secrets = keys;
  make().start();
  auto everySection = [&](const char* state) {
    for (Section section : allSections()) {
      zazez->openSettings(section);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      EXPECT_EQ(apptest::cutWords(*view().page()).toStdString(), "") << state << " " << rawValue(section);
    }
  };
  everySection("signed out");
  auto* accounts = zazez->findChild<account::AccountStore*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(accounts);
  accounts->signIn("ann@example.com", "correct horse");
  ASSERT_TRUE(apptest::waitUntil([&] { return accounts->account().has_value(); }));
  auto* web = dynamic_cast<account::WebClient*>(zazez->standIns().web.get());
  ASSERT_TRUE(web);
  std::optional<account::Problem> problem{account::Problem{}};
  web->publish({inkedSheet(), root}, "Field notes from a rather long walk along the coast",
               {core::publish::PublishVisibility::Unlisted, std::nullopt, false, true, true, false},
               [&](std::optional<account::Problem> p) { problem = p; });
  ASSERT_TRUE(apptest::waitUntil([&] { return !problem; }));
  everySection("signed in");
}

// An open drop-down list of the window highlights its chosen row in the window's amber, not in the
// desktop's blue.
TEST_F(SettingsTest, OpenListsHighlightInTheWindowsColours) {
  make().start();
  zazez->openSettings(Section::zotero);
  auto* onPage = view().page()->findChild<QComboBox*>();
  ASSERT_TRUE(onPage);
  // A list on a sheet opened over the window, as the sync sheets' are.
  QDialog sheet(view().page());
  auto* onSheet = new QComboBox(&sheet);
  onSheet->addItems({"One", "Two", "Three"});
  sheet.show();
  for (QComboBox* box : {onPage, onSheet}) {
    box->showPopup();
    ASSERT_TRUE(box->view()->isVisible());
    // The chosen row as drawn: amber behind it, and nothing of a blue.
    const QImage list = box->view()->window()->grab().toImage();
    const QColor amber = look::paper::tint(look::paper::accent);
    int amberPixels = 0, bluePixels = 0;
    for (int y = 0; y < list.height(); ++y)
      for (int x = 0; x < list.width(); ++x) {
        const QColor c = list.pixelColor(x, y);
        if (std::abs(c.red() - amber.red()) + std::abs(c.green() - amber.green()) +
                std::abs(c.blue() - amber.blue()) <
            12)
          ++amberPixels;
        if (c.blue() > c.red() + 60) ++bluePixels;
      }
    EXPECT_GT(amberPixels, 200) << (box == onPage ? "page" : "sheet");
    EXPECT_EQ(bluePixels, 0) << (box == onPage ? "page" : "sheet");
    box->hidePopup();
  }
}

TEST_F(SettingsTest, ClosingWhileThePanelIsShutChangesNothing) {
  make().start();
  zazez->openSettings();
  zazez->settingsWindow()->window().close();
  EXPECT_FALSE(zazez->slider().isOpen());
  EXPECT_FALSE(zazez->state().steppedBack());
}

TEST_F(SettingsTest, EscapeAndCtrlWCloseTheWindowUnlessTheRecorderListens) {
  secrets = std::make_shared<platform::FakeSecrets>();
  make().start();
  for (auto [key, mods] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                           std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
    open();
    zazez->openSettings(Section::account);
    QWidget& window = zazez->settingsWindow()->window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(zazez->state().steppedBack());
    // Typed into a field of the section, as a user would after a click in it.
    auto* field = view().page()->findChild<QLineEdit*>("email");
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClick(field, key, mods);
    EXPECT_FALSE(window.isVisible()) << key;
    EXPECT_FALSE(zazez->state().steppedBack()) << key;
  }
  // While the recorder listens, Escape only stops it.
  zazez->setOpenKey(shell::OpenKey::custom);
  zazez->openSettings(Section::drawing);
  QWidget& window = zazez->settingsWindow()->window();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* section = dynamic_cast<pages::DrawingSection*>(view().page());
  ASSERT_TRUE(section);
  auto* recorder = section->recorder();
  recorder->toggle();
  ASSERT_TRUE(recorder->recording());
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(recorder->recording());
  EXPECT_TRUE(window.isVisible());
}

// Under some window managers Qt keeps taking the settings for the window with the keys after
// another window of ours (the welcome tour, opened from About) took X's focus: a key typed there is
// that window's, and the settings stay.
TEST_F(SettingsTest, KeysTypedInAnotherOfOurWindowsAreThatWindows) {
  make().start();
  QDialog tour;
  struct Row {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool tourHolds;  // else X gives the keys to the settings
    bool settingsStay, tourStays;
  };
  auto before = platform::keysWindow();
  for (const Row& row :
       {Row{Qt::Key_Escape, {}, true, true, false}, Row{Qt::Key_W, Qt::ControlModifier, true, true, true},
        Row{Qt::Key_Escape, {}, false, false, true}}) {
    open();
    zazez->openSettings(Section::about);
    QWidget& window = zazez->settingsWindow()->window();
    tour.show();
    // Qt's own view of it, as under that window manager.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    platform::keysWindow() = [&] { return row.tourHolds ? static_cast<QWidget*>(&tour) : &window; };
    QTest::keyClick(&window, row.key, row.mods);
    EXPECT_EQ(window.isVisible(), row.settingsStay) << row.key << " " << row.tourHolds;
    EXPECT_EQ(tour.isVisible(), row.tourStays) << row.key << " " << row.tourHolds;
    window.close();
    tour.hide();
  }
  platform::keysWindow() = before;
}

std::vector<LookItem> itemsOf(const LookLayout& layout, LookItem::Kind kind) {
  std::vector<LookItem> out;
  for (const auto& item : layout.items)
    if (item.kind == kind) out.push_back(item);
  return out;
}

TEST_F(SettingsTest, LookSectionOffersWhatTheThemeAllows) {
  make();
  QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
  shell::StoredSettings now = zazez->settings();
  now.theme = ZazezTheme::pixel;
  auto pixel = layoutLook(now, 540, &device);
  EXPECT_TRUE(itemsOf(pixel, LookItem::Kind::charm).empty());
  EXPECT_TRUE(itemsOf(pixel, LookItem::Kind::fabric).empty());
  auto notes = itemsOf(pixel, LookItem::Kind::subtitle);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].titled.title, "Charm and fabric");
  auto inUse = itemsOf(pixel, LookItem::Kind::inUse), use = itemsOf(pixel, LookItem::Kind::use);
  ASSERT_EQ(inUse.size(), 1u);
  ASSERT_EQ(use.size(), 1u);
  EXPECT_EQ(inUse[0].theme, ZazezTheme::pixel);
  EXPECT_EQ(use[0].theme, ZazezTheme::afterSchool);

  // The coin is never offered, so while it is worn no card says "Wearing".
  now.theme = ZazezTheme::afterSchool;
  now.charm = look::CharmKind::coin;
  auto school = layoutLook(now, 540, &device);
  auto charms = itemsOf(school, LookItem::Kind::charm);
  EXPECT_EQ(charms.size(), 8u);
  for (const auto& c : charms) {
    EXPECT_NE(c.charm, look::CharmKind::coin);
    EXPECT_FALSE(c.chosen);
  }
  EXPECT_EQ(itemsOf(school, LookItem::Kind::fabric).size(), 4u);
}

TEST_F(SettingsTest, ChoicesGoToTheControllerEveryTime) {
  make();
  QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
  auto layout = layoutLook(zazez->settings(), 540, &device);
  auto charms = itemsOf(layout, LookItem::Kind::charm);
  auto worn = std::find_if(charms.begin(), charms.end(), [](const LookItem& i) { return i.chosen; });
  ASSERT_NE(worn, charms.end());
  // A click lands on the item under it.
  auto hit = lookItemAt(layout, worn->rect.center());
  ASSERT_TRUE(hit);
  chooseLook(zazez->settingsNeeds(), *hit);
  EXPECT_EQ(events,
            (std::vector<std::string>{"theme_changed theme=afterschool", "charm_changed charm=star"}));

  events.clear();
  auto fabrics = itemsOf(layout, LookItem::Kind::fabric);
  chooseLook(zazez->settingsNeeds(), fabrics[2]);
  EXPECT_EQ(events, std::vector<std::string>{"fabric_changed fabric=sakura"});
  EXPECT_EQ(defaults->text("fabric"), "sakura");
  EXPECT_EQ(zazez->settings().fabric, look::Fabric::sakura);

  auto use = itemsOf(layout, LookItem::Kind::use);
  ASSERT_EQ(use.size(), 1u);
  chooseLook(zazez->settingsNeeds(), use[0]);
  EXPECT_EQ(zazez->settings().theme, ZazezTheme::pixel);
  EXPECT_EQ(defaults->text("theme"), "pixel");
}

TEST_F(SettingsTest, AnUnchangedThemeIsReportedButChangesNothingAndPicturesAloneAreNotCleared) {
  make().start();
  open();
  zazez->pickTool(shell::DrawingTool::pencil);
  auto colour = zazez->settings().color;
  sounds.clear();
  zazez->changeTheme(ZazezTheme::afterSchool);
  EXPECT_EQ(events.back(), "theme_changed theme=afterschool");
  EXPECT_EQ(defaults->text("theme"), "afterSchool");
  EXPECT_EQ(zazez->state().tool(), shell::DrawingTool::pencil);
  EXPECT_EQ(zazez->settings().color, colour);
  EXPECT_TRUE(sounds.empty());

  // A sheet holding only a picture: no sound, no event, no hint.
  sheets::SheetImage picture;
  picture.id = core::Uuid::random();
  picture.frame = {0, 0, 40, 30};
  zazez->canvas().model.setImages({picture});
  events.clear();
  sounds.clear();
  zazez->hintLine().clear();
  zazez->clearSheet();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(sounds.empty());
  EXPECT_FALSE(zazez->hintLine().text());
  EXPECT_EQ(zazez->canvas().model.images().size(), 1u);
}

TEST_F(SettingsTest, Goldens) {
  make().start();
  zazez->openSettings();
  expectGolden(shotAtTwo(view()), "settings", "look-after-school");
  zazez->changeTheme(ZazezTheme::pixel);
  zazez->openSettings(Section::zazez);
  expectGolden(shotAtTwo(view()), "settings", "look-pixel");
  // Sections of the platform's controls (drop-downs, buttons) and the shop's switches, on an off
  // switch too (Readwise), in the window as the app shows it.
  for (Section section : {Section::drawing, Section::extensions, Section::zotero}) {
    zazez->openSettings(section);
    expectGolden(shotAtTwo(view()), "settings", std::string(rawValue(section)).c_str());
  }
  for (auto theme : {ZazezTheme::afterSchool, ZazezTheme::pixel}) {
    QImage image(QSize(260, int(previewHeight(theme))) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter p(&image);
    drawPanelPreview(p, previewLook(zazez->settings(), theme, look::Fabric::cream), QPointF(0, 0), 260);
    p.end();
    expectGolden(image, "settings", theme == ZazezTheme::pixel ? "preview-pixel" : "preview-after-school");
  }
}

}  // namespace settings_window_test
}  // namespace settings
