// The publish model and tab hosted in a plain window, against a client whose answers come from
// the loopback fake of the maker's service or are set by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

#include "app/account/AccountStore.h"
#include "app/account/Session.h"
#include "app/canvas/VisitorMarks.h"
#include "app/export/PublishTab.h"
#include "app/export/SheetExport.h"
#include "app/look/Paper.h"
#include "app/look/PaperButton.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/shell/PublishHooks.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/Defaults.h"
#include "app/symbols/Symbols.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/tests/shell_fixture.h"
#include "app/tests/words_fit.h"
#include "core/json/writer.h"

namespace account {
namespace publish_tab_test {

using Visibility = core::publish::PublishVisibility;
using apptest::waitUntil;

// Each PublishModel here is given this to draw its preview with. The result is optional because a
// sheet can have nothing to draw: loading an empty one leaves model->preview unset, and the tab
// then shows its placeholder.
std::optional<QImage> drawn(const sheets::Sheet& sheet) {
  return exporting::previewImage(sheet, exporting::Background::paper, 380);
}

// Holds the whole chain from stored settings to widget. SetUp makes what has to exist first, then
// each test calls make() with a host: the fake service's base when answers are wanted, or a bare
// loopback port when the test writes progress, records, notes and trouble into the client and
// model by hand.
class PublishTabTest : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>((home.path() + "/d.json").toStdString());
    // The token is in the store before make() builds the Session on it, so tests start signed in.
    // A test that wants to start signed out empties the store before it calls make().
    secrets->items[{kSessionService, kSessionKey}] = "tok-1";
    // Events are kept as one string, the name, a space and the properties as compact JSON, so a
    // test can compare a whole event at once, as in sheet_published {"first":true,...}.
    shell::Telemetry::heard = [this](std::string_view event, const shell::Telemetry::Properties& p) {
      events.emplace_back(std::string(event) + " " +
                          core::json::to_text(core::json::Value(p), core::json::Layout::Compact));
    };
    shell::Sounds::heard = [this](std::string_view effect, double, double) { sounds.emplace_back(effect); };
  }
  void TearDown() override {
    // Both hooks are static and capture this fixture, which gtest destroys after its test. Left
    // set, the next event or sound would write into vectors that are gone.
    shell::Telemetry::heard = nullptr;
    shell::Sounds::heard = nullptr;
  }
  // Builds from the bottom up: the host is stored before the client is made from the settings,
  // then the model on the client and the tab on the model. Nothing is ready before this call, so
  // session, web, model and tab are null until then.
  void make(const QString& host) {
    defaults->setText("webHost", host.toStdString());
    session = std::make_shared<Session>(secrets);
    web = std::make_unique<WebClient>(*defaults, session, clock);
    model = std::make_unique<PublishModel>(*web, clock, drawn);
    PublishTab::Hooks hooks;
    // The hooks stand in for the surrounding application: they count requests for the account
    // settings, keep the ids of stuck notes in the order given, and agree to every unpublish
    // without a dialog.
    hooks.openAccountSettings = [this] { ++signIns; };
    hooks.stickNotes = [this](const std::vector<shell::VisitorNote>& notes) {
      for (const auto& n : notes) stuck.push_back(n.id);
    };
    hooks.confirmUnpublish = [] { return true; };
    tab = std::make_unique<PublishTab>(*model, hooks);
    // Tests ask isVisible(), which is true only when every ancestor is shown too, so the tab has
    // to be on show before any of them can pass.
    tab->show();
  }
  // Finds the first child of type W whose whole text or object name is the one given, hidden
  // children included, which lets a test check that a button is not visible. "Publish" does not
  // match "Publish Again". It gives null when there is none, and most callers use the result
  // directly, so a renamed label ends the run with a crash.
  template <class W>
  W* find(const QString& text) {
    for (auto* w : tab->findChildren<W*>())
      if (w->text() == text || w->objectName() == text) return w;
    return nullptr;
  }
  // Makes a sheet with one stroke, so that it never counts as empty, and the asked number of PDF
  // cards. Cards are 80 wide and 100 apart: three would start at x 0, 100 and 200 with gaps of 20.
  // Only the file's name is set; no PDF is written to the home folder.
  sheets::Sheet sheetWith(int pdfCards) {
    sheets::Sheet sheet = sheets::Sheet::make();
    sheets::Stroke line;
    line.points = {{0, 0}, {40, 40}};
    sheet.strokes = {line};
    for (int i = 0; i < pdfCards; ++i) {
      sheets::SheetImage card;
      card.id = core::Uuid::random();
      card.frame = {100.0 * i, 100, 80, 60};
      card.file = "p.pdf";
      card.card = sheets::Card{};
      card.card->kind = sheets::Card::Kind::pdf;
      sheet.images.push_back(card);
    }
    return sheet;
  }
  // Puts the record in the client and only then loads the sheet, so the model finds a page that is
  // already up and no upload is needed.
  void published(const sheets::Sheet& sheet, shell::VovadavareWeb::PublishedSheet record) {
    web->sheets[sheet.id] = std::move(record);
    model->load({sheet, home.path().toStdString()}, "T");
  }

