/*
 * Checks how a key press becomes a stored shortcut, how the open key is read from settings and
 * worded, and when a run of key events counts as a double tap. The shortcut and wording tests call
 * plain functions, while the double-tap tests feed one stateful DoubleTap a timeline, so the order
 * of events and their times in seconds matter. The last test checks the tables that turn X keysyms
 * and modifiers into the Mac codes and flags the others use.
 */
#include "app/keys/OpenKey.h"

#include <gtest/gtest.h>

#include "app/platform/MacKeys.h"

namespace shell {
namespace open_key_test {

TEST(OpenKeyShortcut, FromKeyPress) {
  struct Case {
    int code;
    long long flags;
    std::optional<std::string_view> chars;
    std::optional<std::string> label;
    int modifiers;
  };
  // Command, option and control give a label, but shift alone leaves a plain letter without one.
  // The modifiers add up as command 256, shift 512, option 2048 and control 4096, so shift with
  // command is 768.
  const Case cases[] = {
      {96, 0, std::nullopt, "F5", 0},
      {117, 0, std::nullopt, "Fwd Delete", 0},
      {40, 0, "k", std::nullopt, 0},
      {40, flags::shift, "k", std::nullopt, 0},
      {40, flags::command, "k", "⌘K", 256},
      {49, flags::option, " ", "⌥ Space", 2048},
      {96, flags::control | flags::option, std::nullopt, "⌃⌥ F5", 6144},
      {35, flags::shift | flags::command, "p", "⇧⌘P", 768},
      {42, flags::command, std::nullopt, std::nullopt, 0},  // no name, types nothing
      {42, flags::command, "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto s = Shortcut::fromKeyPress(c.code, c.flags, c.chars);
    // An assertion, so that a mismatch ends the test before an absent label is read below.
    ASSERT_EQ(s.has_value(), c.label.has_value()) << c.code;
    if (s) {
      EXPECT_EQ(s->label, *c.label);
      EXPECT_EQ(s->modifiers, c.modifiers);
      // What is written as JSON must read back equal, label included.
      EXPECT_EQ(Shortcut::fromJson(s->toJson()), s);
    }
  }
  // A missing label, or a key code given as a string, refuses the whole shortcut instead of
  // filling in a default.
  EXPECT_EQ(Shortcut::fromJson(R"({"keyCode":40,"modifiers":256})"), std::nullopt);
  EXPECT_EQ(Shortcut::fromJson(R"({"keyCode":"40","modifiers":256,"label":"⌘K"})"), std::nullopt);
}

TEST(OpenKeyChoice, StoredTitlesAndPhrases) {
  // Nothing stored and names it doesn't know both fall back to option, and names match by exact
  // case. The open-on setting falls back to mouse in the same way.
  EXPECT_EQ(openKeyFromStored(std::nullopt), OpenKey::option);
  EXPECT_EQ(openKeyFromStored("rightOption"), OpenKey::option);
  EXPECT_EQ(openKeyFromStored("backtick"), OpenKey::backtick);
  EXPECT_EQ(openKeyFromStored("Backtick"), OpenKey::option);
  EXPECT_EQ(openOnFromStored("stays"), OpenOn::stays);
  EXPECT_EQ(openOnFromStored("Stays"), OpenOn::mouse);
  Shortcut k{40, 256, "⌘K"};
  EXPECT_EQ(phrase(OpenKey::option, std::nullopt), "double-tap ⌥");
  EXPECT_EQ(phrase(OpenKey::backtick, std::nullopt), "double-tap `");
  EXPECT_EQ(phrase(OpenKey::optionSpace, std::nullopt), "⌥ Space");
  EXPECT_EQ(title(OpenKey::custom, std::nullopt), "Your own shortcut");
  // A custom key has a title before a shortcut is chosen, but no phrase until there is one to
  // name. Off has no phrase even when a shortcut is at hand.
  EXPECT_EQ(phrase(OpenKey::custom, std::nullopt), std::nullopt);
  EXPECT_EQ(phrase(OpenKey::custom, k), "⌘K");
  EXPECT_EQ(phrase(OpenKey::off, k), std::nullopt);
}

// A timeline of option-key changes; each row is (key code, flags, time, expected answer).
struct Step {
  int code;
  long long flags;
  double at;
  bool doubled;
};

// The tap keeps its state from step to step, so each timeline needs a fresh one. A wrong answer is
// reported with its time and the rest still play.
void play(DoubleTap& tap, std::initializer_list<Step> steps) {
  for (const auto& s : steps) EXPECT_EQ(tap.feed(s.code, s.flags, s.at), s.doubled) << "at " << s.at;
}

// The 0x20 bit goes with key code 58; the other option key, 61, carries 0x40 instead.
constexpr long long kOptionDown = 0x20 | flags::option;

TEST(OpenKeyDoubleTap, Timelines) {
  {
    DoubleTap tap(OpenKey::option);  // second release 0.35 s after the first: a double tap
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.2, false},
               {58, kOptionDown, 0.4, false},
               {58, 0, 0.55, true}});
  }
  {
    DoubleTap tap(OpenKey::option);  // 0.45 s: none, and the second counts as a first tap
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.2, false},
               {58, kOptionDown, 0.5, false},
               {58, 0, 0.65, false},
               {58, kOptionDown, 0.7, false},
               {58, 0, 0.8, true}});
  }
  {
    // The two option keys pair with each other. The release at 0.4 is only 0.1 s after the one at
    // 0.3, but that one was used up by the pair.
    DoubleTap tap(OpenKey::option);  // three quick taps give one double tap
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.1, false},
               {61, 0x40 | flags::option, 0.2, false},
               {61, 0, 0.3, true},
               {58, kOptionDown, 0.35, false},
               {58, 0, 0.4, false}});
  }
  {
    // The last release is 0.45 s after the good tap at 0.1, too late to pair with that one either.
    DoubleTap tap(OpenKey::option);  // held 0.3 s is no tap
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.1, false},
               {58, kOptionDown, 0.15, false},
               {58, 0, 0.45, false},
               {58, kOptionDown, 0.5, false},
               {58, 0, 0.55, false}});
  }
  {
    DoubleTap tap(OpenKey::option);  // option with command held is no tap
    play(tap, {{58, kOptionDown | flags::command, 0, false},
               {58, flags::command, 0.1, false},
               {58, kOptionDown, 0.2, false},
               {58, 0, 0.25, false}});
  }
  {
    // The releases at 0.1 and 0.25 would pair if shift had not come between them.
    DoubleTap tap(OpenKey::option);  // shift between the taps resets
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.1, false},
               {56, 0x2 | flags::shift, 0.15, false},
               {56, 0, 0.18, false},
               {58, kOptionDown, 0.2, false},
               {58, 0, 0.25, false}});
  }
  {
    DoubleTap tap(OpenKey::rightCommand);  // the left command key is not watched
    play(tap, {{55, 0x8 | flags::command, 0, false},
               {55, 0, 0.1, false},
               {54, 0x10 | flags::command, 0.2, false},
               {54, 0, 0.25, false},
               {54, 0x10 | flags::command, 0.3, false},
               {54, 0, 0.35, true}});
  }
  {
    // A chord has no double tap, though these same events would complete one for the option
    // choice.
    DoubleTap tap(OpenKey::optionSpace);
    play(tap, {{58, kOptionDown, 0, false},
               {58, 0, 0.1, false},
               {58, kOptionDown, 0.2, false},
               {58, 0, 0.25, false}});
  }
}

