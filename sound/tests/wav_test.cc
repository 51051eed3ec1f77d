// For a person to listen to: with VOVA_SOUND_WAV_DIR set, writes every clip of both packs and
// three seconds of each drawing tool's rub there as 16-bit WAV files, and checks that sox reads
// them as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/tests/engine_support.h"

namespace sound {
namespace wav_test {

constexpr const char* kPacks[] = {"musical", "chiptune"};
constexpr const char* kEffects[] = {"open",  "close", "tap",   "tick", "tear",
                                    "swish", "thunk", "saved", "peel"};
// Indexed by the ordinal of SoundRub, so the order must match it.
constexpr const char* kRubs[] = {"pencil", "gelPen", "stencil", "highlighter", "eraser"};

// Writes the low `bytes` bytes of `value`, lowest first, as WAV wants: 44100 in four bytes is 44
// AC 00 00. `bytes` may be at most 4, the width of `value`.
void put(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Interleaved 16-bit samples at 44 100 a second.
void write_wav(const std::string& path, const std::vector<int16_t>& samples, int channels) {
  std::ofstream out(path, std::ios::binary);
  // `samples` counts the values of all channels together, so two bytes each is the whole data
  // size.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8, plus the data.
  put(out, 36 + data, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, static_cast<uint32_t>(channels), 2);
  put(out, 44100, 4);
  // Bytes a second, 176400 for stereo; the next field is the bytes of one frame, 4 for stereo.
  put(out, 44100 * 2 * static_cast<uint32_t>(channels), 4);
  put(out, 2 * static_cast<uint32_t>(channels), 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, data, 4);
  for (int16_t s : samples) put(out, static_cast<uint16_t>(s), 2);
}

// Clamping comes first because a value beyond ±1 would not fit 16 bits. The range is symmetric: -1
// gives -32767.
int16_t to_pcm(float y) { return static_cast<int16_t>(std::lround(std::clamp(y, -1.0f, 1.0f) * 32767)); }

// Three seconds of a drag whose speed swells and falls, as the canvas would send it.
std::vector<int16_t> rub_take(SoundRub rub) {
  testing::ManualClock clock;
  SoundEngine engine(clock.clock(), 1);
  Synth& synth = testing::synth_of(engine);
  std::vector<int16_t> out;
  // 441 frames are 10 ms, so 300 blocks make the three seconds and `t` is in seconds.
  std::vector<float> left(441), right(441);
  for (int block = 0; block < 300; ++block) {
    const float t = static_cast<float>(block) / 100;
    // The speed swings between 100 and 2500. Calls stop after block 259, so the last 0.4 s record
    // what the engine does once the drag falls silent.
    if (t < 2.6f) engine.rub(rub, std::nullopt, 1300 + 1200 * std::sin(t * 4), t / 3, std::sin(t * 2));
    synth.render(441, left.data(), right.data());
    for (size_t i = 0; i < left.size(); ++i) {
      out.push_back(to_pcm(left[i]));
      out.push_back(to_pcm(right[i]));
    }
  }
  return out;
}

std::string sox_info(const std::string& flag, const std::string& path) {
  std::string out;
  // Error output is merged in so that a failure of sox shows its message in the test log. The
  // single quotes keep a path with spaces in one piece.
  FILE* pipe = ::popen(("sox --i " + flag + " '" + path + "' 2>&1").c_str(), "r");
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // `pclose` waits for sox and returns its exit status, so it has to come after the output is read
  // to its end.
  EXPECT_EQ(::pclose(pipe), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(SoundWav, WritesEveryClipAndRubForListening) {
  const char* dir = std::getenv("VOVA_SOUND_WAV_DIR");
  // Without a folder the test is skipped and writes nothing; an empty value counts as unset.
  if (!dir || !*dir) GTEST_SKIP() << "set VOVA_SOUND_WAV_DIR to a folder to write the sounds into";
  std::filesystem::create_directories(dir);
  struct Written {
    std::string path;
    size_t frames;
    int channels;
  };
  std::vector<Written> written;
  for (int p = 0; p < 2; ++p) {
    const Pack& pack = testing::reference_pack(static_cast<SoundPack>(p));
    for (size_t e = 0; e < kEffectCount; ++e) {
      for (size_t v = 0; v < pack[e].size(); ++v) {
        const std::string path =
            std::string(dir) + "/" + kPacks[p] + "-" + kEffects[e] + "-" + std::to_string(v) + ".wav";
        // The clip at its synthesised level, as it plays with a gain of 1.
        std::vector<int16_t> samples;
        for (int16_t s : pack[e][v].samples) samples.push_back(to_pcm(s * pack[e][v].gain));
        write_wav(path, samples, 1);
        written.push_back({path, samples.size(), 1});
      }
    }
  }
  for (size_t r = 0; r < kRubCount; ++r) {
    const std::string path = std::string(dir) + "/rub-" + kRubs[r] + ".wav";
    const auto samples = rub_take(static_cast<SoundRub>(r));
    write_wav(path, samples, 2);
    // A stereo take holds two values a frame: 264600 values are 132300 frames.
    written.push_back({path, samples.size() / 2, 2});
  }
  // Two packs of 9 effects with 6 variants each, plus the five rubs: 113 files.
  EXPECT_EQ(written.size(), 2 * 54 + 5u);
  // Checked only after writing, so the files are there to listen to even without sox.
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is missing (scripts/setup)";
  for (const Written& w : written) {
    EXPECT_EQ(sox_info("-r", w.path), "44100") << w.path;
    EXPECT_EQ(sox_info("-c", w.path), std::to_string(w.channels)) << w.path;
    EXPECT_EQ(sox_info("-s", w.path), std::to_string(w.frames)) << w.path;
    EXPECT_EQ(sox_info("-b", w.path), "16") << w.path;
  }
}

}  // namespace wav_test
}  // namespace sound
