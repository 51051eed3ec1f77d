// A sheet, or a sheet of the things picked on it, in the forms the user takes out of the
// application: a one-page PDF, PNG bytes, the pixel size of that PNG, a preview picture, its
// sources, citations and Zotero items, and its Markdown text. Stateless; main thread only (the
// drawing reads the pad the controller keeps).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/json/value.h"
#include "service/citations.h"

class QPainter;

namespace exporting {

// The ground behind a sheet's things.
enum class Background { paper, white, none };
std::span<const Background> allBackgrounds();
std::string_view rawValue(Background background);
std::optional<Background> backgroundFromRaw(std::string_view raw);

// The rectangle (sheet coordinates, y up) the picture forms show: every stroke's bounds and every
// picture's frame grown by 5, with a 40-point margin; none when that has no area or is not finite.
std::optional<QRectF> contentBounds(const sheets::Sheet& sheet);

// Draws the sheet over `content` (its content rectangle) into a y-up painter whose origin is the
// rectangle's lower-left corner.
void draw(QPainter& painter, const sheets::Sheet& sheet, Background background, const QRectF& content);

// A one-page PDF whose page is the content rectangle in points, made by "Vovadavare".
std::optional<QByteArray> pdfData(const sheets::Sheet& sheet, Background background,
                                  const std::optional<std::string>& title);
// The same drawn as `parts` pages, each ended (and deflated) on a thread of its own while the next
// is drawn, then laid on one page, as pdfData does for a large sheet; none below 2 parts or when a
// part's PDF cannot be read back.
std::optional<QByteArray> pdfInParts(const sheets::Sheet& sheet, Background background,
                                     const std::optional<std::string>& title, int parts);
// PNG bytes at `scale` pixels a point, the longer side never above 16,000 pixels. Its rows are
// deflated in bands of this many while the things below are drawn; the pixels are those drawn whole.
inline constexpr int kPngBandRows = 512;
std::optional<QByteArray> pngData(const sheets::Sheet& sheet, Background background, double scale);
// The size pngData gives at `scale`, found without drawing.
std::optional<QSize> pixelSize(const sheets::Sheet& sheet, double scale);
// A picture to show about `width` points wide: the PNG's pixels at at most 2 a point and 2 × width
// across, and within 16 megapixels. Its device pixel ratio makes its size the content's in points.
std::optional<QImage> previewImage(const sheets::Sheet& sheet, Background background, double width);

// One source of a sheet's things as the export panel lists it.
struct Source {
  std::string id;
  std::string title;
  std::string under;
  std::string symbol;
  std::vector<sheets::Uuid> cards;
  std::optional<std::string> zotero;
  std::optional<std::string> doi;
  std::optional<std::string> arxiv;
  std::optional<core::json::Object> item;
  sheets::Uuid from;
  std::vector<std::string> types;
  bool onlyQuotes = false;
  bool isFile = false;
  bool operator==(const Source&) const = default;
};

// One source from the core's record of it; `things` are those the core was asked about.
Source sourceFrom(service::ExportedSource exported, const std::vector<sheets::SheetImage>& things);

// Why the core could not read the things; an empty list is a sheet without sources.
struct Failed {
  std::string reason;
};
template <typename T>
using Found = vova::Result<T, Failed>;

// Today's date as year-month-day in UTC: the core dates records made from links with it.
std::string isoToday();
// The sources of `things`, in the order of each one's first thing.
Found<std::vector<Source>> sources(const std::vector<sheets::SheetImage>& things);
// One citation text per source of `things`, sorted and each once.
Found<std::vector<std::string>> citations(const std::vector<sheets::SheetImage>& things);
// The link that opens a sheet and the sheet's name, which an item sent elsewhere links back to.
struct Origin {
  std::string link;
  std::string name;
  bool operator==(const Origin&) const = default;
};
// The Zotero item of one thing, in the item type chosen for its source when given.
std::optional<core::json::Object> zoteroItem(const sheets::SheetImage& thing,
                                             const std::optional<std::string>& type,
                                             const std::optional<Origin>& origin);

// "# title", a blank line and the sheet as Markdown. `pictures` names the folder beside the file
// that its pictures are saved in; `copies` the copy beside the file of a thing's own file (by
// thing id, a path relative to the Markdown), which its line links to.
Found<std::string> markdownText(const sheets::Sheet& sheet, const std::string& title,
                                const std::optional<std::string>& pictures,
                                const std::map<sheets::Uuid, std::string>& copies = {});
// That text, or the heading line alone when the core fails.
std::string noteText(const sheets::Sheet& sheet, const std::string& title,
                     const std::optional<std::string>& pictures,
                     const std::map<sheets::Uuid, std::string>& copies = {});

// What a Markdown save copies into "pictures" beside its file: the plain pictures, and the file of
// each PDF card.
struct MarkdownCopies {
  std::vector<sheets::Uuid> pictures;
  std::vector<std::pair<sheets::Uuid, std::string>> pdfs;  // the card's id and its kept file
};
MarkdownCopies markdownCopies(const sheets::Sheet& sheet);
// The name a copy of the kept file `value` takes in "pictures": its own, or with " 2", " 3"...
// before its extension, the `n`th free one.
std::string copyName(std::string_view value, int n);
// The text a Markdown save writes into a folder with no copies yet: its pictures linked in
// "pictures" when it has any, and each PDF card whose file is found linked to its copy there,
// numbered past the names other files of the sheet took first.
Found<std::string> savedMarkdownText(const sheets::Sheet& sheet, const std::string& title);

// The symbol of a Zotero item type; "doc.text" for a type without one.
std::string itemTypeSymbol(std::string_view type);

}  // namespace exporting
