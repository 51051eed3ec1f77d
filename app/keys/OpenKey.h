// The ways the panel opens from the keyboard: the open-key choice, where opening puts the panel,
// the user's own shortcut and the double-tap recogniser. Plain values without Qt; key codes and
// flags are the mac ones that MacKeys translates X keys into.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class OpenKey { option, rightCommand, control, backtick, optionSpace, custom, off };
inline constexpr std::array kOpenKeys{OpenKey::option,   OpenKey::rightCommand, OpenKey::control,
                                      OpenKey::backtick, OpenKey::optionSpace,  OpenKey::custom,
                                      OpenKey::off};

enum class OpenOn { mouse, stays };

// The user's own open shortcut.
struct Shortcut {
  int keyCode = 0;
  int modifiers = 0;  // command 256, shift 512, option 2048, control 4096
  std::string label;
  bool operator==(const Shortcut&) const = default;

  // The shortcut a recorded key press makes, or none when that press may not open the panel.
  // `flags` are the press's mac modifier flags; `characters` what the key types unmodified.
  static std::optional<Shortcut> fromKeyPress(int keyCode, long long flags,
                                              std::optional<std::string_view> characters);
  // The stored JSON form, exactly the keys "keyCode", "modifiers" and "label".
  std::string toJson() const;
  // None unless `json` is an object holding all three keys with the right types.
  static std::optional<Shortcut> fromJson(std::string_view json);
};

// The name of a key code in the table of named keys, or none.
std::optional<std::string_view> keyName(int keyCode);

std::string_view rawValue(OpenKey key);
std::optional<OpenKey> openKeyFromRaw(std::string_view raw);
// The open key a stored "openKey" text gives: absent or unknown is option, "rightOption" too.
OpenKey openKeyFromStored(const std::optional<std::string>& stored);
// The title of the choice list; `custom` names the stored shortcut when there is one.
std::string title(OpenKey key, const std::optional<Shortcut>& stored);
// The phrase for hints, or none for off and for custom without a shortcut.
std::optional<std::string> phrase(OpenKey key, const std::optional<Shortcut>& stored);
bool isDoubleTap(OpenKey key);
// A hint with the mac key glyphs named as this keyboard's keys: ⌘ Ctrl, ⌥ Alt, ⌃ Super, ⇧ Shift,
// joined to the key they hold down by "+" ("⌘⇧[" reads "Ctrl+Shift+[").
std::string keyGlyphs(std::string_view hint);

std::string_view rawValue(OpenOn on);
OpenOn openOnFromStored(const std::optional<std::string>& stored);

// Mac flag bits the recogniser reads.
namespace flags {
inline constexpr long long shift = 0x20000;
inline constexpr long long control = 0x40000;
inline constexpr long long option = 0x80000;
inline constexpr long long command = 0x100000;
}  // namespace flags

// Recognises press-release, press-release of one modifier within the time limits.
struct DoubleTap {
  OpenKey key = OpenKey::option;
  std::optional<double> downAt;  // seconds, when the watched key went down cleanly
  double lastTap = -INFINITY;    // when the last single tap ended

  explicit DoubleTap(OpenKey k = OpenKey::option) : key(k) {}
  void reset() {
    downAt.reset();
    lastTap = -INFINITY;
  }
  // One modifier change at `now` seconds; true when it completes a double tap.
  bool feed(int keyCode, long long flags, double now);
  // A key-down seen by the key handlers: the backtick's double tap and the breaking of others.
  // True when it completes a backtick double tap.
  bool keyDown(int keyCode, bool autoRepeat, long long flags, double now);
};

}  // namespace shell
