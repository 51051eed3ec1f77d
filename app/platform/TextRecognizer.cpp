#include "app/platform/TextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <QDebug>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <sstream>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

std::string installedData() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// The languages of `wanted` that have data in `path`, joined by "+"; "eng" when none has.
std::string usable(const std::string& path, const std::string& wanted) {
  std::string kept;
  std::stringstream parts(wanted);
  std::string language;
  while (std::getline(parts, language, '+')) {
    if (language.empty()) continue;
    std::error_code ec;
    bool safe = language.find('/') == std::string::npos && language.find("..") == std::string::npos;
    if (safe &&
        std::filesystem::is_regular_file(std::filesystem::path(path) / (language + ".traineddata"), ec)) {
      kept += (kept.empty() ? "" : "+") + language;
    } else {
      qWarning("Text recognition has no data for the language \"%s\"; it is left out", language.c_str());
    }
  }
  return kept.empty() ? std::string("eng") : kept;
}

// Tesseract's LSTM asks OpenMP for teams of threads whose idle members spin between regions: every
// reading then burns several cores for one picture. The readings run one at a time in the
// background and are not waited on, so each region runs on the reading's own thread. The runtime
// reads its environment when it loads, before main(); the library linked in is asked instead, when
// there is one.
void oneThreadEach() {
  using SetLevels = void (*)(int);
  static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set) set(0);
}

// Whether every pixel is opaque; pictures of forms this does not look into count as not.
bool opaque(const QImage& picture) {
  if (!picture.hasAlphaChannel()) return true;
  auto format = picture.format();
  if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    QRgb all = 0xff000000u;
    for (int x = 0; x < picture.width(); ++x) all &= row[x];
    if ((all & 0xff000000u) != 0xff000000u) return false;
  }
  return true;
}

// Handwriting drawn finer than this many pixels a point reads no better, and pencil's grain at
// three pixels a point reads worse, while the page layout's cost follows the pixels.
constexpr double kInkScale = 1.5;

// `flat` (a byte or three a pixel, drawn at `scale` pixels a point) at no more than kInkScale, in
// its own form; as it is when it cannot be shrunk.
QImage inkScaled(const QImage& flat, double scale) {
  if (!(scale > kInkScale)) return flat;
  const double share = kInkScale / scale;
  const int width = std::max(1, int(std::lround(flat.width() * share)));
  const int height = std::max(1, int(std::lround(flat.height() * share)));
  QImage small = flat.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (small.format() != flat.format()) small = small.convertToFormat(flat.format());
  return small.isNull() ? flat : small;
}

}  // namespace

QImage greyForm(const QImage& picture) {
  if (picture.format() == QImage::Format_Grayscale8) return picture;
  const auto format = picture.format();
  if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied &&
      format != QImage::Format_RGB32)
    return {};
  QImage grey(picture.size(), QImage::Format_Grayscale8);
  if (grey.isNull()) return {};
  const int width = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    uchar* to = grey.scanLine(y);
    QRgb odd = 0;
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: each one's blue kept, and how it differs from its opaque grey.
    const __m128i low = _mm_set1_epi32(0xff), opaque = _mm_set1_epi32(int(0xff000000u));
    __m128i apart = _mm_setzero_si128();
    auto levels = [&](const QRgb* at) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i level = _mm_and_si128(p, low);
      const __m128i expected = _mm_or_si128(_mm_or_si128(level, _mm_slli_epi32(level, 8)),
                                            _mm_or_si128(_mm_slli_epi32(level, 16), opaque));
      apart = _mm_or_si128(apart, _mm_xor_si128(p, expected));
      return level;
    };
    for (; x + 16 <= width; x += 16) {
      const __m128i a = _mm_packs_epi32(levels(from + x), levels(from + x + 4));
      const __m128i b = _mm_packs_epi32(levels(from + x + 8), levels(from + x + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(a, b));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(apart, _mm_setzero_si128())) != 0xffff) return {};