  // Members are destroyed in reverse order, so the tab goes before its model, the model before the
  // client, and the client before the clock and settings it was made from. The folder holding the
  // settings file goes last. Keep that order when adding members.
  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  // Shared with the Session, so a test can change the stored items while the client is alive, or
  // build a second Session on the same store.
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  std::shared_ptr<Session> session;
  platform::FakeClock clock;
  std::unique_ptr<WebClient> web;
  std::unique_ptr<PublishModel> model;
  std::unique_ptr<PublishTab> tab;
  // What the hooks heard, in order of arrival: telemetry lines, sound names, and the ids of notes
  // sent to the sheet.
  std::vector<std::string> events, sounds, stuck;
  int signIns = 0;
};

TEST_F(PublishTabTest, PublishingThroughTheTabStampsPlaysAndTellsThenAgain) {
  apptest::FakeService service;
  make(service.base);
  model->load({sheetWith(0), home.path().toStdString()}, "Fixture");
  // The choices a sheet starts with when it has no record: unlisted, no notes, with the mark, kept
  // live, no PDFs. The event checked below has to report the same values.
  EXPECT_EQ(model->visibility, Visibility::Unlisted);
  EXPECT_FALSE(model->notes);
  EXPECT_TRUE(model->mark && model->live && !model->pdfs);
  find<QPushButton>("Publish")->click();
  // The click only starts the upload; the stamp comes once the service has answered, so the test
  // has to let events run until then.
  ASSERT_TRUE(waitUntil([&] { return model->stamp.has_value(); }));
  EXPECT_EQ(model->stamp->words, "PUBLISHED");
  EXPECT_EQ(stampAnnouncement(*model->stamp), "Published, Unlisted");
  EXPECT_EQ(sounds, (std::vector<std::string>{"peel"}));
  // back() on an empty vector is undefined, so the test stops here if no event was heard.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(
      events.back(),
      R"(sheet_published {"first":true,"live":true,"notes":false,"pdfs":false,"visibility":"unlisted"})");
  EXPECT_TRUE(find<QPushButton>("Publish Again")->isVisible());
  EXPECT_FALSE(find<QPushButton>("Publish")->isVisible());
  EXPECT_EQ(find<QLabel>("headerTitle")->text(), "Published for whoever has the link");
  EXPECT_EQ(find<QLabel>("status")->text(), "Keeps up with the sheet");

  find<QPushButton>("Publish Again")->click();
  // The wait is on the stamp's words, since the first publish has already set a stamp and asking
  // only whether there is one could be met at once by the old one.
  ASSERT_TRUE(waitUntil([&] { return model->stamp->words == "PUBLISHED AGAIN"; }));
  EXPECT_EQ(stampAnnouncement(*model->stamp), "Published Again, Unlisted");

  // The fixture's confirmUnpublish hook says yes, so the click goes straight on to the service.
  // The real dialog is tested in PublishTabInTheApp.
  find<QPushButton>("Unpublish")->click();
  ASSERT_TRUE(waitUntil([&] { return model->flash == "Taken down"; }));
  EXPECT_FALSE(model->published());
  // The flash is timed by the fake clock, so moving that clock on ends it with no real waiting.
  clock.advance(2.5);
  EXPECT_FALSE(model->flash);
}

