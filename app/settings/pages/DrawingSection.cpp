/*
 * Builds the rows of the drawing settings and turns Qt key presses into the mac key codes and
 * flags a shortcut is made from. A choice goes out through the needs object, or to the sound
 * player, and follow() sets the pickers and details again when the zazez reports a change. The
 * recorder filters the whole application's events while it records, so each start needs its stop:
 * hiding the button, destroying it and destroying the section all end a recording.
 */
#include "app/settings/pages/DrawingSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/canvas/LatinKeys.h"
#include "app/keys/OpenKey.h"
#include "app/look/Paper.h"
#include "app/lookvalues/Look.h"
#include "app/platform/MacKeys.h"
#include "app/platform/SessionType.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/sounds/Sounds.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace settings::pages {

namespace paper = look::paper;
using shell::OpenKey;

namespace {

// The mac glyphs named as this keyboard's keys; a sentence's closing full stop stays apart from
// the key before it.
QString glyphs(std::string_view text) {
  // "with ⌘, ⌃ or ⌥." is translated without its stop and gets it back afterwards. A stop after a
  // space, or a lone ".", is left in the text, and the size test keeps the index size - 2 in
  // range.
  bool stop = text.size() > 1 && text.back() == '.' && text[text.size() - 2] != ' ';
  if (stop) text.remove_suffix(1);
  return QString::fromStdString(shell::keyGlyphs(text) + (stop ? "." : ""));
}

// The X keysym Qt names for a press made without a native key (synthetic events): letters,
// digits and the named keys the recorder cares about.
uint32_t keysymOf(const QKeyEvent& event) {
  // A native key wins. Otherwise letters are tested before the printable range, because Qt's Key_A
  // lies inside it and would give a capital: Key_A becomes 'a' here. F keys run on from 0xffbe, so
  // F5 gives 0xffc2. A result of 0 means no keysym is known, and pressedKey then leaves the key
  // code empty.
  if (event.nativeVirtualKey()) return event.nativeVirtualKey();
  int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t('a' + (key - Qt::Key_A));
  if (key >= 0x20 && key <= 0x7e) return uint32_t(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return uint32_t(0xffbe + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Escape:
      return 0xff1b;
    case Qt::Key_Delete:
      return 0xffff;
    case Qt::Key_Backspace:
      return 0xff08;
    case Qt::Key_Return:
      return 0xff0d;
    case Qt::Key_Tab:
      return 0xff09;
    default:
      return 0;
  }
}

QComboBox* picker(const QStringList& titles, const QString& name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(titles);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return box;
}

// A screen list supplied by the needs goes before Qt's own.
int screenCount(const SettingsNeeds& zazez) {
  return zazez.screens ? int(zazez.screens().size()) : int(QGuiApplication::screens().size());
}

// Without a running player the level is worked out from the stored defaults, and the function
// passed along answers that the desktop's setting is unknown.
shell::SoundLevel soundLevelNow(const SettingsNeeds& zazez) {
  if (auto* player = shell::Sounds::shared()) return player->level();
  return shell::currentSoundLevel(zazez.defaults, [] { return std::optional<bool>(); });
}

}  // namespace

bool listenGranted() { return platform::hearsEveryKey(); }

// For a custom key a missing shortcut is reported before a taken one, so `taken` counts only once
// something is recorded. `granted` matters only to the keys that reach the default case.
std::string openKeyDetail(OpenKey key, bool hasShortcut, bool taken, bool granted) {
  switch (key) {
    case OpenKey::custom:
      if (!hasShortcut) return "Click Record, then press a shortcut with ⌘, ⌃ or ⌥.";
      return taken ? "Another app uses this shortcut." : "Works in any app.";
    case OpenKey::off:
      return "Click or drag the charm to open the zazez.";
    case OpenKey::optionSpace:
      return "Works in any app.";
    default: {
      std::string text = granted ? "Works in any app."
                                 : "Works while a tool is out. Allow Input Monitoring to use it anywhere.";
      if (key == OpenKey::backtick) text += " Backticks are still typed in the app you're in.";
      return text;
    }
  }
}

PressedKey pressedKey(const QKeyEvent& event) {
  PressedKey out;
  uint32_t keysym = keysymOf(event);
  out.keyCode = keysym ? platform::macKeyCode(keysym) : std::nullopt;
  auto mods = event.modifiers();
  // The modifiers change names on the way: Ctrl counts as command, Alt as option and Meta as
  // control. Ctrl+Shift+K therefore carries the command and shift flags.
  if (mods & Qt::ShiftModifier) out.flags |= shell::flags::shift;
  if (mods & Qt::ControlModifier) out.flags |= shell::flags::command;
  if (mods & Qt::AltModifier) out.flags |= shell::flags::option;
  if (mods & Qt::MetaModifier) out.flags |= shell::flags::control;
  // What the key types in the first Latin layout, without shift.
  std::optional<int> latin = event.nativeScanCode() ? canvas::latinKey(event.nativeScanCode()) : std::nullopt;
  // The Latin layout comes first, so a press under another alphabet still gives a Latin letter.
  // The keysym is the fallback, and both are held to 0x20..0x7e so that the result fits one char.
  // Lowering the case undoes shift on letters only: keysym 'K' gives "k", but '!' stays "!". With
  // neither in range the characters stay empty.
  if (latin && *latin >= 0x20 && *latin <= 0x7e)
    out.characters = std::string(1, char(QChar(*latin).toLower().unicode()));
  else if (keysym >= 0x20 && keysym <= 0x7e)
    out.characters = std::string(1, char(QChar(char16_t(keysym)).toLower().unicode()));
  return out;
}

// --- the recorder --------------------------------------------------------------------------------

ShortcutRecorder::ShortcutRecorder(const SettingsNeeds& zazez, QWidget* parent)
    : QPushButton(parent), zazez_(zazez) {
  setObjectName("recorder");
  setFont(rounded(12, QFont::Bold, this));
  setCursor(Qt::PointingHandCursor);
  setAutoDefault(false);
  // Without keyboard focus the button can't be pressed by Space or Enter.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QPushButton::clicked, this, [this] { toggle(); });
}

// A recorder destroyed while recording still has to tell the zazez that the recording is over.
ShortcutRecorder::~ShortcutRecorder() { stop(); }

QString ShortcutRecorder::label() const {
  if (recording_) return refused_ ? glyphs("Add ⌘, ⌃ or ⌥") : QStringLiteral("Type a shortcut…");
  const auto& stored = zazez_.settings().openShortcut;
  return stored ? glyphs(stored->label) : QStringLiteral("Record…");
}

QSize ShortcutRecorder::sizeHint() const {
  QFontMetrics m(font());
  // The two prompts are measured along with the current label, so the button doesn't grow when a
  // recording starts. The 4 is the inset of 2 on each side that paintEvent takes off, and the 24
  // is room beside the text: a text 100 wide gives a button 128 wide.
  int widest = 0;
  for (const QString& text : {label(), glyphs("Add ⌘, ⌃ or ⌥"), QStringLiteral("Type a shortcut…")})
    widest = std::max(widest, m.horizontalAdvance(text));
  return {widest + 24 + 4, m.height() + 10 + 4};
}

void ShortcutRecorder::toggle() { recording_ ? stop() : start(); }

void ShortcutRecorder::start() {
  // Starting twice does nothing, which keeps the calls of setRecordingShortcut in pairs. A refusal
  // from an earlier recording is forgotten below.
  if (recording_) return;
  refused_ = false;
  recording_ = true;
  zazez_.setRecordingShortcut(true);
  qApp->installEventFilter(this);
  update();
}

void ShortcutRecorder::stop() {
  // Toggling, an accepted key, hiding and the destructors all come here, so a stop without a
  // recording must do nothing. The flag falls before the zazez is told, so that whatever its
  // change sets off already finds the recorder idle.
  if (!recording_) return;
  qApp->removeEventFilter(this);
  recording_ = false;
  zazez_.setRecordingShortcut(false);
  update();
}

bool ShortcutRecorder::eventFilter(QObject*, QEvent* event) {
  // Qt asks with this event whether a key is wanted before it fires a shortcut. Accepting it turns
  // the shortcut into an ordinary key press, which then arrives below.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  // Mouse events pass through, so a second click on the button can end the recording.
  if (event->type() != QEvent::KeyPress) return false;
  auto* press = static_cast<QKeyEvent*>(event);
  // Qt hands one press to each widget up the chain; a repeat of the same event is not a new press.
  if (!press->isAutoRepeat()) handle(*press);
  // Auto-repeats are swallowed as well, though they are not handled: holding a key down neither
  // records nor refuses it again.
  return true;
}

void ShortcutRecorder::handle(const QKeyEvent& event) {
  // X reports each modifier's own press before the key it goes with: that is no shortcut yet.
  switch (event.key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return;
    default:
      break;
  }
  PressedKey key = pressedKey(event);
  constexpr long long kHeld =
      shell::flags::shift | shell::flags::control | shell::flags::option | shell::flags::command;
  // Key code 53 with none of the four modifiers ends the recording and leaves the stored shortcut
  // as it was. With a modifier held it is tried like any other key. An empty key code never equals
  // 53.
  if (key.keyCode == 53 && !(key.flags & kHeld)) return stop();
  std::optional<shell::Shortcut> made;
  if (key.keyCode)
    made = shell::Shortcut::fromKeyPress(
        *key.keyCode, key.flags,
        key.characters ? std::optional<std::string_view>(*key.characters) : std::nullopt);
  // Either the key has no mac code or fromKeyPress turned it down. The filter stays installed and
  // the label now asks for a modifier, so the next press is another try.
  if (!made) {
    refused_ = true;
    updateGeometry();
    update();
    return;
  }
  // The shortcut is handed over while the recording still counts as running. The geometry is
  // updated last, because the new label may need another width.
  zazez_.setOpenShortcut(*made);
  stop();
  updateGeometry();
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
  // A hidden recorder would go on swallowing the application's key presses with nothing on screen
  // to show it. This also covers follow() hiding it when another open key is chosen.
  stop();
  QPushButton::hideEvent(event);
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  QPainterPath capsule;
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(capsule, paper::tint(recording_ ? paper::page : paper::accent));
  QPen pen(paper::tint(paper::ink), 1.4);
  // Dash lengths count in pen widths, so dividing by 1.4 makes dashes of 4 with gaps of 3.
  if (recording_) pen.setDashPattern({4 / 1.4, 3 / 1.4});
  p.strokePath(capsule, pen);
  drawText(p, r, font(), label(), 1, Qt::AlignCenter);
}

// --- the section ------------------------------------------------------------------------------------

DrawingSection::DrawingSection(const SettingsNeeds& zazez, QWidget* parent) : QWidget(parent), zazez_(zazez) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(header("Drawing", {}, this));
  auto* card = new Card(this);
  column->addWidget(card);
  auto* rows = card->column();
  // Puts a divider before every row but the first and returns it, so that a row which can be
  // hidden can take its divider along.
  auto add = [&](QWidget* row, bool first = false) {
    QWidget* rule = nullptr;
    if (!first) rows->addWidget(rule = divider(card));
    rows->addWidget(row);
    return rule;
  };

