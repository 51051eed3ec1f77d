// The sound player: effects and the drawing rub at the user's sound level, panned towards the
// pointer, with the output asleep whenever nothing has sounded for four seconds. `Sounds` is the
// door every part of the interface plays through; tests listen on `Sounds::heard`.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace platform {
class AudioOut;
class Clock;
class RenderChain;
}  // namespace platform
namespace service {
class SoundEngine;
}

namespace shell {

class Defaults;

enum class SoundLevel { off, subtle, full };
std::string_view rawValue(SoundLevel level);
std::optional<SoundLevel> soundLevelFromRaw(std::string_view raw);
// The output volume a level plays at.
float outputVolume(SoundLevel level);
// "soundLevel"; else the older "soundEnabled"; else the desktop's interface-sound switch; else full.
SoundLevel currentSoundLevel(const Defaults& defaults,
                             const std::function<std::optional<bool>()>& systemSounds);

class SoundPlayer {
 public:
  struct Desktop {
    Defaults& defaults;
    platform::Clock& clock;
    // The output pulling from the chain; made once, started only by `wake`.
    std::function<std::unique_ptr<platform::AudioOut>(platform::RenderChain&)> output;
    std::function<std::optional<bool>()> systemSounds;
    std::function<QPointF()> pointer;              // in screen coordinates
    std::function<std::vector<QRectF>()> screens;  // their frames
    // Runs `work` off the main thread, then `done` on it.
    std::function<void(std::function<void()> work, std::function<void()> done)> background;
  };
  explicit SoundPlayer(Desktop desktop);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // One effect (its ordinal) with a variant step and a gain; silent while the level is off or
  // the pack is still being prepared.
  void play(uint32_t effect, double step, float gain);
  SoundLevel level() const;
  void setLevel(SoundLevel level);
  // Prepares `pack` in the background unless it is ready or on its way.
  void prepare(uint32_t pack);
  uint32_t pack() const { return pack_; }
  void setPack(uint32_t pack);
  // The pack a theme plays: chiptune for the pixel theme, musical for the rest.
  static uint32_t packForTheme(bool pixel);
  // Starts or resumes the output and puts its sleep off by four seconds; false when it can't run.
  bool wake();
  // Where the pointer is across its screen, −0.3 (left edge) to 0.3 (right edge).
  float pan() const;
  // The drawing rub of tool `rub` at `speed` sheet points a second, kept sounding while it does.
  void rub(uint32_t rub, float speed);
  void stopRub();
  service::SoundEngine& core() { return *core_; }
  platform::RenderChain& chain() { return *chain_; }
  bool outputRunning() const;

  static std::optional<uint32_t> effectOrdinal(std::string_view name);

 private:
  void drainLater();
  void sleepIfQuiet();

  Desktop desktop_;
  std::shared_ptr<service::SoundEngine> core_;
  std::unique_ptr<platform::RenderChain> chain_;
  std::unique_ptr<platform::AudioOut> out_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  uint32_t pack_ = 0;
  std::set<uint32_t> loading_;
  std::optional<int> sleepSoon_, drainSoon_, firstPrepare_;
  bool toldUnavailable_ = false;  // said once why there is no sound, until sound comes back
};

// The player of the running application: Qt's audio sink, pointer and screens, and the desktop
// portal's interface-sound setting.
std::unique_ptr<SoundPlayer> systemSoundPlayer(Defaults& defaults, platform::Clock& clock);

struct Sounds {
  // Tests listen here; every play is heard, whether or not a player is installed.
  static inline std::function<void(std::string_view, double, double)> heard;
  static void play(std::string_view effect, double step, double gain);
  // The player `play` reaches; none in tests, so they stay silent.
  static void install(SoundPlayer* player);
  static SoundPlayer* shared();
};

}  // namespace shell