TEST_F(PublishTabTest, APasswordMustBeFourCharactersUnlessThePageKeepsItsOwn) {
  make("http://127.0.0.1:9");
  // The opacity of ink the field box's outline is drawn in, read half way down its left side.
  auto outlineShade = [&](const char* name) {
    auto* box = tab->findChild<QWidget*>(name);
    // No real shade is negative, so a missing box fails the comparison with 0.4 or 0.7 instead of
    // crashing.
    if (!box) return -1.0;
    const QImage shot = shotAtTwo(*box);
    const double ink = look::paper::tint(look::paper::ink).lightnessF();
    double darkest = 1;
    // The shot has two pixels to a point, so four pixels cover the two leftmost points. The
    // darkest of them is taken as the outline, wherever in that strip it falls.
    for (int x = 0; x < 4; ++x)
      darkest = std::min(darkest, double(shot.pixelColor(x, shot.height() / 2).lightnessF()));
    // Turns lightness back into opacity over white: white gives 0 and full ink gives 1. With ink
    // at lightness 0.2, a darkest pixel of 0.68 gives 0.32 / 0.8 = 0.4. Rounding to one decimal
    // absorbs small differences in blending, so the values can be compared exactly.
    return std::round((1 - darkest) / (1 - ink) * 10) / 10;
  };
  model->load({sheetWith(0), home.path().toStdString()}, "T");
  find<QPushButton>("Protected")->click();
  // A widget has focus only in an active window, and a test run may not get one, so focus is
  // required only when the tab's window is active.
  EXPECT_TRUE(find<QLineEdit>("password")->hasFocus() || !tab->isActiveWindow());
  // The eye shows the password and hides it again, a drawn symbol with no words.
  auto* eye = find<QPushButton>("eye");
  ASSERT_TRUE(eye);
  // Each pass checks the state and then clicks, so the passes see hidden, shown and hidden again.
  // The third click leaves the password shown for the rest of the test.
  for (bool shown : {false, true, false}) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(eye->icon().name(), shown ? "eye.slash" : "eye");
    EXPECT_TRUE(eye->text().isEmpty());
    EXPECT_EQ(eye->toolTip(), shown ? "Hide it" : "Show it");
    EXPECT_EQ(eye->accessibleName(), eye->toolTip());
    EXPECT_EQ(find<QLineEdit>("password")->echoMode(), shown ? QLineEdit::Normal : QLineEdit::Password);
    eye->click();
  }
  struct Case {
    const char* typed;
    bool needs;
  };
  // Counted as the user sees them: three accented letters are three, a family emoji one.
  for (const Case& c : {Case{"", true}, Case{"ab", true}, Case{"abc", true}, Case{"abcd", false},
                        Case{"\u00e9\u00e9\u00e9", true}, Case{"e\u0301e\u0301e\u0301", true},
                        Case{"ab\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
                        Case{"\u00e9\u00e9\u00e9\u00e9", false}}) {
    auto* field = find<QLineEdit>("password");
    field->setText(c.typed);
    // setText() does not emit textEdited, which Qt keeps for changes made by the user, so it is
    // emitted by hand to act as typing.
    Q_EMIT field->textEdited(c.typed);
    // The rule is four characters as seen, not code units. Two letters and the family emoji are
    // ten UTF-16 units but three characters, so a password is still needed; three letters e with a
    // combining accent are six units and also count as three.
    EXPECT_EQ(model->needsPassword(), c.needs) << c.typed;
    EXPECT_EQ(find<QPushButton>("Publish")->isEnabled(), !c.needs) << c.typed;
    EXPECT_EQ(find<QPushButton>("Publish")->toolTip(),
              c.needs ? "Choose a password first" : "Put it up, and get its link");
    // The field box's outline is faint exactly while the password is not enough.
    EXPECT_EQ(outlineShade("passwordBox"), c.needs ? 0.4 : 0.7) << c.typed;
  }
  model->password = "ab";
  // The button is disabled for a password this short, so a click would do nothing. Calling the
  // model directly shows that it keeps the rule itself; an upload that had begun would have left
  // an entry in progress.
  model->publish();
  EXPECT_TRUE(web->progress.empty()) << "refused by the model";

  const sheets::Sheet sheet = sheetWith(0);
  published(sheet,
            {"s", "https://x/p/s", "T", Visibility::Protected, true, false, true, true, 5, std::nullopt});
  // The "ab" set above must not outlive the load: two typed characters would still count as too
  // few. With nothing typed, a page that is already protected needs no new password.
  EXPECT_FALSE(model->needsPassword());
  EXPECT_EQ(model->settings().password, std::nullopt) << "the page keeps its password";
  EXPECT_EQ(find<QLineEdit>("password")->placeholderText(), "A new password");
  EXPECT_EQ(outlineShade("passwordBox"), 0.7);
  EXPECT_EQ(outlineShade("urlBox"), 0.7) << "the link sits in a field box that is never faint";
  EXPECT_EQ(tab->findChild<settings::pages::SymbolMark*>("visibilitySymbol")->symbol(), "lock");
  EXPECT_EQ(find<QLabel>("headerTitle")->text(), "Published, behind a password");
  EXPECT_EQ(find<QLabel>("hint")->text(), "Type a new password to change it.");
  // The page's own password excuses only an empty field. Once one character is typed it is a new
  // password, and the minimum of four applies again.
  model->password = "x";
  // The field was written directly, so touched() has to follow before the widgets are read. The
  // other tests do the same after changing the model or the client by hand.
  model->touched();
  EXPECT_TRUE(model->needsPassword());
  EXPECT_EQ(find<QLabel>("hint")->text(), "At least 4 characters.");
  EXPECT_TRUE(model->hasChanges()) << "a typed password alone is a change";
}