  size_ = picker({"Small", "Medium", "Large"}, "zazezSize", card);
  // The index is cast straight to the enum, so the titles must stay in the order of its values.
  // The ink and sound pickers depend on the same match.
  connect(size_, &QComboBox::activated, this,
          [this](int at) { zazez_.changeSize(static_cast<shell::ZazezSize>(at)); });
  add(row("Zazez size", "On the edge of the screen.", size_, nullptr, card), true);

  ink_ = picker({"Fine", "Regular", "Bold"}, "inkSize", card);
  connect(ink_, &QComboBox::activated, this, [this](int at) {
    auto size = static_cast<shell::InkSize>(at);
    // Picking the size already in use is not passed on.
    if (size != zazez_.settings().inkSize) zazez_.setInkSize(size);
  });
  add(row("Ink size", "Change it while drawing with + and −.", ink_, nullptr, card));

  add(row("Outline handwriting", "Keeps writing readable over busy windows.",
          toggle(
              zazez_.settings().wordOutline, [this](bool on) { zazez_.setWordOutline(on); }, "wordOutline"),
          nullptr, card));

  auto* group = new QWidget(card);
  auto* line = new QHBoxLayout(group);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* allow = new QPushButton("Allow…", group);
  allow->setObjectName("allow");
  allow_ = allow;
  connect(allow, &QPushButton::clicked, this, [this] { zazez_.askListenPermission("settings"); });
  recorder_ = new ShortcutRecorder(zazez_, group);
  QStringList keys;
  // The titles follow kOpenKeys in order, so a picker index is also an index into that array.
  for (auto key : shell::kOpenKeys) keys << glyphs(shell::title(key, std::nullopt));
  openKey_ = picker(keys, "openKey", group);
  connect(openKey_, &QComboBox::activated, this,
          [this](int at) { zazez_.setOpenKey(shell::kOpenKeys[size_t(at)]); });
  line->addWidget(allow);
  line->addWidget(recorder_);
  line->addWidget(openKey_);
  add(row("Open and close the zazez", {}, group, &openKeyDetail_, card));

