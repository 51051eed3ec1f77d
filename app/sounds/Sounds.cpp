/*
 * Turns effect names into sounds: `Sounds::play` looks up the name's ordinal and passes it to the
 * installed player, which checks the level and the pack, wakes the output and hands the effect to
 * the engine. Sound packs are prepared on a background thread, and an effect asked for before its
 * pack is ready is dropped, not queued. Timers on the desktop's clock put the output to sleep and
 * drain the engine. The player does its own bookkeeping on the main thread; the engine is shared
 * with the background work, so it can outlive the player.
 */
#include "app/sounds/Sounds.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QScreen>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "app/platform/AudioOut.h"
#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"
#include "app/threads/Handoff.h"
#include "service/sound_engine.h"

namespace shell {
namespace {

// A desktop without sound is no fault to report on the terminal; said when asked for, as with
// QT_LOGGING_RULES="vovadavare.sound.info=true".
Q_LOGGING_CATEGORY(lcSound, "vovadavare.sound", QtWarningMsg)

constexpr std::array<std::string_view, 3> kLevels = {"off", "subtle", "full"};
// The position is the ordinal handed to the engine, so "open" is 0 and "peel" is 8. Reordering or
// inserting names changes which sound is played.
constexpr std::array<std::string_view, 9> kEffects = {"open",  "close", "tap",   "tick", "tear",
                                                      "swish", "thunk", "saved", "peel"};
constexpr double kSleepAfter = 4;
constexpr double kDrainEvery = 3;

// Not owned. Install another player, or null, before the installed one is destroyed.
SoundPlayer* installedPlayer = nullptr;

}  // namespace

std::string_view rawValue(SoundLevel level) { return kLevels[static_cast<size_t>(level)]; }

std::optional<SoundLevel> soundLevelFromRaw(std::string_view raw) {
  // An exact match: "Full" or an unknown word gives nothing, and the caller falls back.
  for (size_t i = 0; i < kLevels.size(); ++i)
    if (kLevels[i] == raw) return static_cast<SoundLevel>(i);
  return std::nullopt;
}

float outputVolume(SoundLevel level) {
  switch (level) {
    case SoundLevel::off:
      return 0;
    case SoundLevel::subtle:
      return 0.3f;
    case SoundLevel::full:
      return 0.8f;
  }
  return 0;
}

SoundLevel currentSoundLevel(const Defaults& defaults,
                             const std::function<std::optional<bool>()>& systemSounds) {
  // A stored word that isn't a level counts as not stored: with "loud" here and soundEnabled
  // false, the answer is off.
  if (auto raw = defaults.text("soundLevel"))
    if (auto level = soundLevelFromRaw(*raw)) return *level;
  if (auto on = defaults.boolean("soundEnabled")) return *on ? SoundLevel::full : SoundLevel::off;
  if (systemSounds)
    if (auto on = systemSounds()) return *on ? SoundLevel::full : SoundLevel::off;
  return SoundLevel::full;
}

SoundPlayer::SoundPlayer(Desktop desktop)
    : desktop_(std::move(desktop)),
      core_(service::new_sound_engine()),
      chain_(std::make_unique<platform::RenderChain>(core_->render_handle())) {
  out_ = desktop_.output(*chain_);
  chain_->setVolume(outputVolume(level()));
  pack_ = packForTheme(desktop_.defaults.text("theme") == std::optional<std::string>("pixel"));
  core_->set_pack(pack_);
  // Put off until the constructor has returned. It prepares whatever pack_ is by then, so a
  // setPack in between isn't undone.
  firstPrepare_ = desktop_.clock.after(0, [this] {
    firstPrepare_.reset();
    prepare(pack_);
  });
}

SoundPlayer::~SoundPlayer() {
  *alive_ = false;
  // The callbacks hold a bare `this`, so none may be left waiting on the clock.
  for (auto* token : {&sleepSoon_, &drainSoon_, &firstPrepare_})
    if (*token) desktop_.clock.cancel(**token);
  // The output pulls from the chain, so it goes first.
  out_.reset();
}

SoundLevel SoundPlayer::level() const { return currentSoundLevel(desktop_.defaults, desktop_.systemSounds); }

void SoundPlayer::play(uint32_t effect, double step, float gain) {
  if (level() == SoundLevel::off) return;
  // Playing never starts a preparation: the first sounds after launch may be silent.
  if (!core_->has_pack(pack_)) return;
  if (!wake()) return;
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // Converting a double outside the int32 range is undefined, hence the clamp: 1e12 becomes
  // 2147483647. Only NaN differs from itself, and it becomes 0.
  auto variant = static_cast<int32_t>(step != step ? 0 : std::clamp(step, lo, hi));
  core_->play(effect, variant, gain, pan());
}

void SoundPlayer::setLevel(SoundLevel level) {
  desktop_.defaults.setText("soundLevel", rawValue(level));
  chain_->setVolume(outputVolume(level));
  // Effects end by themselves, but a rub goes on until it is stopped.
  if (level == SoundLevel::off) core_->stop_rub();
}

uint32_t SoundPlayer::packForTheme(bool pixel) { return pixel ? 1 : 0; }

void SoundPlayer::setPack(uint32_t pack) {
  // Returns early only if the pack is also ready. The same pack still unprepared goes on to
  // prepare(), which ignores one already loading.
  if (pack == pack_ && core_->has_pack(pack)) return;
  pack_ = pack;
  core_->set_pack(pack);
  prepare(pack);
}

void SoundPlayer::prepare(uint32_t pack) {
  if (core_->has_pack(pack) || loading_.count(pack)) {
    if (!loading_.count(pack)) drainLater();
    return;
  }
  loading_.insert(pack);
  // Expires with the player, so a preparation that finishes later touches nothing of it. The work
  // holds the engine by shared pointer and can run to its end.
  std::weak_ptr<bool> alive = alive_;
  desktop_.background([core = core_, pack] { core->prepare_pack(pack); },
                      [this, alive, pack] {
                        if (alive.expired()) return;
                        loading_.erase(pack);
                        drainLater();
                      });
}

void SoundPlayer::drainLater() {
  // Each request starts the wait anew: asked at 0 s and at 2 s, the drain comes at 5 s. While
  // drain() returns false it is tried again every 3 s.
  if (drainSoon_) desktop_.clock.cancel(*drainSoon_);
  drainSoon_ = desktop_.clock.after(kDrainEvery, [this] {
    drainSoon_.reset();
    if (!core_->drain()) drainLater();
  });
}

bool SoundPlayer::wake() {
  if (!out_->running()) {
    std::string error;
    if (!out_->start(error)) {
      // Every sound tries again; the reason is told once, not at every tap.
      if (!std::exchange(toldUnavailable_, true)) qCInfo(lcSound, "audio unavailable: %s", error.c_str());
      return false;
    }
    toldUnavailable_ = false;
  }
  // One sleep timer at a time, moved on by every wake.
  if (sleepSoon_) desktop_.clock.cancel(*sleepSoon_);
  sleepSoon_ = desktop_.clock.after(kSleepAfter, [this] {
    sleepSoon_.reset();
    sleepIfQuiet();
  });
  return true;
}

void SoundPlayer::sleepIfQuiet() {
  // Still sounding after the four seconds: wake() sets the timer again, so the check repeats until
  // it is quiet.
  if (core_->is_sounding())
    wake();
  else
    out_->suspend();
}

bool SoundPlayer::outputRunning() const { return out_->running(); }

float SoundPlayer::pan() const {
  if (!desktop_.pointer || !desktop_.screens) return 0;
  QPointF p = desktop_.pointer();
  for (const QRectF& frame : desktop_.screens()) {
    if (!frame.contains(p)) continue;
    if (frame.width() <= 0) return 0;
    // The share of the screen's width, from its own left edge: x = 1440 on a screen from 0 to 1920
    // is 0.75, and (0.75 − 0.5) × 0.6 pans 0.15 to the right. A pointer on none of the screens
    // plays in the middle.
    double a = (p.x() - frame.left()) / frame.width();
    return a <= 0 ? -0.3f : static_cast<float>((std::min(a, 1.0) - 0.5) * 0.6);
  }
  return 0;
}

void SoundPlayer::rub(uint32_t rub, float speed) {
  if (!core_->rub(rub, std::nullopt, speed, 0, pan())) return;
  // The engine has already begun the rub, so without an output it is stopped again rather than
  // left running unheard.
  if (!wake()) core_->stop_rub();
}

void SoundPlayer::stopRub() { core_->stop_rub(); }

std::optional<uint32_t> SoundPlayer::effectOrdinal(std::string_view name) {
  auto at = std::find(kEffects.begin(), kEffects.end(), name);
  if (at == kEffects.end()) return std::nullopt;
  return static_cast<uint32_t>(at - kEffects.begin());
}

std::unique_ptr<SoundPlayer> systemSoundPlayer(Defaults& defaults, platform::Clock& clock) {
  // The desktop's switch is asked once: it is a bus round trip.
  auto eventSounds = std::make_shared<std::optional<std::optional<bool>>>();
  SoundPlayer::Desktop desktop{
      defaults,
      clock,
      [](platform::RenderChain& chain) { return platform::systemAudioOut(chain); },
      [eventSounds] {
        // The outer optional says whether the desktop was asked, the inner one what it answered.
        // "No answer" is thus remembered too, and a switch changed later isn't noticed by this
        // player.
        if (!*eventSounds) *eventSounds = platform::desktopEventSounds();
        return **eventSounds;
      },
      // Asking the display server where the pointer is takes a round trip, and a rub asks on every
      // pointer move: within 50 ms the last answer pans as well.
      [asked = std::make_shared<std::pair<QElapsedTimer, QPointF>>()] {
        auto& [when, where] = *asked;
        // The timer restarts only on a fresh reading: asked at 0, 30 and 60 ms, the second call
        // reuses the first answer and the third asks again.
        if (!when.isValid() || when.elapsed() >= 50) {
          where = QCursor::pos();
          when.start();
        }
        return where;
      },
      [] {
        std::vector<QRectF> frames;
        for (QScreen* screen : QGuiApplication::screens()) frames.emplace_back(screen->geometry());
        return frames;
      },
      [](std::function<void()> work, std::function<void()> done) {
        // `done` is posted back to the application's thread, because it changes the player's
        // loading set, which has no lock.
        threads::start(*QThreadPool::globalInstance(), [work = std::move(work), done = std::move(done)] {
          work();
          threads::post(QCoreApplication::instance(), done);
        });
      },
  };
  return std::make_unique<SoundPlayer>(std::move(desktop));
}

void Sounds::play(std::string_view effect, double step, double gain) {
  if (heard) heard(effect, step, gain);
  if (!installedPlayer) return;
  // An unknown name reaches the listener above but makes no sound.
  if (auto ordinal = SoundPlayer::effectOrdinal(effect))
    installedPlayer->play(*ordinal, step, static_cast<float>(gain));
}

void Sounds::install(SoundPlayer* player) { installedPlayer = player; }

SoundPlayer* Sounds::shared() { return installedPlayer; }

}  // namespace shell
