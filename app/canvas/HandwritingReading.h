// Reading the pen handwriting of a saved sheet: each piece the core still needs read is drawn
// black on white and read in the background, one picture at a time; the words are merged into
// the folder's handwriting.json through the core, and sheet.md is rewritten when the sheet on
// disk is still the one read. Main thread only, but for the recognition itself.
#pragma once

#include <QImage>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"

namespace platform {
class TextRecognizer;
}

namespace canvas::Handwriting {

// The piece's strokes in black on white, with 12 points round `frame` (sheet points), at three
// pixels a point but never more than 2400 pixels on the longer side; none without strokes.
std::optional<QImage> pieceImage(const std::vector<sheets::Stroke>& strokes, const QRectF& frame);

// Starts reading what the core says still needs reading; returns at once. A sheet being read
// is not read again until that reading is done.
void updateHandwriting(const sheets::Sheet& sheet, const std::string& folder,
                       std::shared_ptr<platform::TextRecognizer> recognizer);
// Whether a reading of the sheet is under way.
bool isReading(const sheets::Uuid& sheet);

}  // namespace canvas::Handwriting
