// The application's values for one sheet and everything on it, with their JSON forms. The keys
// are those of sheet.json: the app hands a sheet to the core as this JSON text and reads the core's
// answers back from it, but never writes sheet.json itself.
//
// Decoding is strict: a missing required key, a null in its place, a value of the wrong form or an
// unknown enumeration string fails the whole decode. Optional keys may be absent or null; unknown
// keys are ignored. Encoding writes every required field, leaves unset optionals out and sorts the
// keys; a number that is not finite fails it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/sheets/StrokePoints.h"
#include "app/storedsettings/StoredSettings.h"
#include "common/result.h"
#include "core/boxed.h"
#include "core/json/value.h"
#include "core/uuid.h"

namespace core {
struct SheetV1;
namespace doc {
struct CoreSheet;
}
}  // namespace core

namespace sheets {

using core::Uuid;
// Sheet coordinates grow to the right in x and upwards in y.
using Point = shell::Point;
// Origin (x, y) is the corner of least x and least y.
using Rect = shell::Rect;
// An instant in whole seconds, as sheet.json writes it.
using Date = std::chrono::sys_seconds;

// The panel's tools and ink sizes; the shell reads and keeps them as settings.
using shell::DrawingTool;
using shell::InkSize;
// A stencil shape's fill.
using shell::ShapeFill;

struct Size {
  double w = 0;
  double h = 0;
  bool operator==(const Size&) const = default;
};

// sRGB components and alpha, 0 to 1.
struct RGBA {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  bool operator==(const RGBA&) const = default;
};

// The link card a placed picture shows.
struct Card {
  enum class Kind { page, video, article, paper, repo, post, image, pdf, quote, obsidian, sheet, markdown };
  enum class Size { chip, card, large, page };
  Kind kind = Kind::page;
  Size size = Size::card;
  std::string title;
  std::string site;
  std::optional<std::string> summary;
  std::optional<std::string> byline;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> detail;
  std::optional<Uuid> picture;
  std::optional<Uuid> icon;
  std::optional<Uuid> shot;
  std::optional<bool> loading;
  std::optional<int64_t> page;
  std::optional<Rect> region;
  std::optional<std::string> zotero;
  std::optional<int64_t> readwise;
  std::optional<std::string> note;
  std::optional<core::json::Value> record;  // a Zotero record, carried as it came
  std::optional<std::string> missing;
  bool operator==(const Card&) const = default;
};

// A hand-drawn connector whose ends hold on to the things named by `from` and `to`.
struct Tie {
  Uuid id;
  std::optional<Uuid> from;
  std::optional<Uuid> to;
  Point a;
  Point b;
  double seed = 0;
  std::optional<bool> head;
  bool operator==(const Tie&) const = default;
};

struct StickyNote {
  RGBA paper;
  Size size;  // a note the canvas adds is 200 by 190
  std::optional<bool> titled;
  bool operator==(const StickyNote&) const = default;
};

// The rectangle of `size` whose top-left corner is its stroke's first point.
struct SheetArea {
  Size size;
  bool operator==(const SheetArea&) const = default;
};

// One mark: ink, typed words (`text`), a sticky note (`note`), a sticker, a stencil shape, a tie
// or an area (`area`, its name in `text`). No value equality: match strokes by `key`.
struct Stroke {
  DrawingTool tool = DrawingTool::pencil;
  // The fields of byte alignment together, so they share their padding.
  std::optional<ShapeFill> fill;
  std::optional<Uuid> group;
  std::optional<Uuid> key;
  RGBA color;
  StrokePoints points;  // a placed thing stands at the first
  std::optional<double> size;
  // Few strokes have a sticker, an angle, text or pressures, or are an area.
  core::Boxed<std::string> sticker;
  core::Boxed<double> angle;
  core::Boxed<std::string> text;
  core::Boxed<double> fontSize;
  core::Boxed<double> wrap;
  core::Boxed<Tie> tie;  // few strokes have a tie or a note: each costs a pointer in the rest
  core::Boxed<StickyNote> note;
  std::optional<double> z;
  core::Boxed<std::vector<double>> pressures;
  core::Boxed<SheetArea> area;
};

// A placed picture, link card or attached file. No value equality: match by `id`.
struct SheetImage {
  Uuid id;
  Rect frame;
  std::optional<Uuid> group;
  std::optional<std::string> file;  // below the sheet folder's files/
  std::optional<std::string> link;
  std::optional<std::string> title;
  std::optional<Card> card;
  std::optional<double> z;
  std::optional<std::string> words;

