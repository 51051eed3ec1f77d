// The settings' Drawing, Workspaces, Extensions, Obsidian, MCP AI and About sections, and the
// shortcut recorder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/agent/AgentSetup.h"
#include "app/agent/Mcp.h"
#include "app/canvas/CanvasView.h"
#include "app/keys/OpenKey.h"
#include "app/look/OneLineLabel.h"
#include "app/look/Paper.h"
#include "app/platform/LinuxDesktop.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/DrawingSection.h"
#include "app/settings/pages/ObsidianSection.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/settings/pages/WorkspacesSection.h"
#include "app/symbols/Symbols.h"
#include "app/sync/SyncCenter.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/shell_fixture.h"
#include "app/vaults/Vaults.h"
#include "app/version/Version.h"
#include "app/welcome/WelcomeWindow.h"
#include "core/json/reader.h"

namespace settings::pages {
namespace settings_sections_test {

namespace fs = std::filesystem;
using shell::OpenKey;

TEST(OpenKeyDetail, FollowsTheKeyTheShortcutAndThePermission) {
  struct Case {
    OpenKey key;
    bool shortcut, taken, granted;
    const char* detail;
  };
  const Case cases[] = {
      {OpenKey::custom, false, false, true, "Click Record, then press a shortcut with ⌘, ⌃ or ⌥."},
      {OpenKey::custom, true, true, true, "Another app uses this shortcut."},
      {OpenKey::custom, true, false, false, "Works in any app."},
      {OpenKey::off, false, false, true, "Click or drag the charm to open the zazez."},
      {OpenKey::option, false, false, true, "Works in any app."},
      {OpenKey::rightCommand, false, false, false,
       "Works while a tool is out. Allow Input Monitoring to use it anywhere."},
      {OpenKey::backtick, false, false, false,
       "Works while a tool is out. Allow Input Monitoring to use it anywhere. Backticks are still typed in "
       "the app "
       "you're in."},
      {OpenKey::backtick, false, false, true,
       "Works in any app. Backticks are still typed in the app you're in."},
      // Only the own shortcut shows the refusal.
      {OpenKey::optionSpace, false, true, false, "Works in any app."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openKeyDetail(c.key, c.shortcut, c.taken, c.granted), c.detail) << int(c.key);
}

class SectionsTest : public shelltest::ShellFixture {
 protected:
  ~SectionsTest() override {
    agentServer = nullptr;
    openURL = nullptr;
  }
  // A key press as X delivers it: the keysym and the Qt modifiers.
  static bool press(QWidget* to, int qtKey, uint32_t keysym, Qt::KeyboardModifiers mods = {},
                    QString text = {}) {
    QKeyEvent event(QEvent::KeyPress, qtKey, mods, 0, keysym, 0, text);
    return QApplication::sendEvent(to, &event);
  }
  QLabel* detailOf(QWidget* section, const QString& title) {
    for (auto* label : section->findChildren<QLabel*>())
      if (label->text() == title) {
        auto* row = label->parentWidget();
        auto labels = row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return labels.size() > 1 ? labels[1] : nullptr;
      }
    return nullptr;
  }
};

// The application talks X under Wayland too: the session type decides, in one place, whether a
// double tap is heard in other apps, for the Drawing section, the welcome and the resting hint.
TEST_F(SectionsTest, UnderWaylandNothingSaysTheKeyIsHeardEverywhere) {
  const QByteArray before = qgetenv("XDG_SESSION_TYPE");
  make().start();
  zazez->setOpenKey(OpenKey::option);
  for (const char* session : {"x11", "wayland"}) {
    SCOPED_TRACE(session);
    qputenv("XDG_SESSION_TYPE", session);
    const bool x11 = std::string(session) == "x11";
    DrawingSection section(zazez->settingsNeeds());
    section.show();
    EXPECT_EQ(
        detailOf(&section, "Open and close the zazez")->text().toStdString(),
        x11 ? "Works in any app." : "Works while a tool is out. Allow Input Monitoring to use it anywhere.");
    auto* allow = section.findChild<QPushButton*>("allow");
    ASSERT_TRUE(allow);
    EXPECT_EQ(!allow->isHidden(), !x11);
    EXPECT_EQ(welcome::WelcomeWindow::listenCheck()(), x11);
    if (!x11) EXPECT_EQ(zazez->openKeyHint(), std::nullopt);
  }
  if (before.isNull())
    qunsetenv("XDG_SESSION_TYPE");
  else
    qputenv("XDG_SESSION_TYPE", before);
}

// The ink size row names the keys that change the ink while drawing: + and − step it, and the
// brackets, which turn shapes and stickers, leave it.
TEST_F(SectionsTest, TheInkSizeRowNamesTheKeysThatChangeIt) {
  make().start();
  DrawingSection section(zazez->settingsNeeds());
  EXPECT_EQ(detailOf(&section, "Ink size")->text().toStdString(), "Change it while drawing with + and −.");
  zazez->setTool(shell::DrawingTool::pencil);
  zazez->setInkSize(shell::InkSize::regular);
  struct Case {
    int key;
    const char* text;
    shell::InkSize after;
  };
  const Case cases[] = {{'+', "+", shell::InkSize::bold},
                        {'-', "-", shell::InkSize::regular},
                        {'[', "[", shell::InkSize::regular},
                        {']', "]", shell::InkSize::regular}};
  for (const auto& c : cases) {
    zazez->canvas().model.keyDown(canvas::KeyPress{.key = c.key, .text = c.text});
    EXPECT_EQ(zazez->settings().inkSize, c.after) << c.text;
  }
}

TEST_F(SectionsTest, TheRecorderTakesEveryKeyAndStoresAnAcceptedOne) {
  make().start();
  zazez->setOpenKey(OpenKey::custom);
  DrawingSection section(zazez->settingsNeeds());
  section.show();
  auto* recorder = section.recorder();
  EXPECT_FALSE(recorder->isHidden());
  EXPECT_EQ(recorder->label(), "Record…");
  EXPECT_EQ(detailOf(&section, "Open and close the zazez")->text().toStdString(),
            "Click Record, then press a shortcut with Ctrl, Super or Alt.");

  // A field with the focus gets nothing while recording.
  QLineEdit field;
  field.show();
  field.setFocus();
  recorder->toggle();
  EXPECT_TRUE(zazez->recordingShortcut());
  EXPECT_EQ(recorder->label(), "Type a shortcut…");
  // A modifier's own press comes first on X: it waits for its key, refusing nothing.
  press(&field, Qt::Key_Control, 0xffe3);
  press(&field, Qt::Key_Alt, 0xffe9, Qt::ControlModifier);
  EXPECT_TRUE(recorder->recording());
  EXPECT_FALSE(recorder->refused());
  EXPECT_EQ(recorder->label(), "Type a shortcut…");
  press(&field, Qt::Key_K, 0x6b, {}, "k");
  EXPECT_TRUE(recorder->recording());
  EXPECT_TRUE(recorder->refused());
  EXPECT_EQ(recorder->label(), "Add Ctrl, Super or Alt");
  EXPECT_TRUE(field.text().isEmpty());
  // Shift and Escape is an ordinary key, and refused.
  press(&field, Qt::Key_Escape, 0xff1b, Qt::ShiftModifier);
  EXPECT_TRUE(recorder->recording());

  // Ctrl is the command key: ⌘K, key code 40, modifiers 256; the hot key is grabbed.
  press(&field, Qt::Key_K, 0x6b, Qt::ControlModifier, "\x0b");
  EXPECT_FALSE(recorder->recording());
  EXPECT_FALSE(zazez->recordingShortcut());
  ASSERT_TRUE(zazez->settings().openShortcut);
  EXPECT_EQ(zazez->settings().openShortcut->keyCode, 40);
  EXPECT_EQ(zazez->settings().openShortcut->modifiers, 256);
  EXPECT_EQ(zazez->settings().openShortcut->label, "⌘K");
  EXPECT_EQ(defaults->bytes("openShortcut"), zazez->settings().openShortcut->toJson());
  EXPECT_EQ(hotKeys.held, (std::pair<int, int>{40, 256}));
  EXPECT_EQ(recorder->label(), "Ctrl+K");
  EXPECT_EQ(detailOf(&section, "Open and close the zazez")->text(), "Works in any app.");
  EXPECT_TRUE(field.text().isEmpty());

  // While recording the hot key is let go, so the current shortcut records again.
  recorder->toggle();
  EXPECT_FALSE(hotKeys.held);
  // Keys taken alone, and Escape alone stopping with nothing changed.
  struct Case {
    int qtKey;
    uint32_t keysym;
    int keyCode;
    const char* label;
  };
  for (const Case& c :
       {Case{Qt::Key_F5, 0xffc2, 96, "F5"}, Case{Qt::Key_Delete, 0xffff, 117, "Fwd Delete"}}) {
    if (!recorder->recording()) recorder->toggle();
    press(&field, c.qtKey, c.keysym);
    ASSERT_TRUE(zazez->settings().openShortcut);
    EXPECT_EQ(zazez->settings().openShortcut->keyCode, c.keyCode);
    EXPECT_EQ(zazez->settings().openShortcut->modifiers, 0);
    EXPECT_EQ(zazez->settings().openShortcut->label, c.label);
  }
  recorder->toggle();
  press(&field, Qt::Key_Escape, 0xff1b);
  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(zazez->settings().openShortcut->label, "Fwd Delete");
  EXPECT_EQ(hotKeys.held, (std::pair<int, int>{117, 0}));

  // Another client holding the shortcut: stored all the same, and the detail says so.
  hotKeys.taken.insert({40, 4096});
  recorder->toggle();
  press(&field, Qt::Key_K, 0x6b, Qt::MetaModifier);
  EXPECT_EQ(zazez->settings().openShortcut->modifiers, 4096);
  EXPECT_TRUE(zazez->openKeyGrab().taken());
  EXPECT_EQ(detailOf(&section, "Open and close the zazez")->text(), "Another app uses this shortcut.");

  // A page replaced while it records lets the recording go.
  {
    DrawingSection replaced(zazez->settingsNeeds());
    replaced.show();
    replaced.recorder()->toggle();
    EXPECT_TRUE(zazez->recordingShortcut());
  }
  EXPECT_FALSE(zazez->recordingShortcut());
  EXPECT_TRUE(zazez->openKeyGrab().taken());  // grabbed again, and still taken

  // Leaving the own shortcut while recording takes the recorder away and stops it.
  recorder->toggle();
  zazez->setOpenKey(OpenKey::optionSpace);
  EXPECT_TRUE(recorder->isHidden());
  EXPECT_FALSE(recorder->recording());
  EXPECT_FALSE(zazez->recordingShortcut());
  EXPECT_EQ(hotKeys.held, (std::pair<int, int>{49, 2048}));
}

// Keys typed by xdotool on a display of the check's own, as X delivers them (settings_e2e.py).
TEST_F(SectionsTest, TheRecorderTakesKeysTypedOnTheDisplay) {
  if (!std::getenv("VOVA_TYPED_KEYS") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs a display of its own";
  // The display's own hot keys, so a recorded shortcut is grabbed as the application grabs it.
  grabs = std::make_unique<platform::X11Desktop>();
  make().start();
  zazez->setOpenKey(OpenKey::custom);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* section = new DrawingSection(zazez->settingsNeeds());
  auto* field = new QLineEdit;
  column->addWidget(section);
  column->addWidget(field);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  // Typed on the display; the wait ends once `heard` holds, which a busy display may take long to reach.
  auto type = [](const char* keys, const std::function<bool()>& heard) {
    QProcess::execute("xdotool", {"key", "--delay", "50", keys});
    return apptest::waitUntil(heard);
  };
  auto* recorder = section->recorder();
  recorder->toggle();
  EXPECT_TRUE(type("k", [&] { return recorder->refused(); })) << "k is refused";
  EXPECT_TRUE(recorder->recording());
  EXPECT_TRUE(recorder->refused());
  EXPECT_TRUE(type("ctrl+k", [&] { return !recorder->recording(); })) << "ctrl+k ends the recording";
  ASSERT_TRUE(zazez->settings().openShortcut);
  EXPECT_EQ(zazez->settings().openShortcut->keyCode, 40);
  EXPECT_EQ(zazez->settings().openShortcut->modifiers, 256);
  EXPECT_EQ(defaults->bytes("openShortcut"), zazez->settings().openShortcut->toJson());
  // The controller took the new shortcut on the display: pressed there, it slides the panel out,
  // and pressed again, back. Each press waits for the slide it starts (the fake clock runs it).
  auto press = [&](bool open) {
    QProcess::execute("xdotool", {"key", "ctrl+k"});
    return apptest::waitUntil([&] {
      clock.advance(0.1);
      return zazez->slider().isOpen() == open && zazez->slider().openness() == (open ? 1 : 0);
    });
  };
  EXPECT_TRUE(press(true));
  // A tool in hand, the next press shuts the panel rather than handing one.
  ASSERT_TRUE(zazez->state().tool());
  EXPECT_TRUE(press(false));
  EXPECT_TRUE(field->text().isEmpty());
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  struct Case {
    const char* keys;
    int keyCode;
    const char* label;
  };
  for (const Case& c : {Case{"F5", 96, "F5"}, Case{"Delete", 117, "Fwd Delete"}}) {
    recorder->toggle();
    EXPECT_TRUE(type(c.keys, [&] { return !recorder->recording(); })) << c.keys << " ends the recording";
    EXPECT_EQ(zazez->settings().openShortcut->keyCode, c.keyCode);
    EXPECT_EQ(zazez->settings().openShortcut->modifiers, 0);
    EXPECT_EQ(zazez->settings().openShortcut->label, c.label);
  }
  recorder->toggle();
  EXPECT_TRUE(type("Escape", [&] { return !recorder->recording(); })) << "Escape ends the recording";
  EXPECT_EQ(zazez->settings().openShortcut->label, "Fwd Delete");
  EXPECT_TRUE(field->text().isEmpty());
  // Once recording has stopped the field types again, so its emptiness above meant something.
  EXPECT_TRUE(type("x", [&] { return field->text() == "x"; })) << field->text().toStdString();
}

TEST_F(SectionsTest, DrawingRowsWriteThroughTheController) {
  make().start();
  std::vector<std::pair<shell::Rect, shell::Rect>> screens{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}};
  zazez->standIns().screens = [&] { return screens; };
  DrawingSection section(zazez->settingsNeeds());
  auto* openOn = section.findChild<QComboBox*>("openOn");
  // One display and the pointer's: no "Open on" row.
  EXPECT_TRUE(openOn->parentWidget()->isHidden());

  auto* ink = section.findChild<QComboBox*>("inkSize");
  sounds.clear();
  Q_EMIT ink->activated(int(zazez->settings().inkSize));
  EXPECT_TRUE(sounds.empty());
  Q_EMIT ink->activated(2);
  EXPECT_EQ(zazez->settings().inkSize, shell::InkSize::bold);
  EXPECT_EQ(zazez->hintLine().text(), "Bold ink · + − change it");
  EXPECT_EQ(defaults->text("inkSize"), "bold");

  events.clear();
  Q_EMIT section.findChild<QComboBox*>("soundLevel")->activated(0);
  EXPECT_EQ(events, (std::vector<std::string>{"settings_changed setting=sound value=off"}));
  EXPECT_EQ(defaults->text("soundLevel"), "off");

  Q_EMIT section.findChild<QComboBox*>("zazezSize")->activated(2);
  EXPECT_EQ(zazez->settings().zazezSize, shell::ZazezSize::large);
  EXPECT_EQ(defaults->text("zazezSize"), "large");
  EXPECT_TRUE(std::count(events.begin(), events.end(), "zazez_size_changed size=large"));

  section.findChild<QCheckBox*>("wordOutline")->setChecked(false);
  EXPECT_FALSE(zazez->settings().wordOutline);
  EXPECT_EQ(defaults->boolean("wordOutline"), false);

  // Choosing stays shows the row from then on, also on one display.
  screens.push_back({{1440, 0, 1000, 800}, {1440, 0, 1000, 780}});
  DrawingSection two(zazez->settingsNeeds());
  auto* openOnTwo = two.findChild<QComboBox*>("openOn");
  EXPECT_FALSE(openOnTwo->parentWidget()->isHidden());
  Q_EMIT openOnTwo->activated(1);
  screens.pop_back();
  DrawingSection again(zazez->settingsNeeds());
  EXPECT_FALSE(again.findChild<QComboBox*>("openOn")->parentWidget()->isHidden());
  EXPECT_EQ(detailOf(&again, "Open on")->text(), "Opens on the display you dragged it to.");
}

TEST_F(SectionsTest, WorkspaceRowsFollowTheList) {
  std::vector<std::pair<std::string, std::string>> named;
  for (int i = 0; i < 10; ++i)
    named.emplace_back("W" + std::to_string(i), workspaceFolder("w" + std::to_string(i)));
  auto& folder = install(named);
  make();
  fs::remove_all(named[1].second);
  WorkspacesSection section(zazez->settingsNeeds(), folder);
  auto rows = section.rows();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0]->number()->text(), "Super+1");
  EXPECT_EQ(rows[8]->number()->text(), "Super+9");
  EXPECT_TRUE(rows[9]->number()->isHidden());
  // The current one: the badge, no button, and it can't be removed.
  EXPECT_FALSE(rows[0]->badge()->isHidden());
  EXPECT_TRUE(rows[0]->openButton()->isHidden());
  auto removeOf = [](WorkspaceRow* row) {
    for (auto* action : row->menuButton()->menu()->actions())
      if (action->text() == "Remove from List") return action;
    return static_cast<QAction*>(nullptr);
  };
  EXPECT_FALSE(removeOf(rows[0])->isEnabled());
  EXPECT_TRUE(removeOf(rows[2])->isEnabled());
  // A missing folder.
  EXPECT_EQ(rows[1]->pathLine()->text(), "Folder not found");
  EXPECT_EQ(rows[1]->openButton()->text(), "Find…");
  EXPECT_EQ(rows[2]->openButton()->text(), "Open");
  EXPECT_EQ(section.moveButton()->text(), "Move W0…");
  // The folder symbol: filled for the current one, red while its folder is there, faded when not.
  EXPECT_EQ(rows[0]->iconSymbol(), "folder.fill");
  EXPECT_EQ(rows[2]->iconSymbol(), "folder");
  EXPECT_EQ(rows[2]->iconColour(), look::paper::tint(look::paper::red));
  EXPECT_EQ(rows[1]->iconColour(), look::paper::tint(look::paper::ink, 0.35));