TEST_F(PublishTabTest, TheTabShowsWhatTheSheetAndItsRecordAllow) {
  make("http://127.0.0.1:9");
  // A sheet with no strokes or images has no preview and cannot be published, and the button's
  // tooltip says why.
  model->load({sheets::Sheet::make(), home.path().toStdString()}, "T");
  EXPECT_FALSE(model->preview);
  EXPECT_FALSE(find<QPushButton>("Publish")->isEnabled());
  EXPECT_EQ(find<QPushButton>("Publish")->toolTip(), "There's nothing on this sheet yet");
  // A drawn placeholder, never a symbol's name as words.
  EXPECT_TRUE(find<QLabel>("preview")->text().isEmpty());
  EXPECT_FALSE(find<QLabel>("preview")->pixmap().isNull());

  for (int cards : {0, 1, 2}) {
    model->load({sheetWith(cards), home.path().toStdString()}, "T");
    auto* pdf = tab->findChild<QCheckBox*>();
    (void)pdf;
    // The prefix fits both wordings, so one search covers them: no cards must show no such line,
    // one card the singular, two cards the plural.
    bool shown = false;
    for (auto* label : tab->findChildren<QLabel*>())
      if (label->text().startsWith("The PDF") && label->isVisible()) {
        shown = true;
        EXPECT_EQ(label->text(),
                  cards == 1 ? "The PDF behind its card goes up too" : "The PDFs behind its cards go up too");
      }
    EXPECT_EQ(shown, cards > 0) << cards;
  }
  // The sheet's picture sits 8 points inside the preview's rounded box of faint ink.
  ASSERT_TRUE(model->preview);
  const QPixmap preview = find<QLabel>("preview")->pixmap();
  // The size is compared in points, so it holds whatever the screen's pixel ratio; the pixel
  // positions below are multiplied by that ratio.
  EXPECT_EQ(preview.deviceIndependentSize(), QSizeF(190, 128));
  const QImage box = preview.toImage();
  const double ratio = preview.devicePixelRatio();
  EXPECT_EQ(box.pixelColor(0, 0).alpha(), 0) << "rounded";
  // The point (4, 64) is half way down and inside the 8 point margin, so only the box's faint fill
  // is there, not the picture. At a ratio of 2 it is pixel (8, 128).
  EXPECT_NEAR(box.pixelColor(int(4 * ratio), int(64 * ratio)).alphaF(), 0.05, 0.01);

  // A spinner turns beside an upload's progress, and while changed settings are saved.
  auto spinning = [&](const char* name) { return tab->findChild<QProgressBar*>(name)->isVisible(); };
  auto visibilitySymbol = [&] {
    return std::string(tab->findChild<settings::pages::SymbolMark*>("visibilitySymbol")->symbol());
  };
  const sheets::Sheet sheet = sheetWith(0);
  model->load({sheet, home.path().toStdString()}, "T");
  // A progress text under the sheet's id is what makes the tab show an upload. Setting and
  // clearing it by hand gives both states with no service running.
  web->progress[sheet.id] = "Sending 1 of 2…";
  model->touched();
  EXPECT_TRUE(spinning("uploading"));
  web->progress.clear();
  model->touched();
  EXPECT_FALSE(spinning("uploading"));
  published(sheet,
            {"s", "https://x/p/s", "T", Visibility::Public, false, false, true, false, 5, std::nullopt});
  EXPECT_FALSE(spinning("applying"));
  model->applying = true;
  model->touched();
  EXPECT_TRUE(spinning("applying"));
  model->applying = false;
  model->touched();
  EXPECT_FALSE(spinning("applying"));
  // The status line: who can open it, its title, then how it keeps up with the sheet.
  EXPECT_EQ(visibilitySymbol(), "globe");
  EXPECT_EQ(find<QLabel>("headerTitle")->text(), "Published for anyone to find");
  // What follows these ten characters depends on the record's date, so only the opening is
  // compared, and the next check makes sure that something comes after it.
  EXPECT_EQ(find<QLabel>("status")->text().left(10), "As it was ");
  EXPECT_GT(find<QLabel>("status")->text().size(), 10);
  EXPECT_FALSE(spinning("uploadingAgain"));
  EXPECT_FALSE(find<QPushButton>("Save Changes")->isVisible());
  // The record says Public, so choosing Unlisted is a change to save. Save Changes then appears
  // and takes over from Publish Again as the default button, the one Return presses.
  find<QPushButton>("Unlisted")->click();
  EXPECT_TRUE(find<QPushButton>("Save Changes")->isVisible());
  EXPECT_TRUE(find<QPushButton>("Save Changes")->isDefault());
  EXPECT_FALSE(find<QPushButton>("Publish Again")->isDefault());
  model->live = true;
  // Back to the record's own visibility, so that no difference there hides what live and pdfs do
  // to hasChanges().
  model->visibility = Visibility::Public;
  model->pdfs = true;
  EXPECT_FALSE(model->hasChanges()) << "live and pdfs are not changes to save";

  // The same progress text as before, but for a page that is up: the title stays, the status line
  // gives way to the progress with its own spinner beside it, and both page buttons are disabled
  // until it ends.
  web->progress[sheet.id] = "Sending 1 of 2…";
  model->touched();
  EXPECT_EQ(find<QLabel>("headerTitle")->text(), "Published for anyone to find");
  EXPECT_EQ(find<QLabel>("status")->text(), "Sending 1 of 2…");
  EXPECT_TRUE(spinning("uploadingAgain"));
  EXPECT_FALSE(spinning("uploading")) << "the action row's is for a page not yet up";
  EXPECT_FALSE(find<QPushButton>("Unpublish")->isEnabled());
  EXPECT_FALSE(find<QPushButton>("Publish Again")->isEnabled());
  web->progress.clear();
  // This changes the client's record, not the choice held in the model, and the status line moves
  // from its dated wording to the one for a live page.
  web->sheets[sheet.id].live = true;
  model->touched();
  EXPECT_FALSE(spinning("uploadingAgain"));
  EXPECT_EQ(find<QLabel>("status")->text(), "Keeps up with the sheet");

  // The trouble's code decides whether the button is offered: "signedout" brings Sign In…, and
  // "failed" below takes it away again.
  model->trouble = Problem{"signedout", std::string(core::publish::kSignedOut)};
  model->touched();
  EXPECT_TRUE(find<QPushButton>("Sign In…")->isVisible());
  find<QPushButton>("Sign In…")->click();
  EXPECT_EQ(signIns, 1);
  model->trouble = Problem{"failed", "No."};
  model->touched();
  EXPECT_FALSE(find<QPushButton>("Sign In…")->isVisible());

  secrets->items.clear();
  // A new Session on the emptied store must start signed out. The client made in make() is not
  // asked, as it was built while the token was there.
  auto signedOut = std::make_unique<WebClient>(*defaults, std::make_shared<Session>(secrets), clock);
  EXPECT_FALSE(signedOut->signedIn());
}