  openOn_ = picker({"The display with the mouse", "Where the zazez is"}, "openOn", card);
  connect(openOn_, &QComboBox::activated, this,
          [this](int at) { zazez_.setOpenOn(at ? shell::OpenOn::stays : shell::OpenOn::mouse); });
  openOnRow_ = row("Open on", {}, openOn_, &openOnDetail_, card);
  openOnRule_ = add(openOnRow_);

  sound_ = picker({"Off", "Subtle", "Full"}, "soundLevel", card);
  connect(sound_, &QComboBox::activated, this, [this](int at) {
    auto level = static_cast<shell::SoundLevel>(at);
    // The player takes the level if there is one. Otherwise it goes into the defaults, which is
    // where soundLevelNow looks when there is no player.
    if (auto* player = shell::Sounds::shared())
      player->setLevel(level);
    else
      zazez_.defaults.setText("soundLevel", shell::rawValue(level));
    shell::Telemetry::send("settings_changed",
                           {{"setting", "sound"}, {"value", std::string(shell::rawValue(level))}});
  });
  add(row("Sound effects", "Follows your desktop's setting until you choose.", sound_, nullptr, card));

  add(row(
      "Pinch to zoom the sheet",
      glyphs("Brings Vovadavare to the front while a tool is out. ⌘-scroll always zooms."),
      toggle(
          zazez_.settings().pinchInFront, [this](bool on) { zazez_.setPinchInFront(on); }, "pinchInFront"),
      nullptr, card));
  add(row("“Tools away” label", "Shows when the sheet is visible but clicks go to your apps.",
          toggle(
              zazez_.settings().restingLabelOn, [this](bool on) { zazez_.setRestingLabelOn(on); },
              "restingLabel"),
          nullptr, card));

