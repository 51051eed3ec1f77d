// One result of the search list: a badge (thumbnail, kind tile or note swatch), two lines with
// the query's words marked, and the kind (or "Copied") over where the thing lives. The texts are
// worked out when the row is drawn; nothing is kept.
#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/search/SearchEntry.h"

class QPainter;
class QRectF;

namespace search {

inline constexpr double kRowHeight = 58;

// Every match of `needle` in `text`, ignoring case and accents, as (start, length) in UTF-16
// units of `text`; matches of one needle never overlap.
std::vector<std::pair<int, int>> findAll(const QString& text, const QString& needle);

// The text squeezed to single spaces, starting "…" and 24 characters before the first word of
// the query when that lies 41 or more characters in; none for a missing or blank text.
std::optional<QString> snippet(const std::optional<QString>& text, const Query& query);
// The first non-empty line holding a word of the query, else the first non-empty line.
std::optional<QString> matchingLine(const std::optional<QString>& text, const Query& query);
// Present parts trimmed, those then empty or "—" dropped, the rest joined by " · ".
QString joinedParts(const std::vector<std::optional<QString>>& parts);

enum class LineFace { handwritingBold, handwriting, serifItalic, serifBold, rounded };
struct RowLines {
  QString first;
  QString second;
  LineFace face = LineFace::rounded;
};
RowLines rowLines(const Entry& entry, const Query& query);
// Where the marks of the query's words fall in a line.
std::vector<std::pair<int, int>> marks(const QString& line, const Query& query);
QString kindLabel(Kind kind);
// The name of the symbol on the kind's tile; empty for a note, which shows its swatch.
const char* symbolName(Kind kind);
QString placeText(const Entry& entry, bool showsWorkspace);

// The part of a picture a badge fills from: a plain margin all round (the four corners alike, as
// a page's paper) cut away, so what is written or drawn fills the badge rather than blank paper.
// Other pictures come back whole.
QImage badgePicture(const QImage& picture);

struct RowState {
  bool highlighted = false;
  bool showsWorkspace = false;
  bool copied = false;
  std::optional<QImage> thumbnail;
};
// Draws the row into `rect` (58 high).
void drawRow(QPainter& p, const QRectF& rect, const Entry& entry, const Query& query, const RowState& state);

}  // namespace search
