// Reading the pen handwriting of a saved sheet: each piece the core still needs read is drawn
// black on white and read in the background, one picture at a time; the words are merged into
// the folder's handwriting.json through the core, and sheet.md is rewritten when the sheet on
// disk is still the one read. What each band of a big piece read is kept in the app's cache folder
// across runs. Main thread only, but for the drawing and recognition of pictures and for the
// grouping of a saved sheet's pieces and the merge of their words, which take seconds on a full
// sheet and run beside them.
#pragma once

#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"

namespace core::doc {
struct CoreSheet;
}
namespace platform {
class Clock;
class TextRecognizer;
}  // namespace platform

namespace canvas::Handwriting {

// The piece's strokes in black on white, with 12 points round `frame` (sheet points), at three
// pixels a point, or for a big piece the highest of a fixed ladder of lower scales (each at most a
// fifth below the one before) that keeps the longer side within 2400 pixels; the edges lie on
// whole pixels at that scale, counted from the sheet's origin. None without strokes.
std::optional<QImage> pieceImage(const std::vector<sheets::Stroke>& strokes, const QRectF& frame);

// The strokes of a piece (in the piece's order, its frame as the core gives it) in the bands it is
// read in: a piece taller than a few lines of writing is cut across between its lines, each stroke
// wholly in one band, so that only the bands a change touches are read again; a smaller one, or
// one that cannot be cut, is one band.
std::vector<std::vector<const sheets::Stroke*>> readingBands(const std::vector<sheets::Stroke>& strokes,
                                                             const QRectF& frame);

// Starts reading what the core says still needs reading; returns at once. A sheet being read
// is not read again until that reading is done. `ended`, when given, runs on the main thread once
// a reading that was started has merged its words; it does not run when nothing was to be read.
// Answers whether a reading started.
bool updateHandwriting(const sheets::Sheet& sheet, const std::string& folder,
                       std::shared_ptr<platform::TextRecognizer> recognizer,
                       std::function<void()> ended = {});
// Whether a reading of the sheet is under way, or waits for its turn (Readings).
bool isReading(const sheets::Uuid& sheet);
// Whether a reading of any sheet is drawing or reading its pictures now.
bool anyUnderWay();
// Lets go of the pictures kept from the last reading, and the sheet they were drawn from: the
// next reading draws its pieces anew.
void forgetPictures();
// Lets go of the band pictures the next reading would lay its new strokes on; it lays them whole.
void forgetBandPictures();

// Spaces out the readings of a sheet that is saved again and again while the user draws: a piece
// that grows is stale before its reading lands, and reading it at every save costs more than all
// the rest of a stroke. A sheet's next reading starts no sooner than max(2 s, 10 × the time its last
// reading took) after that reading ended, so reading takes at most about a tenth of the time of a
// hand that keeps drawing on a full sheet; a reading then meets more changes at once, which costs
// less than meeting them a few at a time. Saves inside that rest only remember the sheet, and the
// latest one is read when the rest is over, so the last save's strokes are always read. Main thread.
class Readings {
 public:
  explicit Readings(platform::Clock& clock);
  ~Readings();
  Readings(const Readings&) = delete;
  Readings& operator=(const Readings&) = delete;

  // After a save of `sheet` into `folder`; `written`, when known, is the sheet as the store wrote it.
  void saved(std::shared_ptr<const sheets::Sheet> sheet, std::shared_ptr<const core::doc::CoreSheet> written,
             const std::string& folder, std::shared_ptr<platform::TextRecognizer> recognizer);
  // On quitting: the saves held back are read now, or as soon as their sheet's reading under way
  // ends, so the last save's words still reach sheet.md.
  void readHeldNow();

 private:
  struct Paced;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace canvas::Handwriting
