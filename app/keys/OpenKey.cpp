/*
 * Turns recorded key presses into shortcuts, their labels and their stored text, and recognises
 * double taps. A shortcut's label is made once, from the modifier glyphs and the key's name, and
 * then travels through JSON unchanged. The enum choices go to text and back through one set of raw
 * strings, and unknown stored text falls back to a default. DoubleTap has two inputs that must
 * arrive in time order, modifier changes through feed and key presses through keyDown; both work
 * on the same downAt and lastTap.
 */
#include "app/keys/OpenKey.h"

#include <cctype>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>

namespace shell {
namespace {

struct NamedKey {
  int code;
  std::string_view name;
};
constexpr NamedKey kKeyNames[] = {
    {49, "Space"},    {36, "Return"},     {48, "Tab"},  {51, "Delete"}, {117, "Fwd Delete"}, {53, "Esc"},
    {123, "←"},       {124, "→"},         {126, "↑"},   {125, "↓"},     {115, "Home"},       {119, "End"},
    {116, "Page Up"}, {121, "Page Down"}, {122, "F1"},  {120, "F2"},    {99, "F3"},          {118, "F4"},
    {96, "F5"},       {97, "F6"},         {98, "F7"},   {100, "F8"},    {101, "F9"},         {109, "F10"},
    {103, "F11"},     {111, "F12"},       {105, "F13"}, {107, "F14"},   {113, "F15"},        {106, "F16"},
    {64, "F17"},      {79, "F18"},        {80, "F19"},  {90, "F20"},
};

struct TapKey {
  int code;
  long long downBit;
};
// `spoilers` holds the flags of the other three modifiers: for option, shift 0x20000 + control
// 0x40000 + command 0x100000 = 0x160000. Just the first `count` entries of `codes` are read, so
// the {0, 0} filler can't match key code 0.
struct TapRule {
  OpenKey key;
  TapKey codes[2];
  int count;
  long long spoilers;
};
constexpr TapRule kTapRules[] = {
    {OpenKey::option, {{58, 0x20}, {61, 0x40}}, 2, 0x160000},
    {OpenKey::rightCommand, {{54, 0x10}, {0, 0}}, 1, 0xE0000},
    {OpenKey::control, {{59, 0x1}, {62, 0x2000}}, 2, 0x1A0000},
};

// Upper case of what a key types; only letters change, which is all a label needs.
std::string upper(std::string_view text) {
  // QString upper-cases letters beyond ASCII too, so "é" gives "É", which a byte-wise toupper on
  // UTF-8 would miss.
  return QString::fromUtf8(text.data(), text.size()).toUpper().toStdString();
}

}  // namespace

std::optional<std::string_view> keyName(int keyCode) {
  for (const auto& k : kKeyNames)
    if (k.code == keyCode) return k.name;
  return std::nullopt;
}

std::optional<Shortcut> Shortcut::fromKeyPress(int keyCode, long long f,
                                               std::optional<std::string_view> characters) {
  auto named = keyName(keyCode);
  bool functionKey = named && named->size() > 1 && named->front() == 'F';
  // Shift alone doesn't count as a modifier here: Shift with A is ordinary typing, so it gives
  // none.
  if (!functionKey && !(f & (flags::control | flags::option | flags::command))) return std::nullopt;
  std::string name;
  if (named) {
    name = *named;
  } else {
    if (!characters) return std::nullopt;
    name = upper(*characters);
  }
  if (name.empty() || name == " ") return std::nullopt;
  std::string prefix;
  int mask = 0;
  // The comma puts both changes under one `if`. Control and command with K give "⌃⌘K" and 4096 +
  // 256 = 4352.
  if (f & flags::control) prefix += "⌃", mask += 4096;
  if (f & flags::option) prefix += "⌥", mask += 2048;
  if (f & flags::shift) prefix += "⇧", mask += 512;
  if (f & flags::command) prefix += "⌘", mask += 256;
  // Counted in QString units, not bytes: "←" is one unit but three UTF-8 bytes. So option with
  // Space reads "⌥ Space", while command with the left arrow stays "⌘←".
  bool longName = QString::fromStdString(name).size() > 1;
  std::string label = prefix + (!prefix.empty() && longName ? " " : "") + name;
  return Shortcut{keyCode, mask, label};
}

// Text already converted passes through unchanged, since the names put in hold neither a glyph nor
// the word "fn"; callers may therefore convert twice.
std::string keyGlyphs(std::string_view hint) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"⌘", "Ctrl"}, {"⌥", "Alt"}, {"⌃", "Super"}, {"⇧", "Shift"}};
  std::string out;
  size_t i = 0;
  while (i < hint.size()) {
    // The reach key: fn never reaches X, so right Alt stands in; only "fn" as a word.
    auto letter = [&](size_t at) {
      return at < hint.size() && std::isalpha(static_cast<unsigned char>(hint[at]));
    };
    if (hint.substr(i, 2) == "fn" && (i == 0 || !letter(i - 1)) && !letter(i + 2)) {
      out += "Right Alt";
      i += 2;
      continue;
    }
    auto named = std::find_if(std::begin(kNames), std::end(kNames),
                              [&](const auto& n) { return hint.substr(i, n.first.size()) == n.first; });
    if (named == std::end(kNames)) {
      // Copies one byte. A multi-byte character outside the table still comes out whole, byte
      // after byte.
      out += hint[i++];
      continue;
    }
    out += named->second;
    i += named->first.size();
    // Held with the key that follows; "⇧-click", "(⇧: …)", "⌘, ⌃ or ⌥" and a glyph at the end stand
    // alone. A comma with no space after it is the comma key ("⌘," reads "Ctrl+,").
    bool listed = i + 1 < hint.size() && hint[i] == ',' && hint[i + 1] == ' ';
    if (i < hint.size() && !listed && std::string_view(" -:)").find(hint[i]) == std::string_view::npos)
      out += '+';
  }
  return out;
}