  // A rename is trimmed and the field shows the stored name; a blank one is ignored.
  rows[2]->nameField()->setText("  Garden \t");
  Q_EMIT rows[2]->nameField()->editingFinished();
  EXPECT_EQ(folder.list()[2].name, "Garden");
  EXPECT_EQ(rows[2]->nameField()->text(), "Garden");
  rows[2]->nameField()->setText("   ");
  Q_EMIT rows[2]->nameField()->editingFinished();
  EXPECT_EQ(folder.list()[2].name, "Garden");
  // Renamed elsewhere while typing: the stored name wins. The move button follows the current name.
  rows[0]->nameField()->setText("typing");
  folder.rename(folder.list()[0].id, "Home");
  EXPECT_EQ(rows[0]->nameField()->text(), "Home");
  EXPECT_EQ(section.moveButton()->text(), "Move Home…");

  // Removing goes once the menu is closed; the folder stays on disk.
  removeOf(rows[3])->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(folder.list().size(), 9u);
  EXPECT_EQ(section.rows().size(), 9u);
  EXPECT_TRUE(fs::exists(named[3].second));
}

TEST_F(SectionsTest, ExtensionSwitchesWriteTheirSettingAndTheSidebarFollows) {
  make().start();
  std::vector<bool> server;
  agentServer = [&](bool on) { server.push_back(on); };
  zazez->openSettings(Section::extensions);
  auto& view = zazez->settingsWindow()->view();
  auto* section = dynamic_cast<ExtensionsSection*>(view.page());
  ASSERT_TRUE(section);
  // Absent: on but Readwise.
  for (const char* on : {"zotero", "obsidian", "ai_apps"}) {
    EXPECT_TRUE(section->switchOf(on)->isChecked()) << on;
    EXPECT_FALSE(section->settingsButton(on)->isHidden()) << on;
  }
  EXPECT_FALSE(section->switchOf("readwise")->isChecked());
  EXPECT_TRUE(section->settingsButton("readwise")->isHidden());

  struct Case {
    const char* setting;
    const char* key;
    bool on;
  };
  const Case flips[] = {{"zotero", "zoteroOn", false},
                        {"obsidian", "obsidianOn", false},
                        {"ai_apps", "agentServer", false},
                        {"ai_apps", "agentServer", true}};
  for (const auto& c : flips) {
    events.clear();
    section->flip(c.setting, c.on);
    EXPECT_EQ(defaults->boolean(c.key), c.on) << c.setting;
    EXPECT_EQ(events, (std::vector<std::string>{std::string("settings_changed on=") +
                                                (c.on ? "true" : "false") + " setting=" + c.setting}));
    EXPECT_EQ(section->settingsButton(c.setting)->isHidden(), !c.on);
  }
  EXPECT_EQ(server, (std::vector<bool>{false, true}));
  auto listed = [&](Section s) {
    for (const auto& [row, rect] : view.rows())
      if (row == s) return true;
    return false;
  };
  EXPECT_FALSE(listed(Section::zotero));
  EXPECT_FALSE(listed(Section::obsidian));
  EXPECT_TRUE(listed(Section::ai));

  // Readwise on moves to its own section.
  section->flip("readwise", true);
  EXPECT_EQ(defaults->boolean("readwiseOn"), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.section(), Section::readwise);
  EXPECT_EQ(view.shown(), Section::readwise);
  EXPECT_TRUE(listed(Section::readwise));
}

// The four applications in their order, each with where its setup goes and the setup itself,
// then the card for apps without MCP.
TEST_F(SectionsTest, TheAiSectionListsEachAppWithWhereToPasteItsSetup) {
  make();
  SetupMark mark;
  AiSection section(zazez->settingsNeeds(), mark);
  std::vector<std::string> words;
  for (auto* label : section.findChildren<QLabel*>()) words.push_back(label->text().toStdString());
  // Claude Desktop and Cursor share one setup text, so each is looked for after its own name.
  auto at = [&](const std::string& text, size_t from = 0) {
    return size_t(std::find(words.begin() + long(std::min(from, words.size())), words.end(), text) -
                  words.begin());
  };
  const std::vector<std::pair<std::string, std::string>> listed{
      {"Claude Code", "Run this in Terminal."},
      {"Claude Desktop",
       "Settings → Developer → Edit Config, then add this to claude_desktop_config.json and restart Claude."},
      {"Cursor", "Settings → MCP → Add new MCP server, or add this to ~/.cursor/mcp.json."},
      {"Codex", "Add this to ~/.codex/config.toml."},
  };
  size_t last = 0;  // the section's header comes first
  for (size_t i = 0; i < listed.size(); ++i) {
    const auto& [name, where] = listed[i];
    SCOPED_TRACE(name);
    ASSERT_LT(at(name, last + 1), words.size());
    last = at(name, last + 1);
    EXPECT_EQ(at(where, last), last + 1);
    EXPECT_EQ(at(agent::setupConfig(agent::kAgentSetups[i]), last), last + 2);
  }
  EXPECT_LT(at("Without MCP", last), words.size());
}

TEST_F(SectionsTest, CopyingASetupLeavesTheTextAloneForTwoSeconds) {
  make();
  SetupMark mark;
  AiSection section(zazez->settingsNeeds(), mark);
  QApplication::clipboard()->setText("before");
  section.copy(0);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  EXPECT_EQ(data->formats(), QStringList{"text/plain"});
  EXPECT_EQ(data->text().toStdString(), agent::setupConfig(agent::AgentSetup::claudeCode));
  EXPECT_EQ(sounds, (std::vector<std::string>{"tick@1.0"}));
  EXPECT_EQ(section.copyButton(0)->text(), "Copied");
  clock.advance(1);
  section.copy(2);
  EXPECT_EQ(section.copyButton(0)->text(), "Copy");
  EXPECT_EQ(section.copyButton(2)->text(), "Copied");
  clock.advance(1.5);  // the first copy's reset changes nothing
  EXPECT_EQ(section.copyButton(2)->text(), "Copied");
  clock.advance(0.6);
  EXPECT_EQ(section.copyButton(2)->text(), "Copy");
  EXPECT_FALSE(section.copied());
}

// The mark is the window's: a section left and shown again within the two seconds still reads
// "Copied", and clears at the same time; a fresh window starts with every card reading "Copy".
TEST_F(SectionsTest, TheCopiedMarkOutlastsTheSectionBeingShownAgain) {
  make().start();
  zazez->openSettings(Section::ai);
  auto* section = dynamic_cast<AiSection*>(zazez->settingsWindow()->view().page());
  ASSERT_TRUE(section);
  section->copy(1);
  zazez->settingsWindow()->view().setSection(Section::about);
  clock.advance(1);
  zazez->settingsWindow()->view().setSection(Section::ai);
  section = dynamic_cast<AiSection*>(zazez->settingsWindow()->view().page());
  ASSERT_TRUE(section);
  EXPECT_EQ(section->copyButton(1)->text(), "Copied");
  clock.advance(1.1);
  EXPECT_EQ(section->copyButton(1)->text(), "Copy");

  section->copy(3);
  zazez->openSettings(Section::ai);
  section = dynamic_cast<AiSection*>(zazez->settingsWindow()->view().page());
  ASSERT_TRUE(section);
  EXPECT_EQ(section->copyButton(3)->text(), "Copy");
}

TEST_F(SectionsTest, AboutShowsTheVersionAndSharingOffIsStored) {
  make().start();
  QCoreApplication::setApplicationVersion({});
  zazez->openSettings(Section::about);
  auto* about = zazez->settingsWindow()->view().page();
  EXPECT_EQ(about->findChild<QLabel*>("version")->text(), "Version ?");
  auto* sharing = about->findChild<QCheckBox*>("sharing");
  events.clear();
  for (bool on : {false, true, false}) sharing->setChecked(on);
  EXPECT_EQ(defaults->boolean("analyticsOn"), false);
  EXPECT_TRUE(events.empty());
}

// The version and build the build wrote, as every part reports them: About, usage telemetry (where
// a new build is an update), an agent's MCP client and the sync report.
TEST_F(SectionsTest, EveryPartReportsTheBuiltVersion) {
  struct Stamped {
    Stamped() { shell::stampVersion(shell::builtVersion()); }
    ~Stamped() { shell::stampVersion({"", ""}); }
  } stamped;
  const std::string version = shell::builtVersion().version, build = shell::builtVersion().build;
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString(version)).hasMatch())
      << version;
  EXPECT_FALSE(build.empty());
  EXPECT_EQ(shell::appVersion(), version);
  EXPECT_EQ(shell::appBuild(), build);

  make().start();
  zazez->openSettings(Section::about);
  auto* about = zazez->settingsWindow()->view().page();
  EXPECT_EQ(about->findChild<QLabel*>("version")->text().toStdString(), "Version " + version);

  // A profile last run by another build hears of the update, and keeps this one.
  defaults->setBool("analyticsOn", true);
  defaults->setText("analyticsInstall", "id");
  defaults->setText("analyticsVersion", version);
  defaults->setText("analyticsBuild", "older");
  defaults->sync();
  {
    shell::TelemetryClient telemetry(shell::TelemetrySetup::forApp(root + "/defaults.json", root + "/data"),
                                     clock);
    telemetry.start();
    auto queued = telemetry.queued();
    ASSERT_FALSE(queued.empty());
    auto first = core::json::parse(queued[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get("event").as_string(), "Application Updated");
    EXPECT_EQ(first->get("properties")["version"].as_string(), version);
    EXPECT_EQ(first->get("properties")["build"].as_string(), build);
    EXPECT_EQ(first->get("properties")["previous_build"].as_string(), "older");
  }
  shell::Defaults stored(root + "/defaults.json");
  EXPECT_EQ(stored.text("analyticsVersion"), version);
  EXPECT_EQ(stored.text("analyticsBuild"), build);

  agent::Mcp mcp([] { return std::vector<agent::Tool>(); });
  std::optional<core::json::Object> reply;
  mcp.handle(*core::json::parse(R"({"id":1,"method":"initialize","params":{}})")->if_object(),
             [&](core::json::Object answer) { reply = std::move(answer); });
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply->find("result"))["serverInfo"]["version"].as_string(), version);

  syncing::SyncCenter center;
  auto report = center.statusReport({core::Uuid::random(), "Ideas", ""});
  ASSERT_TRUE(apptest::waitUntil([&] { return report.isFinished(); }));
  EXPECT_TRUE(report.result().starts_with("Vovadavare " + version + " (" + build + ")\n")) << report.result();
}