TEST(OpenKeyDoubleTap, BacktickAndBreakingKeys) {
  // Backtick counts on the press, with no release needed: presses at 0 and 0.3 make a pair.
  DoubleTap tap(OpenKey::backtick);
  EXPECT_FALSE(tap.keyDown(50, false, 0, 0));
  EXPECT_TRUE(tap.keyDown(50, false, 0, 0.3));
  EXPECT_FALSE(tap.keyDown(50, false, 0, 0.4));  // a third press starts a new pair
  EXPECT_FALSE(tap.keyDown(0, false, 0, 0.5));   // another key breaks it
  EXPECT_FALSE(tap.keyDown(50, false, 0, 0.6));
  // Only 0.1 s after the last backtick, but command is held.
  EXPECT_FALSE(tap.keyDown(50, false, flags::command, 0.7));
  DoubleTap option(OpenKey::option);
  option.feed(58, kOptionDown, 0);
  option.feed(58, 0, 0.1);
  // Key presses and modifier changes reach the same state, so a typed letter cancels the tap
  // released at 0.1.
  option.keyDown(0, false, 0, 0.15);  // typing between taps
  option.feed(58, kOptionDown, 0.2);
  EXPECT_FALSE(option.feed(58, 0, 0.25));
}

TEST(OpenKeyMacKeys, XKeysMapToMacCodesAndFlags) {
  struct Case {
    uint32_t keysym;
    int mac;
    long long flags;
  };
  // Alt stands in for option, Ctrl for command and Super for control. Modifier keys carry their
  // general flag plus a bit for the side; other keys carry none.
  const Case cases[] = {
      {0xffe9, 58, 0x80020}, {0xffea, 61, 0x80040}, {0xffe3, 55, 0x100008}, {0xffe4, 54, 0x100010},
      {0xffeb, 59, 0x40001}, {0xffec, 62, 0x42000}, {0xffe1, 56, 0x20002},  {0x60, 50, 0},
      {0x20, 49, 0},         {'K', 40, 0},          {0xffc2, 96, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::macKeyCode(c.keysym), c.mac) << c.keysym;
    EXPECT_EQ(platform::modifierFlags(c.mac), c.flags) << c.keysym;
  }
  EXPECT_EQ(platform::macKeyCode(0x1008ff13), std::nullopt);
  EXPECT_EQ(platform::keysymOf(49), 0x20u);
  EXPECT_EQ(platform::xModifiers(2048), 1 << 3);
  // Command becomes X's Control bit, shift its Shift bit and control its Mod4 bit, joined in one
  // mask.
  EXPECT_EQ(platform::xModifiers(256 | 512 | 4096), (1 << 2) | 1 | (1 << 6));
}

}  // namespace open_key_test
}  // namespace shell