std::string Shortcut::toJson() const {
  // QJsonObject sorts its keys, so option with Space is stored as {"keyCode":49,"label":"⌥
  // Space","modifiers":2048}.
  QJsonObject o{{"keyCode", keyCode}, {"modifiers", modifiers}, {"label", QString::fromStdString(label)}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<Shortcut> Shortcut::fromJson(std::string_view json) {
  auto doc = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())));
  if (!doc.isObject()) return std::nullopt;
  auto o = doc.object();
  auto code = o.value("keyCode"), mods = o.value("modifiers"), label = o.value("label");
  if (!code.isDouble() || !mods.isDouble() || !label.isString()) return std::nullopt;
  double c = code.toDouble(), m = mods.toDouble();
  // JSON numbers arrive as doubles. Fractions are refused, and the 1e9 bound keeps both values
  // inside int, where the casts below are defined.
  if (c != std::floor(c) || m != std::floor(m) || std::abs(c) > 1e9 || std::abs(m) > 1e9) return std::nullopt;
  return Shortcut{static_cast<int>(c), static_cast<int>(m), label.toString().toStdString()};
}

std::string_view rawValue(OpenKey key) {
  switch (key) {
    case OpenKey::option:
      return "option";
    case OpenKey::rightCommand:
      return "rightCommand";
    case OpenKey::control:
      return "control";
    case OpenKey::backtick:
      return "backtick";
    case OpenKey::optionSpace:
      return "optionSpace";
    case OpenKey::custom:
      return "custom";
    case OpenKey::off:
      return "off";
  }
  return "off";
}

std::optional<OpenKey> openKeyFromRaw(std::string_view raw) {
  // Searches rawValue instead of keeping a second table. A new choice must also be added to
  // kOpenKeys, or its stored text won't be read back.
  for (auto k : kOpenKeys)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

OpenKey openKeyFromStored(const std::optional<std::string>& stored) {
  if (!stored) return OpenKey::option;
  return openKeyFromRaw(*stored).value_or(OpenKey::option);  // "rightOption" included
}

std::string title(OpenKey key, const std::optional<Shortcut>& stored) {
  switch (key) {
    case OpenKey::option:
      return "Double-tap ⌥";
    case OpenKey::rightCommand:
      return "Double-tap right ⌘";
    case OpenKey::control:
      return "Double-tap ⌃";
    case OpenKey::backtick:
      return "Double-tap `";
    case OpenKey::optionSpace:
      return "⌥ Space";
    case OpenKey::custom:
      return stored ? stored->label : "Your own shortcut";
    case OpenKey::off:
      return "Off";
  }
  return "Off";
}

std::optional<std::string> phrase(OpenKey key, const std::optional<Shortcut>& stored) {
  if (key == OpenKey::off) return std::nullopt;
  // Returned before the lower-casing below, so a label such as "F5" keeps its capital.
  if (key == OpenKey::custom) {
    if (!stored) return std::nullopt;
    return stored->label;
  }
  auto t = QString::fromStdString(title(key, stored));
  t[0] = t[0].toLower();
  return t.toStdString();
}

bool isDoubleTap(OpenKey key) {
  return key == OpenKey::option || key == OpenKey::rightCommand || key == OpenKey::control ||
         key == OpenKey::backtick;
}

std::string_view rawValue(OpenOn on) { return on == OpenOn::stays ? "stays" : "mouse"; }

OpenOn openOnFromStored(const std::optional<std::string>& stored) {
  return stored && *stored == "stays" ? OpenOn::stays : OpenOn::mouse;
}

bool DoubleTap::feed(int keyCode, long long f, double now) {
  const TapRule* rule = nullptr;
  for (const auto& r : kTapRules)
    if (r.key == key) rule = &r;
  // Choices without a modifier rule land here. For backtick this means that a modifier change
  // between its two taps breaks the pair.
  if (!rule) {
    reset();
    return false;
  }
  const TapKey* tk = nullptr;
  for (int i = 0; i < rule->count; ++i)
    if (rule->codes[i].code == keyCode) tk = &rule->codes[i];
  if (!tk) {
    reset();
    return false;
  }
  // The press just notes its time; the tap is judged on release. A press with a spoiler held
  // clears downAt, so its release falls through to the reset at the end.
  if (f & tk->downBit) {
    if (f & rule->spoilers)
      downAt.reset();
    else
      downAt = now;
    return false;
  }
  if (downAt && now - *downAt < 0.3) {
    // Measured from release to release. Down at 10.00, up at 10.10, down at 10.25 and up at 10.35
    // gives 0.25 s, a double tap. lastTap then goes back to -INFINITY, so a third quick tap starts
    // a new pair.
    bool doubled = now - lastTap < 0.4;
    lastTap = doubled ? -INFINITY : now;
    downAt.reset();
    return doubled;
  }
  reset();
  return false;
}

bool DoubleTap::keyDown(int keyCode, bool autoRepeat, long long f, double now) {
  // Any key pressed while the modifier is held makes it a chord, not a tap, so its release must
  // not count.
  downAt.reset();
  // An auto-repeat or a backtick with one of the four modifiers falls to the end and clears
  // lastTap, so holding the key down can't pass for two taps. The 0.4 s here runs from press to
  // press.
  if (key == OpenKey::backtick && keyCode == 50 && !autoRepeat && !(f & 0x1E0000)) {
    if (now - lastTap < 0.4) {
      lastTap = -INFINITY;
      return true;
    }
    lastTap = now;
    return false;
  }
  lastTap = -INFINITY;
  return false;
}

}  // namespace shell