TEST_F(SectionsTest, VaultsShowTheirNotesAndOpenInObsidian) {
  auto& folder = install({{"Home", workspaceFolder("home")}});
  make().start();
  auto vault = [&](const std::string& name, std::vector<std::string> notes) {
    fs::path at = fs::path(root) / name;
    fs::create_directories(at / ".obsidian");
    std::ofstream(at / ".obsidian" / "hidden.md") << "x";
    for (const auto& note : notes) {
      fs::create_directories((at / note).parent_path());
      std::ofstream(at / note) << "# n";
    }
    return at.string();
  };
  auto& vaults = zazez->vaults();
  ASSERT_FALSE(vaults.list.add(vault("One", {"a.md"})));
  ASSERT_FALSE(vaults.list.add(vault("Empty", {})));
  ASSERT_FALSE(vaults.list.add(vault("Many", {"a.md", "sub/B.MD", "c.txt"})));
  std::string locked = vault("Locked", {"a.md"});
  ASSERT_FALSE(vaults.list.add(locked));
  fs::permissions(locked, fs::perms::none);

  std::vector<QUrl> opened;
  openURL = [&](const QUrl& url) { opened.push_back(url); };
  ObsidianSection section(zazez->settingsNeeds(), vaults);
  auto rows = section.vaultRows();
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_TRUE(apptest::waitUntil([&] {
    for (auto* row : section.vaultRows())
      if (!row->counted()) return false;
    return true;
  }));
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(rows[0]->countLine()->text(), "1 note");
  EXPECT_EQ(rows[1]->countLine()->text(), "0 notes");
  EXPECT_EQ(rows[2]->countLine()->text(), "2 notes");
  // Root reads every folder: there the listing can't fail.
  if (geteuid() != 0) EXPECT_EQ(rows[3]->countLine()->text().toStdString(), "Can't read this folder");
  rows[0]->menu()->actions()[0]->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "obsidian://open?vault=One");

  // An existing vault again, then no vault.
  chosen = {root + "/One"};
  section.addVault();
  EXPECT_EQ(section.vaultProblem()->text(), "One is already added");
  chosen = {root + "/home"};
  section.addVault();
  EXPECT_EQ(section.vaultProblem()->text(),
            "That folder isn't an Obsidian vault: it has no .obsidian folder in it");
  section.addVault();  // cancelled
  EXPECT_TRUE(section.vaultProblem()->isHidden());

  // Links: cleaned folders, refusals, and the form after the first vault.
  section.folderField()->setText("Notes/../Sheets");
  section.link();
  ASSERT_EQ(vaults.links.list().size(), 1u);
  EXPECT_EQ(vaults.links.list()[0].folder, "Notes/Sheets");
  section.folderField()->setText("notes/sheets");
  section.link();
  EXPECT_EQ(section.linkProblem()->text(), "Already linked there");
  QCoreApplication::processEvents();
  EXPECT_EQ(section.linkRows().size(), 1u);
  // The link's branch symbol is drawn, red while the link is on and its vault is listed.
  auto* branch = section.linkRows()[0]->findChild<SymbolMark*>();
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->symbol(), "arrow.triangle.branch");
  EXPECT_TRUE(look::hasSymbol(branch->symbol()));
  EXPECT_EQ(branch->colour(), look::paper::tint(look::paper::red));

  // A status too long for its row loses its middle, keeping how it starts and the folder's end.
  section.folderField()->setText("Projects/Long winded research folder/Reading list/Kept here");
  section.link();
  QCoreApplication::processEvents();
  ASSERT_EQ(section.linkRows().size(), 2u);
  auto* status = dynamic_cast<look::OneLineLabel*>(section.linkRows()[1]->findChild<QLabel*>("status"));
  ASSERT_TRUE(status) << "the status is a line that loses its middle";
  EXPECT_EQ(status->whole().toStdString(),
            "Into Projects/Long winded research folder/Reading list/Kept here");
  status->resize(140, status->height());
  const std::string shown = status->text().toStdString();
  EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  EXPECT_TRUE(shown.starts_with("Into")) << shown;
  EXPECT_TRUE(shown.ends_with("here")) << shown;
  (void)folder;
}