  // The call after this one gives the pickers their first real values; until then they stand at
  // their first item.
  zazez_.onChanged(this, [this] { follow(); });
  follow();
}

DrawingSection::~DrawingSection() {
  // The order matters: stopping the recorder reports to the zazez, and with the connection still
  // in place that change would run follow() on a section being taken down. Left to the recorder's
  // own destructor, the stop would come only after this section's part is gone.
  disconnect(zazez_.owner, nullptr, this, nullptr);
  recorder_->stop();
}

void DrawingSection::follow() {
  const auto& s = zazez_.settings();
  // Setting an index here reflects a stored value and is not a choice by the user, so the boxes
  // stay silent until all five are set.
  for (auto* box : {size_, ink_, openKey_, openOn_, sound_}) box->blockSignals(true);
  size_->setCurrentIndex(int(s.zazezSize));
  ink_->setCurrentIndex(int(s.inkSize));
  // A key that isn't in kOpenKeys leaves the picker where it was.
  for (size_t i = 0; i < shell::kOpenKeys.size(); ++i)
    if (shell::kOpenKeys[i] == s.openKey) openKey_->setCurrentIndex(int(i));
  openOn_->setCurrentIndex(s.openOn == shell::OpenOn::stays ? 1 : 0);
  sound_->setCurrentIndex(int(soundLevelNow(zazez_)));
  for (auto* box : {size_, ink_, openKey_, openOn_, sound_}) box->blockSignals(false);

  bool granted = listenGranted();
  openKeyDetail_->setText(
      glyphs(openKeyDetail(s.openKey, s.openShortcut.has_value(), zazez_.openKeyTaken(), granted)));
  openKeyDetail_->show();
  // The button appears only when the permission would make a difference: for a double-tap key
  // while listening isn't granted.
  allow_->setVisible(shell::isDoubleTap(s.openKey) && !granted);
  recorder_->setVisible(s.openKey == OpenKey::custom);
  recorder_->updateGeometry();
  recorder_->update();
  // With a single display the row has nothing to offer, unless "stays" is set, which the user must
  // be able to undo. One screen and "mouse" hides the row; one screen and "stays" shows it.
  bool openOn = screenCount(zazez_) > 1 || s.openOn == shell::OpenOn::stays;
  openOnRow_->setVisible(openOn);
  if (openOnRule_) openOnRule_->setVisible(openOn);
  openOnDetail_->setText(s.openOn == shell::OpenOn::stays ? "Opens on the display you dragged it to."
                                                          : "Opens on the display with the pointer.");
  openOnDetail_->show();
}

}  // namespace settings::pages