// Each button, the flash, the trouble, every option row and the password carry their drawn
// symbols, which the application ships.
TEST_F(PublishTabTest, ButtonsRowsAndMarksCarryTheirSymbols) {
  make("http://127.0.0.1:9");
  const sheets::Sheet sheet = sheetWith(1);
  model->load({sheet, home.path().toStdString()}, "T");
  struct Titled {
    const char* title;
    const char* symbol;
  };
  // Every title is looked up on a sheet that is not published. That works because find() returns
  // hidden buttons too, so Unpublish and Save Changes need no state of their own.
  for (const auto& c : {Titled{"Copy Link", "doc.on.doc"}, Titled{"Open", "arrow.up.right"},
                        Titled{"Publish", "paperplane.fill"}, Titled{"Unpublish", "trash"},
                        Titled{"Save Changes", "checkmark"}, Titled{"Publish Again", "arrow.clockwise"}}) {
    SCOPED_TRACE(c.title);
    // The cast gives null both for a missing button and for one of another class, so the next line
    // catches either.
    auto* button = dynamic_cast<look::paper::Button*>(find<QPushButton>(c.title));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->symbol(), c.symbol);
    EXPECT_TRUE(look::hasSymbol(c.symbol));
    EXPECT_EQ(button->text(), c.title);
    // The symbol takes its room before the title.
    EXPECT_GT(button->sizeHint().width(),
              look::paper::buttonSize(button->look(), button->text(), button).width() + 14);
  }
  // Only the option rows' marks are named "symbol"; the key, flash and trouble marks have names of
  // their own and are read through symbolOf.
  auto marks = [&] {
    std::vector<std::string> shown;
    for (auto* mark : tab->findChildren<settings::pages::SymbolMark*>())
      if (mark->objectName() == "symbol") shown.emplace_back(mark->symbol());
    return shown;
  };
  EXPECT_EQ(marks(), (std::vector<std::string>{"bubble.left.and.text.bubble.right",
                                               "arrow.triangle.2.circlepath", "doc.richtext", "heart"}));
  auto symbolOf = [&](const char* name) {
    return std::string(tab->findChild<settings::pages::SymbolMark*>(name)->symbol());
  };
  EXPECT_EQ(symbolOf("keySymbol"), "key");
  EXPECT_EQ(symbolOf("flashSymbol"), "checkmark");
  struct Trouble {
    const char* code;
    const char* symbol;
  };
  // "signedout" comes twice so that the symbol is seen to change in both directions, not only away
  // from its first value.
  for (const auto& c :
       {Trouble{"signedout", "person.crop.circle"}, Trouble{"failed", "exclamationmark.triangle.fill"},
        Trouble{"signedout", "person.crop.circle"}}) {
    model->trouble = Problem{c.code, "No."};
    model->touched();
    EXPECT_EQ(symbolOf("troubleSymbol"), c.symbol) << c.code;
    EXPECT_EQ(tab->findChild<settings::pages::SymbolMark*>("troubleSymbol")->colour(),
              look::paper::tint(look::paper::red));
  }
  // The chosen card's mark is a filled circle round its tick; the others' an empty ring.
  for (const char* name : {"Public", "Unlisted", "Protected"}) {
    auto* card = find<QPushButton>(name);
    const QImage shot = shotAtTwo(*card);
    // The point is 20 in from the card's right edge and 17 down, 4 above the ring's centre, so it
    // meets the fill and not the tick. On a card 180 wide it is (160, 17), pixel (320, 34) in the
    // shot.
    const QPointF inRing(card->width() - 12 - 8, 12 + 1 + 8 - 4);
    // Comparing with isChecked() tests both sides: the chosen card has to be dark there, and the
    // others must not be.
    EXPECT_EQ(shot.pixelColor((inRing * 2).toPoint()).lightness() < 100, card->isChecked()) << name;
  }
  for (const char* drawn : {"bubble.left.and.text.bubble.right", "heart", "key", "person.crop.circle",
                            "exclamationmark.triangle.fill", "checkmark.circle.fill"})
    EXPECT_TRUE(look::hasSymbol(drawn)) << drawn;
}

// The sign-in link follows the session while the tab is open: the session ending here, with the
// page's record forgotten before the token goes, or none to forget, shows it; a sign-in hides it.
TEST_F(PublishTabTest, TheSignInLinkFollowsTheSessionWhileTheTabIsOpen) {
  make("http://127.0.0.1:9");
  // Built on the tab's own session and client, so signing out through it reaches what the tab is
  // showing.
  AccountStore accounts(session, *web, {});
  auto* link = find<QPushButton>("Sign in to publish");
  for (bool wasPublished : {true, false}) {
    const sheets::Sheet sheet = sheetWith(0);
    if (wasPublished)
      published(sheet,
                {"s", "https://x/p/s", "T", Visibility::Public, false, true, true, true, 5, std::nullopt});
    else
      model->load({sheet, home.path().toStdString()}, "T");
    // The second pass begins signed out, as the first one ended, so storing a token also tests
    // that a sign-in hides the link again.
    session->store("tok-2");
    ASSERT_TRUE(waitUntil([&] { return web->signedIn(); }));
    EXPECT_FALSE(link->isVisible()) << "signed in, published " << wasPublished;
    // Nothing is awaited and touched() is not called after this: the record has to be gone and the
    // link visible by the time the call returns.
    accounts.signOutLocally();
    EXPECT_FALSE(model->published());
    EXPECT_TRUE(link->isVisible()) << "signed out, published " << wasPublished;
  }
}

