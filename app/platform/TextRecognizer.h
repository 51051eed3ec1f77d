// Text recognition in pictures: lines of text with their boxes. The Tesseract reader is the real
// one; tests hand in a fake.
#pragma once

#include <QImage>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A line found in a picture: its box in shares of the picture (0–1, y up) and its text.
struct TextLine {
  double x = 0, y = 0, w = 0, h = 0;
  std::string text;
};

// A 32-bit picture a byte a pixel when every pixel is an opaque grey (a page of handwriting is black
// ink on white), a grey one as it is, and the null image otherwise. Tesseract makes the same grey
// of such a picture either way, but thresholds one channel rather than three.
QImage greyForm(const QImage& picture);

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The lines of the picture; none when the engine cannot start. Any thread.
  virtual std::optional<std::vector<TextLine>> lines(const QImage& picture) = 0;
  // The lines of pen strokes drawn black on white at the picture's pixel ratio in pixels a point
  // (handwriting); as lines() unless the engine reads such pictures its own way. Any thread.
  virtual std::optional<std::vector<TextLine>> inkLines(const QImage& picture) { return lines(picture); }
  // What the lines hang on besides the picture (the languages): lines kept from a reading with
  // another answer are not taken as this one's. Any thread.
  virtual std::string readsWith() const { return {}; }
  // What names this reader across runs of the app: what it read is kept on disk for a reader of the
  // same name to take up. Empty, what it read is not kept. Any thread.
  virtual std::string keptAs() const { return {}; }
};

// Tesseract's LSTM engine with automatic page segmentation. An engine is not shared between
// threads: each reading takes one from the idle ones or starts another.
class TesseractRecognizer : public TextRecognizer {
 public:
  // `dataPath` holds the ".traineddata" files; empty, the installed ones.
  explicit TesseractRecognizer(std::string dataPath = {}, const std::string& languages = "eng");
  ~TesseractRecognizer() override;
  // "eng", or several joined by "+"; languages without data are dropped, "eng" when none remain.
  void setLanguages(const std::string& languages);
  std::string languages() const;
  std::optional<std::vector<TextLine>> lines(const QImage& picture) override;
  // Read at no more than 1.5 pixels a point, the picture shrunk when drawn finer, and never again
  // inverted: ink is dark on white.
  std::optional<std::vector<TextLine>> inkLines(const QImage& picture) override;
  std::string readsWith() const override { return languages(); }
  // The engine's version, its data and languages.
  std::string keptAs() const override;
  // Lets go of the idle engines, some 14 MB each with their models; the next reading starts one.
  void dropIdle();

 private:
  struct Engine;
  std::optional<std::vector<TextLine>> read(const QImage& picture, bool ink);
  std::string dataPath_;
  mutable std::mutex mutex_;
  std::string languages_;
  int generation_ = 0;
  std::vector<std::unique_ptr<Engine>> idle_;
};

// Answers the lines it was given, or none to stand for an engine that cannot start.
class FakeTextRecognizer : public TextRecognizer {
 public:
  std::optional<std::vector<TextLine>> answer = std::vector<TextLine>{};
  std::optional<std::vector<TextLine>> lines(const QImage& picture) override {
    std::lock_guard lock(mutex);
    seen.push_back(picture);
    return answer;
  }
  std::mutex mutex;
  std::vector<QImage> seen;
};

}  // namespace platform
