/*
 * Walks the strokes and lays out those with a note, only for the picture requests this causes.
 */
#include "app/cards/MathsPreparing.h"

#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheets/Sheet.h"

namespace cards {

void prepareMaths(const std::vector<sheets::Stroke>& strokes) {
  for (const sheets::Stroke& stroke : strokes)
    if (stroke.note) canvas::Ink::layout(stroke);
}

}  // namespace cards