// "Sign in to publish" is underlined as a link is: one unbroken line of ink under nearly all
// its words, which letters alone never draw.
TEST_F(PublishTabTest, TheSignInLinkIsUnderlined) {
  // Emptied before make(), so the Session finds no token when it is built and the link is on show
  // from the start.
  secrets->items.clear();
  make("http://127.0.0.1:9");
  model->load({sheetWith(0), home.path().toStdString()}, "T");
  auto* link = find<QPushButton>("Sign in to publish");
  ASSERT_TRUE(link && link->isVisible());
  const QImage shot = shotAtTwo(*link);
  // The width of the words in the button's own font, doubled because the shot has two pixels to a
  // point.
  const int words = int(QFontMetricsF(look::paper::buttonFont(look::paper::ButtonStyle::quiet, link))
                            .horizontalAdvance(link->text()) *
                        2);
  int longest = 0;
  for (int y = 0; y < shot.height(); ++y) {
    int run = 0;
    for (int x = 0; x < shot.width(); ++x) {
      // Counts dark pixels in a row and starts again at each light one. Gaps between letters keep
      // the runs in text short, while an underline gives one run nearly as wide as the words.
      run = qGray(shot.pixel(x, y)) < 200 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // For words 230 pixels wide the run must be longer than 207, which leaves a little room for the
  // line's ends.
  EXPECT_GT(longest, words * 9 / 10) << words;
}

// The option switches: an ink knob at the trailing end on amber when on, a faint one at the
// leading end on white when off; a click slides it across.
TEST_F(PublishTabTest, SwitchesShowTheirKnobAtTheEndTheyAreSwitchedTo) {
  make("http://127.0.0.1:9");
  model->load({sheetWith(0), home.path().toStdString()}, "T");
  QCheckBox* notes = nullptr;
  // The switch is told apart by its accessible name, the one given to screen readers.
  for (auto* toggle : tab->findChildren<QCheckBox*>())
    if (toggle->accessibleName() == "People can leave notes") notes = toggle;
  ASSERT_TRUE(notes);
  auto shade = [&](QPointF at) {
    // A new shot at each call, so the wait at the end of the test sees the knob as it moves.
    QImage shot = shotAtTwo(*notes);
    return shot.pixelColor((at * 2).toPoint());
  };
  // The knob's centre at either end, and the capsule's middle between them.
  const QPointF leading(1 + 4 + 7, 12), trailing(1 + 38 - 4 - 7, 12);
  auto expectShown = [&](bool on) {
    SCOPED_TRACE(on);
    const QColor knob = shade(on ? trailing : leading), bare = shade(on ? leading : trailing);
    // The knob's lightness may be up to 24 away from 40 when on, so 16 to 64, or from 165 when
    // off, so 141 to 189. The two ranges do not meet, and the bare end has to match its colour
    // exactly.
    EXPECT_LT(std::abs(knob.lightness() - (on ? 40 : 165)), 25) << knob.name().toStdString();
    EXPECT_EQ(bare.name(), on ? look::paper::tint(look::paper::accent).name() : QString("#ffffff"));
  };
  for (bool on : {true, false, true}) {
    model->notes = on;
    model->touched();
    // Checked straight after touched(), with no wait: a change that comes from the model puts the
    // knob at its end at once. Only the click below is given time to slide.
    expectShown(on);
  }
  notes->click();
  // The loop left the switch on, so the click turns it off. The model changes at once, while the
  // drawing catches up in the wait that follows.
  EXPECT_FALSE(model->notes);
  // Sliding, the knob passes through the shades between.
  ASSERT_TRUE(waitUntil(
      [&] { return std::abs(shade(leading).lightness() - 165) < 25 && shade(trailing).lightness() > 250; }));
  expectShown(false);
}

TEST_F(PublishTabTest, VisitorNotesListTheLatestFirstAndStickInTheirOrder) {
  make("http://127.0.0.1:9");
  const sheets::Sheet sheet = sheetWith(0);
  published(sheet, {"s", "https://x/p/s", "T", Visibility::Public, false, true, true, true, 5, std::nullopt});
  EXPECT_TRUE(find<QLabel>("None yet.")->isVisible());
  EXPECT_EQ(find<QLabel>("notesCount")->text(), "0");
  for (const char* faint : {"None yet.", "notesCount"})
    EXPECT_EQ(find<QLabel>(faint)->palette().color(QPalette::WindowText),
              look::paper::tint(look::paper::ink, 0.7))
        << faint;
  EXPECT_FALSE(find<QPushButton>("Stick All on the Sheet")->isVisible());

  // The notes go in oldest first. The list must show c, b, a, while sticking them all must hand
  // over a, b, c. Note b has no name and ten lines, for the fallback name and the cut body.
  web->notes[sheet.id] = {{"a", 1, 1, "Ada", "one", 1.7e12},
                          {"b", 2, 2, "", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 1.7e12},
                          {"c", 3, 3, "Cy", "three", 1.7e12}};
  model->touched();
  tab->resize(420, 900);
  // Heights are measured below, so the layout for the new width and rows has to have run first.
  QApplication::processEvents();
  // Rows are known by an object name of "note-" and the note's id. The dash matters: "notesCount"
  // also begins with "note" but is not a row.
  std::vector<std::string> rows;
  for (auto* row : tab->findChildren<QWidget*>())
    if (row->objectName().startsWith("note-")) rows.push_back(row->objectName().toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"note-c", "note-b", "note-a"}));
  auto* someone = tab->findChild<QWidget*>("note-b");
  EXPECT_EQ(someone->findChild<QLabel*>("initial")->text(), "S");
  EXPECT_EQ(someone->findChild<QLabel*>("name")->text(), "Someone");
  EXPECT_EQ(someone->findChild<QLabel*>("when")->palette().color(QPalette::WindowText),
            look::paper::tint(look::paper::ink, 0.7));
  EXPECT_EQ(someone->findChild<QLabel*>("body")->text(), "1\n2\n3");
  auto* body = someone->findChild<QLabel*>("body");
  // Line spacing is the font's height plus its leading, so three whole lines are at least three
  // heights and at most three spacings tall.
  EXPECT_LE(body->height(), 3 * body->fontMetrics().lineSpacing());
  EXPECT_GE(body->height(), 3 * body->fontMetrics().height());
  // A note without a name takes the colour of the name it is shown under, so its label and its
  // colour agree.
  EXPECT_EQ(canvas::visitorColour(""), canvas::visitorColour("Someone"));
  EXPECT_EQ(canvas::visitorColour("Ada"), canvas::visitorColour("Ada"));
  find<QPushButton>("Stick All on the Sheet")->click();
  EXPECT_EQ(stuck, (std::vector<std::string>{"a", "b", "c"}));

  // The initial is the name's first character as read, and a body that wraps stops at three lines.
  std::string wraps;
  // 60 times 25 characters with no line break, so this body can only reach its limit by wrapping,
  // unlike note b, which is cut at its own breaks.
  for (int i = 0; i < 60; ++i) wraps += "tides come in and go out ";
  web->notes[sheet.id] = {{"d", 1, 1, "\xF0\x9F\x90\x99 Oz", "x", 1.7e12},
                          {"e", 2, 2, "e\xCC\x81va", "x", 1.7e12},
                          {"f", 3, 3, "Fay", wraps, 1.7e12}};
  model->touched();
  QApplication::processEvents();
  // The initial has to be a whole character: the first UTF-16 unit alone would be half of this
  // emoji, and in the next row would lose the accent. Letters are also put in upper case.
  EXPECT_EQ(tab->findChild<QWidget*>("note-d")->findChild<QLabel*>("initial")->text(), "\xF0\x9F\x90\x99");
  EXPECT_EQ(tab->findChild<QWidget*>("note-e")->findChild<QLabel*>("initial")->text(), "E\xCC\x81");
  auto* wrapped = tab->findChild<QWidget*>("note-f")->findChild<QLabel*>("body");
  EXPECT_GT(wrapped->height(), 2 * wrapped->fontMetrics().lineSpacing());
  EXPECT_LE(wrapped->height(), 3 * wrapped->fontMetrics().lineSpacing());
}