// The section follows the vaults and links through connections of its own. Its row clicked again
// makes a new section before the old one goes, which must leave the new one following; quitting
// takes the controller's vaults before its settings window, whose section must not reach them.
TEST_F(SectionsTest, EveryObsidianSectionFollowsTheVaultsAndOutlivesThem) {
  install({{"Home", workspaceFolder("home")}});
  make().start();
  fs::path vault = fs::path(root) / "Notes";
  fs::create_directories(vault / ".obsidian");
  zazez->openSettings(Section::obsidian);
  SettingsView& view = zazez->settingsWindow()->view();
  view.setSection(Section::obsidian);
  auto* section = dynamic_cast<ObsidianSection*>(view.page());
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->vaultRows().empty());

  QPushButton* add = nullptr;
  for (auto* button : section->findChildren<QPushButton*>())
    if (button->text() == "Add Vault…") add = button;
  ASSERT_TRUE(add);
  chosen = {vault.string()};
  add->click();
  auto& vaults = zazez->vaults();
  ASSERT_TRUE(apptest::waitUntil([&] { return !vaults.list.list.empty(); }));
  ASSERT_EQ(section->vaultRows().size(), 1u);
  EXPECT_EQ(section->vaultRows()[0]->pathLine()->text(), homeShortened(vault.string()));
  section->link();
  EXPECT_EQ(section->linkRows().size(), 1u);
  // A change made elsewhere shows too.
  vaults.links.remove(vaults.links.list()[0].id);
  EXPECT_TRUE(section->linkRows().empty());

  // Gone in the order quitting takes them: under the address sanitiser a section that reached into
  // the vaults now fails here.
  zazez.reset();
}

}  // namespace settings_sections_test
}  // namespace settings::pages