#endif
    for (; x < width; ++x) {
      const QRgb level = from[x] & 0xff;
      odd |= from[x] ^ (0xff000000u | level * 0x010101u);
      to[x] = uchar(level);
    }
    if (odd != 0) return {};
  }
  return grey;
}

struct TesseractRecognizer::Engine {
  tesseract::TessBaseAPI api;
  int generation = 0;
};

TesseractRecognizer::TesseractRecognizer(std::string dataPath, const std::string& languages)
    : dataPath_(dataPath.empty() ? installedData() : std::move(dataPath)) {
  setLanguages(languages);
}

TesseractRecognizer::~TesseractRecognizer() = default;

void TesseractRecognizer::setLanguages(const std::string& languages) {
  std::string chosen = usable(dataPath_, languages);
  std::lock_guard lock(mutex_);
  if (chosen == languages_) return;
  languages_ = chosen;
  ++generation_;
  idle_.clear();
}

void TesseractRecognizer::dropIdle() {
  std::vector<std::unique_ptr<Engine>> idle;
  {
    std::lock_guard lock(mutex_);
    idle.swap(idle_);
  }
}

std::string TesseractRecognizer::languages() const {
  std::lock_guard lock(mutex_);
  return languages_;
}

std::string TesseractRecognizer::keptAs() const {
  return std::string("Tesseract ") + tesseract::TessBaseAPI::Version() + " " + dataPath_ + " " + languages();
}

std::optional<std::vector<TextLine>> TesseractRecognizer::lines(const QImage& picture) {
  return read(picture, false);
}

std::optional<std::vector<TextLine>> TesseractRecognizer::inkLines(const QImage& picture) {
  return read(picture, true);
}

std::optional<std::vector<TextLine>> TesseractRecognizer::read(const QImage& picture, bool ink) {
  std::unique_ptr<Engine> engine;
  std::string languages;
  int generation = 0;
  {
    std::lock_guard lock(mutex_);
    languages = languages_;
    generation = generation_;
    if (!idle_.empty()) {
      engine = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!engine) {
    engine = std::make_unique<Engine>();
    engine->generation = generation;
    if (engine->api.Init(dataPath_.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
      return std::nullopt;
    // Its notes (resolution guesses, "Empty page!!") went to the terminal at every reading.
    engine->api.SetVariable("debug_file", "/dev/null");
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
  }
  std::vector<TextLine> found;
  if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
    // A transparent ground would read as black and hide dark letters. An opaque picture (a piece
    // of handwriting is drawn on white) only changes form.
    QImage flat = greyForm(picture);
    if (!flat.isNull()) {
      // Handed over as it is.
    } else if (opaque(picture)) {
      flat = picture.convertToFormat(QImage::Format_RGB888);
    } else {
      flat = QImage(picture.size(), QImage::Format_RGB888);
      flat.fill(Qt::white);
      QPainter painter(&flat);
      // Pixel for pixel: at its own size a picture of a higher pixel ratio would shrink to its points.
      painter.drawImage(QRect(QPoint(0, 0), picture.size()), picture);
    }
    if (ink) flat = inkScaled(flat, picture.devicePixelRatio());
    tesseract::TessBaseAPI& api = engine->api;
    oneThreadEach();
    // Tesseract reads a line of low confidence a second time inverted, for light print on dark;
    // handwriting is often of low confidence, and its ink is never light on dark.
    api.SetVariable("tessedit_do_invert", ink ? "0" : "1");
    const int bytesAPixel = flat.format() == QImage::Format_Grayscale8 ? 1 : 3;
    api.SetImage(flat.constBits(), flat.width(), flat.height(), bytesAPixel,
                 static_cast<int>(flat.bytesPerLine()));
    if (api.Recognize(nullptr) == 0) {
      std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
      double width = flat.width(), height = flat.height();
      if (it) do {
          std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
          int left = 0, top = 0, right = 0, bottom = 0;
          if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
          std::string line(text.get());
          while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
          if (line.empty()) continue;
          found.push_back(
              {left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height, line});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
  }
  std::lock_guard lock(mutex_);
  if (engine->generation == generation_) idle_.push_back(std::move(engine));
  return found;
}

}  // namespace platform