  // pictures/<ID>.jpg, else pictures/<ID>.png, in `folder`, whichever exists first.
  static std::optional<std::string> pictureFile(const Uuid& id, const std::string& folder);
};

struct Pin {
  Uuid id;
  Uuid thing;  // a stroke's key or a picture's id
  Point at;    // shares of the thing's frame, so the pin moves and scales with it
  std::optional<RGBA> color;
  bool operator==(const Pin&) const = default;

  // Red, blue, yellow, green and black.
  static const std::array<RGBA, 5>& colors();
  // Where the pin sits on a thing whose frame is `frame`.
  Point place(const Rect& frame) const;
};

struct PinThread {
  Uuid id;
  Uuid from;
  Uuid to;
  RGBA color;
  std::optional<std::string> label;
  std::optional<bool> arrow;  // true: points from `from` to `to`
  bool operator==(const PinThread&) const = default;
};

// One sheet, the top level of sheet.json. No value equality: match sheets by `id`.
struct Sheet {
  Uuid id;
  std::optional<std::string> name;
  Date created;
  Date modified;
  Size canvasSize;
  std::vector<Stroke> strokes;
  std::vector<SheetImage> images;
  // Group to enclosing group; written as a flat child, parent, ... array. A repeated child keeps
  // its later parent.
  std::vector<std::pair<Uuid, Uuid>> groupParents;
  std::vector<Pin> pins;
  std::vector<PinThread> threads;

  // A fresh id, no name, created and modified now, nothing on it.
  static Sheet make();
  // The one encoder of a whole sheet into the bytes the core reads: pretty, keys sorted.
  vova::Result<std::string, std::string> jsonData() const;
  // The same text for this sheet with `strokes` and `images` in place of its own: a sheet whose
  // things lie elsewhere is written without copying them in.
  vova::Result<std::string, std::string> jsonData(std::span<const Stroke> strokes,
                                                  std::span<const SheetImage> images) const;
  // Whether jsonData gives a text the core reads again, told without writing it.
  bool readsBack() const;
  // Reads the sheet JSON the core answers.
  static vova::Result<Sheet, std::string> fromJson(std::string_view json);
  // The sheet the core's record of it holds: what reading the record's JSON would give, or fail
  // with, without writing and reading that text.
  static vova::Result<Sheet, std::string> fromRecord(const core::SheetV1& record);
  // The same of the core's sheet, as the record of its file form reads, every stroke's points
  // shared with the core's rather than copied.
  static vova::Result<Sheet, std::string> fromCore(const core::doc::CoreSheet& core);
  // Lets each keyed stroke's points share the buffer the core's node of the same key holds them in,
  // where it reads as them to the bit, so an opened sheet's points are held once.
  void sharePoints(const core::doc::CoreSheet& core);
  // The parent group of `group`, when it has one.
  std::optional<Uuid> parentOf(const Uuid& group) const;
  // `group`, its parent and so on, each once: a cycle in the map ends the walk.
  std::vector<Uuid> groupChain(const Uuid& group) const;
};

// Encodes one sheet again and again, as commits and saves of the open sheet do: the same JSON as
// `Sheet::jsonData` without white space (the live document reads either; the layout would only
// cost time), reusing the text of every stroke that has not changed since the last encode. Strokes
// are met in the order last encoded where they can be, so a sheet that only grew or changed in a
// few places is not looked up stroke by stroke.
class SheetEncoder {
 public:
  // The text stays valid until the next encode.
  vova::Result<std::string_view, std::string> encode(const Sheet& sheet);
  // Lets go of the kept strokes and text: the next encode writes every stroke anew.
  void forget();

