// The words in pictures and PDFs placed on a sheet: what file to read for a thing, its text
// (recognised, or a PDF's own), and the DOI such a text names.
#pragma once

#include <QImage>
#include <QThreadPool>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/TextRecognizer.h"
#include "app/sheets/Sheet.h"

namespace canvas::TextReader {

struct Source {
  enum class Kind { picture, pdf };
  Kind kind = Kind::picture;
  std::string path;
  bool operator==(const Source&) const = default;
};

// At most this many pages of a PDF, characters of text, and characters of a page's own text
// that still send it to recognition.
constexpr int kMostPages = 30;
constexpr int kMostCharacters = 30000;
constexpr int kFewCharacters = 39;

// What to read for a placed thing; none when it has nothing readable on disk.
std::optional<Source> source(const sheets::SheetImage& image);

// The lines' texts in reading order (top to bottom, left to right within 0.01), one per line.
std::string inReadingOrder(std::vector<platform::TextLine> lines);
// The recognised text of a picture; none when the engine cannot start.
std::optional<std::string> readImage(const QImage& picture, platform::TextRecognizer& recognizer);
// The text of a source, at most 30000 characters; an unreadable one gives the empty text. None
// only when recognition was needed and its engine cannot start. Blocks: run it off the main thread.
std::optional<std::string> read(const Source& source, platform::TextRecognizer& recognizer);
// A pool of its own for readings, `threads` wide, kept for the process. When the application quits,
// readings not yet started are dropped, those running are asked to stop (quitsSoFar) and waited for
// a moment only (kQuitGraceMs): one long stroke took minutes to read.
QThreadPool& newReadingPool(int threads);
constexpr int kQuitGraceMs = 100;
// How many times the application quit so far: a reading started before the last quit stops at its
// next step.
uint64_t quitsSoFar();
// Whether a reading still runs on a pool. The process's exit frees the text engine's shared data,
// which a reading still running would then use, so the application then ends without its exit
// handlers, once what it had to save is saved.
bool readingsRunning();
// Waits for every reading pool's work to end, dropping what has not started, for programs that end
// without the application's quitting.
void finishReadings();
// The DOI of the first paper linked in the first 5000 characters; an arXiv link gives its DOI
// without the version.
std::optional<std::string> findDOI(const std::string& text);

}  // namespace canvas::TextReader