// The tab's states at 2 pixels a point: a sheet not put up yet, an empty sheet, a page with its
// visitors' notes (dated three days back, so they read the same whenever drawn), sending, and
// signed out.
TEST_F(PublishTabTest, EachStateDrawsAsItsGolden) {
  make("http://127.0.0.1:9");
  tab->resize(620, 580);
  // Once what scrolls has been laid out for the rows that came and went.
  auto settledShot = [&] {
    // Laying out can post further events, for instance when a scrolling area changes size, so the
    // queue is run several times before the shot.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return shotAtTwo(*tab);
  };
  model->load({sheetWith(1), home.path().toStdString()}, "Field notes");
  expectGolden(settledShot(), "publish", "tab_new");
  model->load({sheets::Sheet::make(), home.path().toStdString()}, "Field notes");
  expectGolden(settledShot(), "publish", "tab_empty");

  using namespace std::chrono;
  const double before =
      double(duration_cast<seconds>((system_clock::now() - hours(72)).time_since_epoch()).count());
  // The record's date is in seconds and a note's is in milliseconds, hence the factor of 1000 for
  // the same moment.
  const double created = before * 1000;
  const sheets::Sheet sheet = sheetWith(0);
  published(sheet, {"s", "https://x/p/s", "Field notes", Visibility::Public, false, true, true, false, before,
                    std::nullopt});
  web->notes[sheet.id] = {{"a", 1, 1, "Ada", "Lovely tides", created},
                          {"b", 2, 2, "", "Where is this?\nAnd when?", created}};
  model->touched();
  expectGolden(settledShot(), "publish", "tab_notes");
  web->progress[sheet.id] = "Sending 1 of 2…";
  model->touched();
  expectGolden(settledShot(), "publish", "tab_sending");
  // Cleared before the trouble is set, so the signed-out picture does not still show the upload.
  // The record and its notes stay from the steps before.
  web->progress.clear();
  model->trouble = Problem{"signedout", std::string(core::publish::kSignedOut)};
  model->touched();
  expectGolden(settledShot(), "publish", "tab_signed_out");
}

