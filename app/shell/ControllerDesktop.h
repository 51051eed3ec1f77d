// What the controller is lent by whoever makes it, and the small value types its interface names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Clock;
class KeySource;
class HotKeys;
class Windows;
class Trash;
class Heap;
class SecretStore;
}  // namespace platform

namespace shell {

class Defaults;

struct Desktop {
  Defaults& defaults;
  platform::Clock& clock;
  platform::KeySource& keys;
  platform::HotKeys& hotKeys;
  platform::Windows& windows;
  platform::Trash& trash;
  std::string zazezFolder;  // the folder the sheets live under
  // The desktop's Secret Service; without one (as in tests) nothing is published.
  std::shared_ptr<platform::SecretStore> secrets = {};
  // Where the shut panel gives back free heap; none gives nothing back.
  platform::Heap* heap = nullptr;
  // The shipped sticker packs when none are installed beside the program; none when empty.
  std::string stickerPacks = {};
};

// The button of the hint line: its title and what it does.
struct HintAction {
  std::string title;
  std::function<void()> run;
};

// The sticker `step` places on from `current` among `stickers`, wrapping; the first when
// `current` is not among them; none for no stickers.
std::optional<std::string> steppedSticker(const std::vector<std::string>& stickers,
                                          const std::optional<std::string>& current, int step);

}  // namespace shell
