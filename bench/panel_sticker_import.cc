// Taking pictures into a sticker group: 4,000 small pictures that all share one file name, and
// one PNG whose header declares 32,000 × 32,000 pixels (a few megabytes of compressed rows).
#include <benchmark/benchmark.h>

#include <zlib.h>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"
#include "bench/offscreen_app.h"

namespace {

namespace fs = std::filesystem;

// Times StickerLibrary::add on many small pictures of one name and on a single huge PNG, each pass
// with a new library in its own temporary folder. Qt encodes the small pictures, while the huge
// one is put together by hand with zlib, one row at a time, so its pixels are never all in memory
// here. Making and deleting the libraries stays outside the timing.
std::string pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A library with one empty group, "Group", made afresh.
struct Library {
  // Members are destroyed in reverse order: the library goes before the trash and the settings it
  // was given, and the folder is removed last.
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  std::unique_ptr<canvas::StickerLibrary> library;

  Library() {
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    fs::path stickers = fs::path(dir.path().toStdString()) / "Stickers";
    fs::create_directories(stickers / "Group");
    canvas::StickerPlaces places;
    places.stickers = [stickers] { return stickers.string(); };
    // Captures `this`, so a Library must stay where it was made; the benchmarks hold it by
    // unique_ptr.
    places.sharedRoot = [this] { return dir.path().toStdString(); };
    library = std::make_unique<canvas::StickerLibrary>(*defaults, trash, std::move(places));
    library->reload();
  }
};

void BM_PackOfOneName(benchmark::State& state) {
  ensureApp();
  std::vector<canvas::StickerPicture> pictures;
  for (int i = 0; i < 4000; ++i) {
    QImage image(6, 6, QImage::Format_ARGB32);
    // Gives each picture its own colour: number 1000 gets red 232 and green 3, as 3 × 256 + 232 =
    // 1000.
    image.fill(QColor::fromRgb(i % 256, i / 256 % 256, 90));
    pictures.push_back({"a.png", pngOf(image)});
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto made = std::make_unique<Library>();
    state.ResumeTiming();
    if (made->library->add(pictures, "Group") != 4000) state.SkipWithError("not every picture was taken");
    state.PauseTiming();
    made.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PackOfOneName)->Unit(benchmark::kMillisecond)->Iterations(3);

// A grey PNG of 32,000 × 32,000 one-bit pixels, all white: 128 MB of rows that deflate small.
std::string hugePng() {
  constexpr uint32_t side = 32000;
  auto chunk = [](std::string& out, const char* kind, const std::string& data) {
    auto be = [&](uint32_t v) {
      for (int shift : {24, 16, 8, 0}) out += static_cast<char>(v >> shift & 0xff);
    };
    // The length counts the data alone, whereas the checksum below covers the kind and the data.
    // Numbers go out with the high byte first: 32000 becomes 00 00 7d 00.
    be(static_cast<uint32_t>(data.size()));
    std::string body = std::string(kind) + data;
    out += body;
    be(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  for (uint32_t v : {side, side})
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>(v >> shift & 0xff);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x01\x00\x00\x00\x00", 5);  // one bit, grey
  // One filter byte and 4,000 bytes of eight pixels each. The filter byte is then set to 0, no
  // filter, and the pixel bits stay 1, white.
  std::string row(1 + side / 8, '\xff');
  row[0] = 0;
  z_stream z{};
  deflateInit(&z, 9);
  std::string squeezed;
  std::vector<unsigned char> out(1 << 16);
  // One pass more than there are rows: the last brings no input and only finishes the stream.
  for (uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    // Set again for each row, since deflate moves next_in and avail_in on as it reads.
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      // A completely filled buffer may mean that more output is waiting, so deflate is called
      // again until it leaves room.
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      squeezed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", squeezed);
  chunk(png, "IEND", "");
  return png;
}

void BM_HugePicture(benchmark::State& state) {
  ensureApp();
  // Encoded once, before the loop, so the compression is not timed.
  const std::string huge = hugePng();
  for (auto _ : state) {
    state.PauseTiming();
    auto made = std::make_unique<Library>();
    state.ResumeTiming();
    made->library->add({{"huge.png", huge}}, "Group");
    benchmark::DoNotOptimize(made->library->takeTooLarge());
    state.PauseTiming();
    made.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(huge.size());
}
BENCHMARK(BM_HugePicture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