// At the size the export panel gives it, in each state, every word of the tab shows whole: the
// choices of who can open it wrap their descriptions rather than cut them.
TEST_F(PublishTabTest, EveryWordFitsAtTheExportPanelsSize) {
  make("http://127.0.0.1:9");
  // A child, as in the panel: placed at that size whatever its layout would like.
  QWidget panel;
  tab->setParent(&panel);
  tab->setGeometry(0, 0, 576, 584);
  panel.resize(576, 584);
  panel.show();
  const sheets::Sheet sheet = sheetWith(1);
  struct Case {
    const char* name;
    std::function<void()> state;
  };
  // The states build on each other and must run in this order: "protected" only changes the model
  // that "new" has loaded.
  const Case cases[] = {{"new",
                         [&] {
                           model->load({sheet, home.path().toStdString()}, "Field notes");
                         }},
                        {"protected",
                         [&] {
                           model->visibility = Visibility::Protected;
                           model->touched();
                         }},
                        {"published", [&] {
                           // The long address tests the link's box, and the notes and the trouble
                           // are added so that as many words as possible are on show at once.
                           published(sheet,
                                     {"s", "https://vovadavare.test/p/a-rather-long-address-for-this-sheet",
                                      "T", Visibility::Protected, true, true, true, false, 5, std::nullopt});
                           web->notes[sheet.id] = {{"a", 1, 1, "Ada", "Lovely tides", 1000}};
                           model->trouble = Problem{"signedout", std::string(core::publish::kSignedOut)};
                           model->touched();
                         }}};
  for (const auto& c : cases) {
    c.state();
    // Laid out again, rows that came and went included.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // An empty result means no word is cut; otherwise the failure message names the words.
    EXPECT_EQ(apptest::cutWords(*tab).toStdString(), "") << c.name;
  }
  // The panel is a local and would delete its children when the test ends, and the fixture's
  // unique_ptr would then delete the tab a second time. The checks above are EXPECTs, which do not
  // return early, so this line is reached.
  tab->setParent(nullptr);
}

// The tab as the export panel makes it: its confirmation is the controller's own dialog, answered
// here as a user would.
class PublishTabInTheApp : public shelltest::ShellFixture {};

TEST_F(PublishTabInTheApp, UnpublishAsksInADialogAndTakesThePageDown) {
  make();
  zazez->standIns().runAlert = nullptr;
  apptest::FakeService service;
  defaults->setText("webHost", service.base.toStdString());
  auto keys = std::make_shared<platform::FakeSecrets>();
  keys->items[{kSessionService, kSessionKey}] = "tok-1";
  WebClient web(*defaults, std::make_shared<Session>(keys), clock);
  sheets::Sheet sheet = inkedSheet();
  // Starts out holding a Problem, so the wait below ends only when the callback passes none. A
  // callback that never came and a publish that failed both run into the time limit.
  std::optional<Problem> problem{Problem{}};
  web.publish({sheet, root}, "Plans", {Visibility::Unlisted, std::nullopt, false, true, true, false},
              [&](std::optional<Problem> p) { problem = p; });
  ASSERT_TRUE(waitUntil([&] { return !problem; }));
  ASSERT_EQ(service.state()["sheets"].if_object()->size(), 1u);

  PublishModel model(web, clock, drawn);
  // The controller's own hooks, in place of the ones the other fixture makes, so the click goes
  // through the confirmation the application uses.
  PublishTab tab(model, shell::publishHooks(*zazez));
  tab.show();
  model.load({sheet, root}, "Plans");
  QPushButton* unpublish = nullptr;
  for (auto* b : tab.findChildren<QPushButton*>())
    if (b->text() == "Unpublish") unpublish = b;
  ASSERT_TRUE(unpublish);

  // Cancel first, then the dialog's own "Unpublish".
  for (const QString answer : {"Cancel", "Unpublish"}) {
    SCOPED_TRACE(answer.toStdString());
    QStringList asked;
    QTimer press;
    // The click below does not return while the modal dialog is open, so the answer has to come
    // from inside the dialog's event loop, which keeps timers running.
    QObject::connect(&press, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A tick may come before the dialog is up; it does nothing and the next one, 50 ms later,
      // tries again.
      if (!box) return;
      // Added to at each tick that finds a dialog, so the exact comparison below also shows that
      // it was asked once and closed at the first answer.
      asked << box->text() << box->informativeText();
      for (auto* button : box->buttons())
        if (button->text() == "Unpublish")
          EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(0xdd, 0x33, 0x33))
              << "in the red of destructive buttons";
      // A second loop, so that every button's colour has been checked before a click ends the
      // dialog.
      for (auto* button : box->buttons())
        if (button->text() == answer) button->click();
    });
    press.start(50);
    unpublish->click();
    press.stop();
    EXPECT_EQ(asked, (QStringList{"Take this sheet's page down?",
                                  "The link will stop working and visitors' notes will be deleted. The sheet "
                                  "itself isn't changed."}));
    // After Cancel the page must still be on the service and the model no longer confirming, so
    // that the second round's click can ask again.
    if (answer == "Cancel") {
      QApplication::processEvents();
      EXPECT_EQ(service.state()["sheets"].if_object()->size(), 1u);
      EXPECT_FALSE(model.confirmingUnpublish);
    }
  }
  // Taking the page down needs the service's answer, so its state is read only after the flash
  // says it is done.
  ASSERT_TRUE(waitUntil([&] { return model.flash == "Taken down"; }));
  EXPECT_TRUE(service.state()["sheets"].if_object()->empty());
  EXPECT_FALSE(model.published());
}

}  // namespace publish_tab_test
}  // namespace account