  // The main thread's one encoder of the open sheet: its hand-overs to the live document and its
  // saves encode the same sheet, so one copy of its strokes and text serves both.
  static SheetEncoder& openSheet();

 private:
  // Enough of a stroke to tell it again, to the bit, held instead of a copy of it.
  struct Digest {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Digest&) const = default;
  };
  static Digest digest(const Stroke& stroke);
  struct Kept {
    std::optional<Uuid> key;
    Digest digest;  // of the stroke as last encoded, but for its depth
    // Its text without its depth and closing brace, within `text_`, so a new depth alone is not
    // written anew. An empty text: not reused.
    size_t at = 0;
    size_t length = 0;
    // The depth written after it there, and the length of that ending: a stroke met again at its
    // place is told to be the same without reading the text.
    std::optional<double> z;
    size_t ending = 0;
  };
  std::vector<Kept> kept_;  // in the order last encoded
  std::string text_;        // the last text, written on in place by the next encode
  size_t opening_ = 0;      // its head and the start of its strokes' array
  std::string last_;        // its part after what an encode keeps in place, while encoding
};

// All of two strokes but their depths, which are written last, after the rest.
bool sameButDepth(const Stroke& a, const Stroke& b);

// The records on their own, for example in the canvas's clipboard: compact JSON text.
vova::Result<std::string, std::string> toJson(const Stroke& stroke);
vova::Result<std::string, std::string> toJson(const SheetImage& image);
vova::Result<std::string, std::string> toJson(const Pin& pin);
vova::Result<std::string, std::string> toJson(const PinThread& thread);
vova::Result<Stroke, std::string> strokeFromJson(std::string_view json);
vova::Result<SheetImage, std::string> imageFromJson(std::string_view json);
vova::Result<Pin, std::string> pinFromJson(std::string_view json);
vova::Result<PinThread, std::string> threadFromJson(std::string_view json);

// Copied things on the clipboard: the same record forms as in a sheet. Groups, pins and threads
// are optional when read and written only when there are any.
struct Clipping {
  std::vector<Stroke> strokes;
  std::vector<SheetImage> images;
  std::optional<std::vector<std::pair<Uuid, Uuid>>> groupParents;
  std::optional<std::vector<Pin>> pins;
  std::optional<std::vector<PinThread>> threads;

  // Compact JSON, keys sorted.
  vova::Result<std::string, std::string> jsonData() const;
  static vova::Result<Clipping, std::string> fromJson(std::string_view json);
};

// Raw strings, construction from them (none for any other string) and every case in order.
std::string_view rawValue(Card::Kind kind);
std::string_view rawValue(Card::Size size);
std::optional<DrawingTool> drawingToolFromRaw(std::string_view raw);
std::optional<InkSize> inkSizeFromRaw(std::string_view raw);
std::optional<ShapeFill> shapeFillFromRaw(std::string_view raw);
const std::array<DrawingTool, 8>& allDrawingTools();
const std::array<InkSize, 3>& allInkSizes();
// The tool's shown name, " · " and the key that takes it up, such as "Tweezers · V".
std::string helpText(DrawingTool tool);
// `isPen` comes with the shell's DrawingTool: pencil, gel pen and highlighter.
using shell::isPen;

// Hashes that agree with equality; a zero of either sign hashes as zero.
size_t hashValue(const RGBA& c);
size_t hashValue(const StickyNote& n);
size_t hashValue(const SheetArea& a);
size_t hashValue(const Pin& p);
size_t hashValue(const PinThread& t);
size_t hashValue(const Tie& t);

}  // namespace sheets
