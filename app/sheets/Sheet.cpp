#include "app/sheets/Sheet.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>

#include <xxhash.h>

#include "app/sheets/Cards.h"
#include "app/threads/Handoff.h"
#include "core/convert.h"
#include "core/doc/dates.h"
#include "core/doc/sheet_model.h"
#include "core/field_bytes.h"
#include "core/json/array_runs.h"
#include "core/json/codec.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/records/card.h"
#include "core/records/clip.h"
#include "core/records/sheet.h"
#include "core/text/unicode.h"

namespace sheets {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;
using core::json::Writer;

// ---- decoding ----

// A decode failure with the path of keys that led to it.
struct Fail {
  std::string message;
};

// The fields of one JSON object; every read names its key so failures say where.
class Fields {
 public:
  Fields(const Value& v, std::string_view what) : what_(what) {
    obj_ = v.if_object();
    if (!obj_) throw Fail{std::string(what) + ": not an object"};
  }
  // The value of a required key; absent or null fails.
  const Value& need(std::string_view key) const {
    const Value* v = obj_->find(key);
    if (!v || v->is_null()) throw Fail{std::string(what_) + ": missing \"" + std::string(key) + "\""};
    return *v;
  }
  // The value of an optional key, or none when absent or null.
  const Value* maybe(std::string_view key) const {
    const Value* v = obj_->find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  [[noreturn]] void bad(std::string_view key, std::string_view expected) const {
    throw Fail{std::string(what_) + ": \"" + std::string(key) + "\" is not " + std::string(expected)};
  }

 private:
  const Object* obj_ = nullptr;
  std::string_view what_;
};

double number(const Value& v, std::string_view what) {
  auto d = v.as_f64();
  if (!d) throw Fail{std::string(what) + " is not a number"};
  return *d;
}

std::string text(const Value& v, std::string_view what) {
  auto s = v.as_string();
  if (!s) throw Fail{std::string(what) + " is not text"};
  return std::string(*s);
}

bool flag(const Value& v, std::string_view what) {
  auto b = v.as_bool();
  if (!b) throw Fail{std::string(what) + " is not a flag"};
  return *b;
}

Uuid uuid(const Value& v, std::string_view what) {
  auto s = v.as_string();
  if (!s || s->size() != 36) throw Fail{std::string(what) + " is not an id"};
  auto id = Uuid::parse(*s);
  if (!id) throw Fail{std::string(what) + " is not an id"};
  return *id;
}

Date date(const Value& v, std::string_view what) {
  auto s = v.as_string();
  if (!s) throw Fail{std::string(what) + " is not a date"};
  auto seconds = core::doc::read_rfc3339(*s);
  if (!seconds) throw Fail{std::string(what) + " is not a date: " + seconds.error()};
  return Date(std::chrono::seconds(static_cast<int64_t>(std::floor(*seconds))));
}

const Array& pairOf(const Value& v, std::string_view what) {
  const Array* a = v.if_array();
  if (!a || a->size() != 2) throw Fail{std::string(what) + " is not a pair of numbers"};
  return *a;
}

Point point(const Value& v, std::string_view what) {
  const Array& a = pairOf(v, what);
  return {number(a[0], what), number(a[1], what)};
}

Size size(const Value& v, std::string_view what) {
  const Array& a = pairOf(v, what);
  return {number(a[0], what), number(a[1], what)};
}

Rect rect(const Value& v, std::string_view what) {
  const Array* a = v.if_array();
  if (!a || a->size() != 2) throw Fail{std::string(what) + " is not a rectangle"};
  Point o = point((*a)[0], what);
  Size s = size((*a)[1], what);
  return {o.x, o.y, s.w, s.h};
}

const Array& list(const Value& v, std::string_view what) {
  const Array* a = v.if_array();
  if (!a) throw Fail{std::string(what) + " is not a list"};
  return *a;
}

template <class E, size_t N>
E oneOf(const Value& v, std::string_view what, const std::array<E, N>& cases, std::string_view (*raw)(E)) {
  auto s = v.as_string();
  if (s)
    for (E e : cases)
      if (raw(e) == *s) return e;
  throw Fail{std::string(what) + " is not one of its names"};
}

template <class T, class F>
std::optional<T> opt(const Fields& f, std::string_view key, F read) {
  if (const Value* v = f.maybe(key)) return read(*v, key);
  return std::nullopt;
}

constexpr std::array kTools{DrawingTool::pencil,      DrawingTool::eraser, DrawingTool::gelPen,
                            DrawingTool::highlighter, DrawingTool::lasso,  DrawingTool::stencil,
                            DrawingTool::sticker,     DrawingTool::pin};
constexpr std::array kInkSizes{InkSize::fine, InkSize::regular, InkSize::bold};
constexpr std::array kFills{ShapeFill::hatch, ShapeFill::wash};

std::string_view rawTool(DrawingTool t) { return shell::rawValue(t); }
std::string_view rawFill(ShapeFill f) { return shell::rawValue(f); }

RGBA readColor(const Value& v, std::string_view what) {
  Fields f(v, what);
  return {number(f.need("r"), "r"), number(f.need("g"), "g"), number(f.need("b"), "b"),
          number(f.need("a"), "a")};
}

// Cards go through the core's record, so sheet.json carries the core's bytes.
// A title cut on reading as the core cuts one, taken from the text it was read from rather than
// from a copy of it.
std::string titleText(const Value& v, std::string_view what) {
  auto s = v.as_string();
  if (!s) throw Fail{std::string(what) + " is not text"};
  if (s->size() <= core::kLongestTitle) return std::string(*s);
  return core::text::cut_to(*s, core::kLongestTitle);
}

Card readCard(const Value& v, std::string_view) {
  const core::json::Object* members = v.if_object();
  const Value* title = members ? members->find("title") : nullptr;
  std::optional<Value> shorter;
  if (title && title->is_string() && title->as_string()->size() > core::kLongestTitle) {
    core::json::Object cut;
    for (const auto& [key, value] : *members)
      cut.append(key, key == "title" ? Value(titleText(value, "title")) : value);
    cut.finish();
    shorter.emplace(std::move(cut));
  }
  auto card = cards::fromValue(shorter ? *shorter : v);
  if (!card) throw Fail{card.error()};
  core::bound_title(card->title);
  return *card;
}

Tie readTie(const Value& v, std::string_view) {
  Fields f(v, "tie");
  Tie t;
  t.id = uuid(f.need("id"), "id");
  t.from = opt<Uuid>(f, "from", uuid);
  t.to = opt<Uuid>(f, "to", uuid);
  t.a = point(f.need("a"), "a");
  t.b = point(f.need("b"), "b");
  t.seed = number(f.need("seed"), "seed");
  t.head = opt<bool>(f, "head", flag);
  return t;
}

StickyNote readNote(const Value& v, std::string_view) {
  Fields f(v, "note");
  return {readColor(f.need("paper"), "paper"), size(f.need("size"), "size"), opt<bool>(f, "titled", flag)};
}

SheetArea readArea(const Value& v, std::string_view) {
  Fields f(v, "area");
  return {size(f.need("size"), "size")};
}

Stroke readStroke(const Value& v) {
  Fields f(v, "stroke");
  Stroke s;
  s.tool = oneOf(f.need("tool"), "tool", kTools, rawTool);
  s.color = readColor(f.need("color"), "color");
  const Array& pts = list(f.need("points"), "points");
  s.points.reserve(pts.size());
  for (const Value& p : pts) s.points.push_back(point(p, "points"));
  s.size = opt<double>(f, "size", number);
  s.sticker = opt<std::string>(f, "sticker", text);
  s.angle = opt<double>(f, "angle", number);
  s.text = opt<std::string>(f, "text", text);
  s.fontSize = opt<double>(f, "fontSize", number);
  s.wrap = opt<double>(f, "wrap", number);
  s.fill = opt<ShapeFill>(f, "fill",
                          [](const Value& x, std::string_view w) { return oneOf(x, w, kFills, rawFill); });
  s.tie = opt<Tie>(f, "tie", readTie);
  s.group = opt<Uuid>(f, "group", uuid);
  s.note = opt<StickyNote>(f, "note", readNote);
  s.z = opt<double>(f, "z", number);
  s.key = opt<Uuid>(f, "key", uuid);
  s.pressures = opt<std::vector<double>>(f, "pressures", [](const Value& a, std::string_view w) {
    std::vector<double> out;
    for (const Value& e : list(a, w)) out.push_back(number(e, w));
    return out;
  });
  s.area = opt<SheetArea>(f, "area", readArea);
  return s;
}

SheetImage readImage(const Value& v) {
  Fields f(v, "image");
  SheetImage i;
  i.id = uuid(f.need("id"), "id");
  i.frame = rect(f.need("frame"), "frame");
  i.group = opt<Uuid>(f, "group", uuid);
  i.file = opt<std::string>(f, "file", text);
  i.link = opt<std::string>(f, "link", text);
  i.title = opt<std::string>(f, "title", titleText);
  i.card = opt<Card>(f, "card", readCard);
  i.z = opt<double>(f, "z", number);
  i.words = opt<std::string>(f, "words", text);
  return i;
}

Pin readPin(const Value& v) {
  Fields f(v, "pin");
  return {uuid(f.need("id"), "id"), uuid(f.need("thing"), "thing"), point(f.need("at"), "at"),
          opt<RGBA>(f, "color", readColor)};
}

PinThread readThread(const Value& v) {
  Fields f(v, "thread");
  return {uuid(f.need("id"), "id"),           uuid(f.need("from"), "from"),
          uuid(f.need("to"), "to"),           readColor(f.need("color"), "color"),
          opt<std::string>(f, "label", text), opt<bool>(f, "arrow", flag)};
}

Sheet sheetFromValue(const Value& v) {
  Fields f(v, "sheet");
  Sheet s;
  s.id = uuid(f.need("id"), "id");
  s.name = opt<std::string>(f, "name", text);
  s.created = date(f.need("created"), "created");
  s.modified = date(f.need("modified"), "modified");
  s.canvasSize = size(f.need("canvasSize"), "canvasSize");
  const Array& strokes = list(f.need("strokes"), "strokes");
  s.strokes.reserve(strokes.size());
  for (const Value& e : strokes) s.strokes.push_back(readStroke(e));
  const Array& images = list(f.need("images"), "images");
  s.images.reserve(images.size());
  for (const Value& e : images) s.images.push_back(readImage(e));
  const Array& groups = list(f.need("groupParents"), "groupParents");
  if (groups.size() % 2 != 0) throw Fail{"groupParents holds an odd number of ids"};
  for (size_t i = 0; i < groups.size(); i += 2) {
    Uuid child = uuid(groups[i], "groupParents");
    Uuid parent = uuid(groups[i + 1], "groupParents");
    auto known = std::find_if(s.groupParents.begin(), s.groupParents.end(),
                              [&](const auto& p) { return p.first == child; });
    if (known != s.groupParents.end())
      known->second = parent;
    else
      s.groupParents.emplace_back(child, parent);
  }
  for (const Value& e : list(f.need("pins"), "pins")) s.pins.push_back(readPin(e));
  for (const Value& e : list(f.need("threads"), "threads")) s.threads.push_back(readThread(e));
  return s;
}

template <class T, class F>
vova::Result<T, std::string> decode(std::string_view json, F read) {
  auto value = core::json::parse(json);
  if (!value) return vova::err(value.error().message);
  try {
    return read(*value);
  } catch (const Fail& f) {
    return vova::err(f.message);
  }
}

// ---- reading strokes straight from their text ----
//
// A stroke read without first building its JSON value, which costs most of a big clip's reading in
// allocations. Each read takes just what the value's parse and readStroke take and gives what they
// give; what it does not follow (a key twice, an object written as a list) makes it give up, and
// the value's reading answers instead. Values it does not read field by field (ties, notes, areas,
// unknown keys) are parsed as values, so their syntax, nesting and numbers are judged alike.

using core::json::Reader;

bool pullObject(Reader& r) {
  core::json::Form form;
  return r.begin_record(core::json::kExpectMap, form) && form == core::json::Form::Object;
}

// A key's bit in `seen`, set; false when it was already set.
bool firstSighting(uint32_t& seen, int bit) {
  const uint32_t b = uint32_t{1} << bit;
  if (seen & b) return false;
  seen |= b;
  return true;
}

bool pullPair(Reader& r, double& a, double& b) {
  bool more = false;
  return r.begin_array(core::json::kExpectSequence) && r.next_element(more) && more && r.read_f64(a) &&
         r.next_element(more) && more && r.read_f64(b) && r.next_element(more) && !more && r.end_array();
}

bool pullColor(Reader& r, RGBA& c) {
  if (!pullObject(r)) return false;
  uint32_t seen = 0;
  std::string_view key;
  bool more = false;
  Value unknown;
  for (;;) {
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    const int bit = key == "r" ? 0 : key == "g" ? 1 : key == "b" ? 2 : key == "a" ? 3 : -1;
    if (bit < 0) {
      if (!r.read_value(unknown)) return false;
      continue;
    }
    double& into = bit == 0 ? c.r : bit == 1 ? c.g : bit == 2 ? c.b : c.a;
    if (!firstSighting(seen, bit) || !r.read_f64(into)) return false;
  }
  return seen == 0xF && r.end_object();
}

// The points from the one `r` stands at to the list's end read into `out` after those it holds,
// in the shares found, each on a thread of its own, and `r` moved past them. False, with `r` and
// `out` as they were, when a share does not read as its part of the list: it is then read in
// order, failing where it fails.
bool pullSharedPoints(Reader& r, StrokePoints& out, const Reader::Shares& shares) {
  const size_t had = out.size();
  // Made the line's own first, so each thread's changes below only write its points.
  out.resize(had + shares.elements);
  if (core::json::read_in_shares(r, shares, [&](Reader& part, size_t i) {
        Point p;
        if (!pullPair(part, p.x, p.y)) return false;
        out.set(had + i, p);
        return true;
      }))
    return true;
  out.resize(had);
  return false;
}

bool pullPoints(Reader& r, StrokePoints& out) {
  // Gathered apart first, so each line's points take one allocation of their own size. A long
  // line's are counted once its first are read and then go straight into room for all of them:
  // gathered and grown by doubling, they were held up to three times over beside the text.
  constexpr size_t kCountAfter = 4096;
  // A line of a million points is read a share at a time on several threads.
  constexpr size_t kSharedAfter = size_t{1} << 18, kSharedBytes = size_t{4} << 20, kMostSharers = 8;
  static thread_local std::vector<Point> gathered;
  gathered.clear();
  out.clear();
  if (!r.begin_array(core::json::kExpectSequence)) return false;
  bool more = false;
  bool counted = false;
  for (;;) {
    if (!r.next_element(more)) return false;
    if (!more) break;
    if (!counted && gathered.size() == kCountAfter) {
      // Not on the word of commas alone: a point is not written in under a byte for each four it
      // takes.
      // A big text's list is counted as it is cut into shares: one walk over it.
      Reader::Shares shares;
      if (r.bytes_left() >= kSharedBytes)
        shares = r.element_shares(core::json::threads_at_most(kMostSharers));
      const size_t left = shares.elements ? shares.elements - 1 : r.elements_left();
      if (left <= r.bytes_left() / sizeof(Point) * 4) {
        out.reserve(kCountAfter + left + 1);
        for (const Point& p : gathered) out.push_back(p);
        counted = true;
        if (left >= kSharedAfter && shares.at.size() > 1 && pullSharedPoints(r, out, shares)) continue;
      }
    }
    Point p;
    if (!pullPair(r, p.x, p.y)) return false;
    if (counted)
      out.push_back(p);
    else
      gathered.push_back(p);
  }
  if (!counted) out.assign(gathered.begin(), gathered.end());
  return r.end_array();
}

bool pullNumbers(Reader& r, std::vector<double>& out) {
  if (!r.begin_array(core::json::kExpectSequence)) return false;
  bool more = false;
  for (;;) {
    if (!r.next_element(more)) return false;
    if (!more) return r.end_array();
    if (!r.read_f64(out.emplace_back())) return false;
  }
}

bool pullId(Reader& r, std::string& scratch, std::optional<Uuid>& out) {
  if (!r.read_string(scratch) || scratch.size() != 36) return false;
  auto id = Uuid::parse(scratch);
  if (!id) return false;
  out = *id;
  return true;
}

template <class E, size_t N>
bool pullName(Reader& r, std::string& scratch, const std::array<E, N>& cases, std::string_view (*raw)(E),
              E& out) {
  if (!r.read_string(scratch)) return false;
  for (E e : cases)
    if (raw(e) == scratch) {
      out = e;
      return true;
    }
  return false;
}

// A value read whole and handed to its value reader, as the value reading does.
template <class Out, class F>
bool pullThroughValue(Reader& r, F read, Out& out) {
  Value v;
  if (!r.read_value(v)) return false;
  try {
    out = read(v, "");
  } catch (const Fail&) {
    return false;
  }
  return true;
}

enum class StrokeKey : int8_t {
  tool,
  color,
  points,
  size,
  sticker,
  angle,
  text,
  fontSize,
  wrap,
  fill,
  tie,
  group,
  note,
  z,
  key,
  pressures,
  area,
  unknown
};

StrokeKey strokeKey(std::string_view k) {
  static constexpr std::pair<std::string_view, StrokeKey> kKeys[] = {
      {"points", StrokeKey::points}, {"tool", StrokeKey::tool},
      {"color", StrokeKey::color},   {"size", StrokeKey::size},
      {"key", StrokeKey::key},       {"z", StrokeKey::z},
      {"group", StrokeKey::group},   {"pressures", StrokeKey::pressures},
      {"text", StrokeKey::text},     {"sticker", StrokeKey::sticker},
      {"angle", StrokeKey::angle},   {"fontSize", StrokeKey::fontSize},
      {"wrap", StrokeKey::wrap},     {"fill", StrokeKey::fill},
      {"tie", StrokeKey::tie},       {"note", StrokeKey::note},
      {"area", StrokeKey::area}};
  for (const auto& [name, key] : kKeys)
    if (name == k) return key;
  return StrokeKey::unknown;
}

bool pullStroke(Reader& r, std::string& scratch, Stroke& s) {
  if (!pullObject(r)) return false;
  uint32_t seen = 0;
  std::string_view name;
  bool more = false;
  for (;;) {
    if (!r.next_key(name, more)) return false;
    if (!more) break;
    const StrokeKey key = strokeKey(name);
    if (key == StrokeKey::unknown) {
      Value unknown;
      if (!r.read_value(unknown)) return false;
      continue;
    }
    bool null = false;
    if (!firstSighting(seen, static_cast<int>(key)) || !r.read_null(null)) return false;
    if (null) {
      if (key == StrokeKey::tool || key == StrokeKey::color || key == StrokeKey::points) return false;
      continue;
    }
    bool ok = false;
    switch (key) {
      case StrokeKey::tool:
        ok = pullName(r, scratch, kTools, rawTool, s.tool);
        break;
      case StrokeKey::color:
        ok = pullColor(r, s.color);
        break;
      case StrokeKey::points:
        ok = pullPoints(r, s.points);
        break;
      case StrokeKey::size:
        ok = r.read_f64(s.size.emplace());
        break;
      case StrokeKey::sticker:
        ok = r.read_string(s.sticker.emplace());
        break;
      case StrokeKey::angle:
        ok = r.read_f64(s.angle.emplace());
        break;
      case StrokeKey::text:
        ok = r.read_string(s.text.emplace());
        break;
      case StrokeKey::fontSize:
        ok = r.read_f64(s.fontSize.emplace());
        break;
      case StrokeKey::wrap:
        ok = r.read_f64(s.wrap.emplace());
        break;
      case StrokeKey::fill:
        ok = pullName(r, scratch, kFills, rawFill, s.fill.emplace());
        break;
      case StrokeKey::tie:
        ok = pullThroughValue(r, readTie, s.tie);
        break;
      case StrokeKey::group:
        ok = pullId(r, scratch, s.group);
        break;
      case StrokeKey::note:
        ok = pullThroughValue(r, readNote, s.note);
        break;
      case StrokeKey::z:
        ok = r.read_f64(s.z.emplace());
        break;
      case StrokeKey::key:
        ok = pullId(r, scratch, s.key);
        break;
      case StrokeKey::pressures:
        ok = pullNumbers(r, s.pressures.emplace());
        break;
      case StrokeKey::area:
        ok = pullThroughValue(r, readArea, s.area);
        break;
      case StrokeKey::unknown:
        break;
    }
    if (!ok) return false;
  }
  constexpr uint32_t kRequired = 1u << static_cast<int>(StrokeKey::tool) |
                                 1u << static_cast<int>(StrokeKey::color) |
                                 1u << static_cast<int>(StrokeKey::points);
  return (seen & kRequired) == kRequired && r.end_object();
}

// The strokes of `text`, written `{"s":[…]}`, read straight; none when the value reading must say.
std::optional<std::vector<Stroke>> pullRun(std::string_view text) {
  Reader r(text);
  std::string_view key;
  bool more = false;
  if (!pullObject(r) || !r.next_key(key, more) || !more || key != "s" ||
      !r.begin_array(core::json::kExpectSequence))
    return std::nullopt;
  std::vector<Stroke> strokes;
  // Plain lines take some hundreds of bytes each.
  strokes.reserve(text.size() / 256 + 1);
  std::string scratch;
  for (;;) {
    if (!r.next_element(more)) return std::nullopt;
    if (!more) break;
    if (!pullStroke(r, scratch, strokes.emplace_back())) return std::nullopt;
  }
  if (!r.end_array() || !r.next_key(key, more) || more || !r.end_object() || !r.end()) return std::nullopt;
  return strokes;
}

// ---- reading a big record's strokes on several threads ----

// Text from which a record's strokes are read in parts at once.
constexpr size_t kReadInParts = 256 * 1024;

// Strokes of one run, read as the whole text would read them; none on any failure.
std::optional<std::vector<Stroke>> readRun(std::string_view run) {
  // Held at the depth the strokes have in the whole, so the parser's nesting limit falls alike.
  std::string text;
  text.reserve(run.size() + 8);
  text += "{\"s\":[";
  text += run;
  text += "]}";
  if (auto pulled = pullRun(text)) return pulled;
  auto value = core::json::parse(text);
  if (!value) return std::nullopt;
  const Value* list = value->if_object() ? value->if_object()->find("s") : nullptr;
  if (!list || !list->if_array()) return std::nullopt;
  std::vector<Stroke> strokes;
  strokes.reserve(list->if_array()->size());
  try {
    for (const Value& e : *list->if_array()) strokes.push_back(readStroke(e));
  } catch (const Fail&) {
    return std::nullopt;
  }
  return strokes;
}

// The runs of a big text's strokes, each read once: by an idle thread of the shared pool or, when
// none has taken it yet, by the caller while it waits, so a busy pool never holds the caller up
// and no thread is started per reading.
class RunReading {
 public:
  explicit RunReading(std::vector<std::string_view> runs)
      : runs_(std::move(runs)), read_(runs_.size()), taken_(runs_.size()) {}

  void take(size_t k) {
    if (taken_[k].exchange(true)) return;
    read_[k] = readRun(runs_[k]);
    std::lock_guard lock(mutex_);
    if (++done_ == runs_.size()) allDone_.notify_all();
  }

  // The runs in order, once all are read; what was taken elsewhere is waited for.
  std::vector<std::optional<std::vector<Stroke>>> all() {
    for (size_t k = 0; k < runs_.size(); ++k) take(k);
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return done_ == runs_.size(); });
    return std::move(read_);
  }

 private:
  const std::vector<std::string_view> runs_;
  std::vector<std::optional<std::vector<Stroke>>> read_;
  std::vector<std::atomic<bool>> taken_;
  std::mutex mutex_;
  std::condition_variable allDone_;
  size_t done_ = 0;
};

// The strokes array of a big text read straight in parts at once, each part from a place where
// an element seems to begin, so that no one follows the whole array first. The part before such a
// place must end on it, which proves it; a part that meets the array's end leaves the parts after
// it, which read beyond the array, unused.
class PartReading {
 public:
  struct Part {
    std::optional<std::vector<Stroke>> strokes;
    size_t end = 0;  // where it stopped: its last place, or the array's closing bracket
    bool closes = false;
  };

  PartReading(std::string_view text, const core::json::ArrayCuts& cuts)
      : text_(text), starts_{cuts.begin + 1}, read_(cuts.cuts.size() + 1), taken_(cuts.cuts.size() + 1) {
    starts_.insert(starts_.end(), cuts.cuts.begin(), cuts.cuts.end());
  }

  size_t size() const { return read_.size(); }

  void take(size_t k) {
    if (taken_[k].exchange(true)) return;
    read_[k] = pull(k);
    std::lock_guard lock(mutex_);
    if (++done_ == read_.size()) allDone_.notify_all();
  }

  // The strokes in order and the array's end, once all parts are read; none when a part fails.
  std::optional<std::pair<std::vector<Stroke>, size_t>> all() {
    for (size_t k = 0; k < read_.size(); ++k) take(k);
    {
      std::unique_lock lock(mutex_);
      allDone_.wait(lock, [this] { return done_ == read_.size(); });
    }
    // Sized once: the open sheet keeps this vector, and growing it would leave up to half of it
    // spare.
    size_t total = 0;
    const Part* closing = nullptr;
    for (const Part& part : read_) {
      if (!part.strokes) return std::nullopt;
      total += part.strokes->size();
      if (part.closes) {
        closing = &part;
        break;
      }
    }
    if (!closing) return std::nullopt;
    std::vector<Stroke> strokes;
    strokes.reserve(total);
    for (Part& part : read_) {
      std::move(part.strokes->begin(), part.strokes->end(), std::back_inserter(strokes));
      part.strokes.reset();
      if (&part == closing) break;
    }
    return std::make_pair(std::move(strokes), closing->end);
  }

 private:
  Part pull(size_t k) const {
    const size_t until = k + 1 < starts_.size() ? starts_[k + 1] : std::string_view::npos;
    // Inside the top object and the array, as the strokes stand in the whole.
    Reader r(text_, starts_[k], 2);
    std::vector<Stroke> strokes;
    strokes.reserve((std::min(until, text_.size()) - starts_[k]) / 256 + 1);
    std::string scratch;
    bool more = false;
    for (;;) {
      if (!r.next_element(more)) return {};
      if (!more) return {std::move(strokes), r.offset(), true};
      if (r.offset() >= until) {
        if (r.offset() != until) return {};
        return {std::move(strokes), until, false};
      }
      if (!pullStroke(r, scratch, strokes.emplace_back())) return {};
    }
  }

  const std::string_view text_;
  std::vector<size_t> starts_;
  std::vector<Part> read_;
  std::vector<std::atomic<bool>> taken_;
  std::mutex mutex_;
  std::condition_variable allDone_;
  size_t done_ = 0;
};

// The text read with its strokes pulled in parts; none when anything would not read so.
template <class T, class F>
std::optional<T> pullInParts(std::string_view json, F read, QThreadPool* pool, size_t threads) {
  auto cuts = core::json::array_cuts(json, "strokes", threads);
  if (!cuts) return std::nullopt;
  // Pool jobs that start after the caller is gone find every part taken and leave the text alone.
  auto reading = std::make_shared<PartReading>(json, *cuts);
  for (size_t k = 1; k < reading->size(); ++k) threads::start(*pool, [reading, k] { reading->take(k); });
  reading->take(0);
  auto strokes = reading->all();
  if (!strokes) return std::nullopt;
  const size_t end = strokes->second + 1;
  if (!core::json::plain_rest(json, end, "strokes")) return std::nullopt;
  // Where the strokes are a small part of a big text (a title as large as the file), the rest is
  // read in place: a copy of it would hold the text twice beside what it reads as.
  if (end - cuts->begin < json.size() / 16) {
    auto whole = decode<T>(json, read);
    if (!whole) return std::nullopt;
    return std::move(*whole);
  }
  std::string head;
  head.reserve(json.size() - (end - cuts->begin) + 2);
  head.append(json.substr(0, cuts->begin)).append("[]").append(json.substr(end));
  auto whole = decode<T>(head, read);
  if (!whole) return std::nullopt;
  whole->strokes = std::move(strokes->first);
  return std::move(*whole);
}

// As decode, with a big text's strokes read in parts at once. Whatever does not read so is read
// whole again, so answers and failures are the whole reading's.
template <class T, class F>
vova::Result<T, std::string> decodeInParts(std::string_view json, F read) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(pool->maxThreadCount()) + 1, 1, 8);
  if (json.size() < kReadInParts || threads < 2) return decode<T>(json, read);
  if (auto pulled = pullInParts<T>(json, read, pool, threads)) return std::move(*pulled);
  auto array = core::json::array_runs(json, "strokes", threads);
  if (!array) return decode<T>(json, read);
  // Pool jobs that start after the caller is gone find every run taken and leave the text alone.
  auto reading = std::make_shared<RunReading>(array->runs);
  for (size_t k = 1; k < array->runs.size(); ++k) threads::start(*pool, [reading, k] { reading->take(k); });
  reading->take(0);
  auto head = decode<T>(core::json::without_array(json, *array), read);
  std::vector<std::optional<std::vector<Stroke>>> runs = reading->all();
  if (!head) return decode<T>(json, read);
  for (const auto& r : runs)
    if (!r) return decode<T>(json, read);
  T whole = std::move(*head);
  size_t total = 0;
  for (const auto& r : runs) total += r->size();
  whole.strokes.clear();
  whole.strokes.reserve(total);
  for (auto& run : runs) {
    std::move(run->begin(), run->end(), std::back_inserter(whole.strokes));
    run.reset();
  }
  return whole;
}

// ---- encoding: keys written in byte order by hand, as the core's sorted form wants ----

template <class W>
void writeId(W& w, const Uuid& id) {
  char buf[36];
  id.format(buf);
  w.string(std::string_view(buf, 36));
}

template <class W>
void writePoint(W& w, const Point& p) {
  w.begin_array();
  w.f64(p.x);
  w.f64(p.y);
  w.end_array();
}

template <class W>
void writeSize(W& w, const Size& s) {
  w.begin_array();
  w.f64(s.w);
  w.f64(s.h);
  w.end_array();
}

template <class W>
void writeRect(W& w, const Rect& r) {
  w.begin_array();
  writePoint(w, {r.x, r.y});
  writeSize(w, {r.w, r.h});
  w.end_array();
}

template <class W>
void writeColor(W& w, const RGBA& c) {
  w.begin_object();
  w.key("a");
  w.f64(c.a);
  w.key("b");
  w.f64(c.b);
  w.key("g");
  w.f64(c.g);
  w.key("r");
  w.f64(c.r);
  w.end_object();
}

template <class W>
void optText(W& w, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  w.key(key);
  w.string(*v);
}
template <class W>
void optNumber(W& w, std::string_view key, const std::optional<double>& v) {
  if (!v) return;
  w.key(key);
  w.f64(*v);
}
template <class W>
void optFlag(W& w, std::string_view key, const std::optional<bool>& v) {
  if (!v) return;
  w.key(key);
  w.boolean(*v);
}
template <class W>
void optId(W& w, std::string_view key, const std::optional<Uuid>& v) {
  if (!v) return;
  w.key(key);
  writeId(w, *v);
}

template <class W>
void writeCard(W& w, const Card& c) {
  w.value(cards::toValue(c));
}

template <class W>
void writeTie(W& w, const Tie& t) {
  w.begin_object();
  w.key("a");
  writePoint(w, t.a);
  w.key("b");
  writePoint(w, t.b);
  optId(w, "from", t.from);
  optFlag(w, "head", t.head);
  w.key("id");
  writeId(w, t.id);
  w.key("seed");
  w.f64(t.seed);
  optId(w, "to", t.to);
  w.end_object();
}

template <class W>
void writeStroke(W& w, const Stroke& s) {
  w.begin_object();
  optNumber(w, "angle", s.angle);
  if (s.area) {
    w.key("area");
    w.begin_object();
    w.key("size");
    writeSize(w, s.area->size);
    w.end_object();
  }
  w.key("color");
  writeColor(w, s.color);
  if (s.fill) {
    w.key("fill");
    w.string(shell::rawValue(*s.fill));
  }
  optNumber(w, "fontSize", s.fontSize);
  optId(w, "group", s.group);
  optId(w, "key", s.key);
  if (s.note) {
    w.key("note");
    w.begin_object();
    w.key("paper");
    writeColor(w, s.note->paper);
    w.key("size");
    writeSize(w, s.note->size);
    optFlag(w, "titled", s.note->titled);
    w.end_object();
  }
  w.key("points");
  w.begin_array();
  for (const Point& p : s.points) writePoint(w, p);
  w.end_array();
  if (s.pressures) {
    w.key("pressures");
    w.begin_array();
    for (double p : *s.pressures) w.f64(p);
    w.end_array();
  }
  optNumber(w, "size", s.size);
  optText(w, "sticker", s.sticker);
  optText(w, "text", s.text);
  if (s.tie) {
    w.key("tie");
    writeTie(w, *s.tie);
  }
  w.key("tool");
  w.string(shell::rawValue(s.tool));
  optNumber(w, "wrap", s.wrap);
  optNumber(w, "z", s.z);
  w.end_object();
}

template <class W>
void writeImage(W& w, const SheetImage& i) {
  w.begin_object();
  if (i.card) {
    w.key("card");
    writeCard(w, *i.card);
  }
  optText(w, "file", i.file);
  w.key("frame");
  writeRect(w, i.frame);
  optId(w, "group", i.group);
  w.key("id");
  writeId(w, i.id);
  optText(w, "link", i.link);
  optText(w, "title", i.title);
  optText(w, "words", i.words);
  optNumber(w, "z", i.z);
  w.end_object();
}

template <class W>
void writePin(W& w, const Pin& p) {
  w.begin_object();
  w.key("at");
  writePoint(w, p.at);
  if (p.color) {
    w.key("color");
    writeColor(w, *p.color);
  }
  w.key("id");
  writeId(w, p.id);
  w.key("thing");
  writeId(w, p.thing);
  w.end_object();
}

template <class W>
void writeThread(W& w, const PinThread& t) {
  w.begin_object();
  optFlag(w, "arrow", t.arrow);
  w.key("color");
  writeColor(w, t.color);
  w.key("from");
  writeId(w, t.from);
  w.key("id");
  writeId(w, t.id);
  optText(w, "label", t.label);
  w.key("to");
  writeId(w, t.to);
  w.end_object();
}

template <class W>
void writeDate(W& w, Date d) {
  w.string(core::doc::format_date(static_cast<double>(d.time_since_epoch().count())));
}

// Every key of the sheet but its strokes and threads, the two that sort last.
template <class W, class Images>
void writeHeadKeys(W& w, const Sheet& s, const Images& images) {
  w.key("canvasSize");
  writeSize(w, s.canvasSize);
  w.key("created");
  writeDate(w, s.created);
  w.key("groupParents");
  w.begin_array();
  for (const auto& [child, parent] : s.groupParents) {
    writeId(w, child);
    writeId(w, parent);
  }
  w.end_array();
  w.key("id");
  writeId(w, s.id);
  w.key("images");
  w.begin_array();
  for (const auto& i : images) writeImage(w, i);
  w.end_array();
  w.key("modified");
  writeDate(w, s.modified);
  optText(w, "name", s.name);
  w.key("pins");
  w.begin_array();
  for (const auto& p : s.pins) writePin(w, p);
  w.end_array();
}

template <class W>
void writeHeadKeys(W& w, const Sheet& s) {
  writeHeadKeys(w, s, s.images);
}

template <class W, class Strokes, class Images>
void writeSheetWith(W& w, const Sheet& s, const Strokes& strokes, const Images& images) {
  w.begin_object();
  writeHeadKeys(w, s, images);
  w.key("strokes");
  w.begin_array();
  for (const auto& st : strokes) writeStroke(w, st);
  w.end_array();
  w.key("threads");
  w.begin_array();
  for (const auto& t : s.threads) writeThread(w, t);
  w.end_array();
  w.end_object();
}

template <class W>
void writeSheet(W& w, const Sheet& s) {
  writeSheetWith(w, s, s.strokes, s.images);
}

constexpr std::string_view kNotFinite = "a number that isn't finite can't be written";

template <class T>
vova::Result<std::string, std::string> encode(const T& record, void (*write)(Writer&, const T&),
                                              core::json::Layout layout, size_t reserve) {
  Writer w(layout, core::json::KeyOrder::Sorted, reserve);
  write(w, record);
  // A JSON number can't hold NaN or an infinity; the core would never read such a file again.
  if (w.non_finite() > 0) return vova::err(std::string(kNotFinite));
  return w.take();
}

// Hashing: equal values hash alike, and -0.0 == 0.0, so zero is folded first.
void mix(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
void mixNumber(size_t& h, double d) { mix(h, std::hash<double>{}(d == 0 ? 0.0 : d)); }
void mixSize(size_t& h, const Size& s) {
  mixNumber(h, s.w);
  mixNumber(h, s.h);
}
template <class T>
void mixOpt(size_t& h, const std::optional<T>& v, void (*each)(size_t&, const T&)) {
  mix(h, v.has_value());
  if (v) each(h, *v);
}

}  // namespace

std::string_view rawValue(Card::Kind kind) {
  static constexpr std::array<std::string_view, 12> names{"page",  "video",    "article", "paper",
                                                          "repo",  "post",     "image",   "pdf",
                                                          "quote", "obsidian", "sheet",   "markdown"};
  return names[static_cast<size_t>(kind)];
}

std::string_view rawValue(Card::Size size) {
  static constexpr std::array<std::string_view, 4> names{"chip", "card", "large", "page"};
  return names[static_cast<size_t>(size)];
}

std::optional<DrawingTool> drawingToolFromRaw(std::string_view raw) {
  for (DrawingTool t : kTools)
    if (shell::rawValue(t) == raw) return t;
  return std::nullopt;
}

std::optional<InkSize> inkSizeFromRaw(std::string_view raw) {
  for (InkSize s : kInkSizes)
    if (shell::rawValue(s) == raw) return s;
  return std::nullopt;
}

std::optional<ShapeFill> shapeFillFromRaw(std::string_view raw) {
  for (ShapeFill f : kFills)
    if (shell::rawValue(f) == raw) return f;
  return std::nullopt;
}

const std::array<DrawingTool, 8>& allDrawingTools() { return kTools; }
const std::array<InkSize, 3>& allInkSizes() { return kInkSizes; }

std::string helpText(DrawingTool tool) {
  struct Shown {
    std::string_view name, key;
  };
  static constexpr std::array<Shown, 8> shown{{{"Pencil", "P"},
                                               {"Eraser", "E"},
                                               {"Gel pen", "P"},
                                               {"Highlighter", "P"},
                                               {"Tweezers", "V"},
                                               {"Stencil", "S"},
                                               {"Stickers", "K"},
                                               {"Pin", "I"}}};
  const Shown& s = shown[static_cast<size_t>(tool)];
  return std::string(s.name) + " \u00b7 " + std::string(s.key);
}

std::optional<std::string> SheetImage::pictureFile(const Uuid& id, const std::string& folder) {
  std::error_code ec;
  for (const char* ext : {".jpg", ".png"}) {
    std::filesystem::path p = std::filesystem::path(folder) / "pictures" / (id.to_string() + ext);
    if (std::filesystem::exists(p, ec)) return p.string();
  }
  return std::nullopt;
}

const std::array<RGBA, 5>& Pin::colors() {
  static const std::array<RGBA, 5> colours{{{0.86, 0.2, 0.22, 1},
                                            {0.2, 0.45, 0.85, 1},
                                            {0.95, 0.72, 0.15, 1},
                                            {0.25, 0.65, 0.35, 1},
                                            {0.18, 0.16, 0.2, 1}}};
  return colours;
}

Point Pin::place(const Rect& frame) const { return {frame.x + at.x * frame.w, frame.y + at.y * frame.h}; }

Sheet Sheet::make() {
  Sheet s;
  s.id = Uuid::random();
  s.created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  s.modified = s.created;
  return s;
}

// The bytes of a sheet's texts as they are, before any escape.
static size_t textBytes(const Sheet& s, std::span<const Stroke> strokes, std::span<const SheetImage> images) {
  auto size = [](const auto& t) -> size_t { return t ? t->size() : 0; };
  size_t bytes = size(s.name);
  for (const auto& st : strokes) bytes += size(st.text) + size(st.sticker);
  for (const auto& i : images) {
    bytes += size(i.file) + size(i.link) + size(i.title) + size(i.words);
    if (const Card* c = i.card ? &*i.card : nullptr) {
      bytes += c->title.size() + c->site.size() + size(c->summary) + size(c->byline) + size(c->detail) +
               size(c->zotero) + size(c->note) + size(c->missing);
      if (c->authors)
        for (const auto& a : *c->authors) bytes += a.size() + 8;
    }
  }
  for (const auto& t : s.threads) bytes += size(t.label);
  return bytes;
}

// A little more than the text will take, so a big sheet's buffer is never regrown and copied.
static size_t expectedSize(const Sheet& s, bool pretty, std::span<const Stroke> strokes,
                           std::span<const SheetImage> images) {
  size_t points = 0;
  for (const auto& st : strokes) points += st.points.size() + (st.pressures ? st.pressures->size() : 0);
  size_t things = strokes.size() + images.size() + s.pins.size() + s.threads.size();
  const size_t texts = textBytes(s, strokes, images);
  return (pretty ? 1024 + 500 * things + 80 * points : 512 + 220 * things + 24 * points) + texts + texts / 64;
}
static size_t expectedSize(const Sheet& s, bool pretty) {
  return expectedSize(s, pretty, s.strokes, s.images);
}

vova::Result<std::string, std::string> Sheet::jsonData() const { return jsonData(strokes, images); }

vova::Result<std::string, std::string> Sheet::jsonData(std::span<const Stroke> lines,
                                                       std::span<const SheetImage> pictures) const {
  Writer w(core::json::Layout::Pretty, core::json::KeyOrder::Sorted,
           expectedSize(*this, true, lines, pictures));
  writeSheetWith(w, *this, lines, pictures);
  if (w.non_finite() > 0) return vova::err(std::string(kNotFinite));
  return w.take();
}

namespace {

// Takes the writer's calls without writing anything, to tell whether the text they make would
// read again: every number finite, every text UTF-8, nested no deeper than the reader goes.
class ReadBackCheck {
 public:
  void begin_object() { enter(); }
  void end_object() { --depth_; }
  void begin_array() { enter(); }
  void end_array() { --depth_; }
  void key(std::string_view name) { text(name); }
  void string(std::string_view s) { text(s); }
  void f64(double d) { fails_ = fails_ || !std::isfinite(d); }
  void i64(int64_t) {}
  void u64(uint64_t) {}
  void boolean(bool) {}
  void null() {}
  void value(const core::json::Value& v) {
    if (fails_) return;
    if (const std::string* s = v.if_string()) return string(*s);
    if (v.kind() == core::json::Value::Kind::Double) return f64(v.double_unchecked());
    if (const auto* array = v.if_array()) {
      begin_array();
      for (const core::json::Value& e : *array) value(e);
      return end_array();
    }
    if (const auto* object = v.if_object()) {
      begin_object();
      for (const auto& [k, e] : *object) {
        key(k);
        value(e);
      }
      end_object();
    }
  }
  bool fails() const { return fails_; }

 private:
  void enter() { fails_ = fails_ || ++depth_ > core::json::kMaxDepth; }
  void text(std::string_view s) { fails_ = fails_ || !core::json::valid_utf8(s); }
  int depth_ = 0;
  bool fails_ = false;
};

// A card is written as its core form's value, where a number that isn't finite is already a
// null, which the reader refuses in its place: the card's own numbers are looked at first.
void writeCard(ReadBackCheck& w, const Card& c) {
  if (c.region)
    for (double d : {c.region->x, c.region->y, c.region->w, c.region->h}) w.f64(d);
  w.value(cards::toValue(c));
}

}  // namespace

bool Sheet::readsBack() const {
  ReadBackCheck check;
  writeSheet(check, *this);
  return !check.fails();
}

bool sameButDepth(const Stroke& a, const Stroke& b) {
  return a.tool == b.tool && a.color == b.color && a.points == b.points && a.size == b.size &&
         a.sticker == b.sticker && a.angle == b.angle && a.text == b.text && a.fontSize == b.fontSize &&
         a.wrap == b.wrap && a.fill == b.fill && a.tie == b.tie && a.group == b.group && a.note == b.note &&
         a.key == b.key && a.pressures == b.pressures && a.area == b.area;
}

namespace {

// The end of a stroke's compact text from its depth on, as writeStroke writes it; none when the
// depth is not finite.
std::optional<std::string> depthEnd(const std::optional<double>& z) {
  std::string end;
  if (z) {
    if (!std::isfinite(*z)) return std::nullopt;
    end = ",\"z\":";
    core::json::append_double(end, *z);
  }
  end += '}';
  return end;
}

// A stroke's fields as bytes, the same to the bit only for the same stroke.
class Fed : public core::FieldBytes<Fed> {
 public:
  using FieldBytes::add;
  explicit Fed(std::string& bytes) : FieldBytes(bytes), bytes_(bytes) {}
  void add(const Point& p) { add(p.x), add(p.y); }
  void add(const StrokePoints& points) {
    const uint64_t size = points.size();
    raw(&size, sizeof size);
    points.appendBytes(bytes_);
  }
  void add(const Size& s) { add(s.w), add(s.h); }
  void add(const RGBA& c) { add(c.r), add(c.g), add(c.b), add(c.a); }
  void add(const Tie& t) { add(t.id), add(t.from), add(t.to), add(t.a), add(t.b), add(t.seed), add(t.head); }
  void add(const StickyNote& n) { add(n.paper), add(n.size), add(n.titled); }
  void add(const SheetArea& a) { add(a.size); }
  template <class T>
  void add(const core::Boxed<T>& value) {
    mark(value.has_value());
    if (value) add(*value);
  }

 private:
  std::string& bytes_;
};

// Points and pressures are fed as their bytes.
static_assert(sizeof(Point) == 2 * sizeof(double));

}  // namespace

// The same depth to the bit, so written the same.
static bool sameDepth(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || std::bit_cast<uint64_t>(*a) == std::bit_cast<uint64_t>(*b));
}

// A 128-bit hash of everything of a stroke but its depth, the text's part that is kept.
SheetEncoder::Digest SheetEncoder::digest(const Stroke& stroke) {
  thread_local std::string bytes;
  Fed fed(bytes);
  fed.add(stroke.tool), fed.add(stroke.color), fed.add(stroke.points), fed.add(stroke.size);
  fed.add(stroke.sticker), fed.add(stroke.angle), fed.add(stroke.text), fed.add(stroke.fontSize);
  fed.add(stroke.wrap), fed.add(stroke.fill), fed.add(stroke.tie), fed.add(stroke.group);
  fed.add(stroke.note), fed.add(stroke.key), fed.add(stroke.pressures), fed.add(stroke.area);
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64};
}

namespace {

// Everything of the sheet but its strokes and threads.
void writeHead(Writer& w, const Sheet& s) {
  w.begin_object();
  writeHeadKeys(w, s);
  w.end_object();
}

void writeThreads(Writer& w, const std::vector<PinThread>& threads) {
  w.begin_array();
  for (const auto& t : threads) writeThread(w, t);
  w.end_array();
}

}  // namespace

SheetEncoder& SheetEncoder::openSheet() {
  static SheetEncoder encoder;
  return encoder;
}

void SheetEncoder::forget() {
  std::vector<Kept>().swap(kept_);
  std::string().swap(text_);
  std::string().swap(last_);
  opening_ = 0;
}

vova::Result<std::string_view, std::string> SheetEncoder::encode(const Sheet& sheet) {
  auto head = sheets::encode(sheet, writeHead, core::json::Layout::Compact, 4096 + 300 * sheet.images.size());
  if (!head) return vova::err(head.error());
  auto threads = sheets::encode(sheet.threads, writeThreads, core::json::Layout::Compact, 128);
  if (!threads) return vova::err(threads.error());
  std::string opening(*head, 0, head->size() - 1);  // without its closing brace
  opening += ",\"strokes\":[";
  auto failed = [this](std::string why) {
    kept_.clear();
    std::string().swap(last_);
    return vova::err(std::move(why));
  };
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const size_t count = sheet.strokes.size();
  std::vector<size_t> from(count, kNone);  // the kept stroke whose text each took
  struct Place {
    size_t at = 0, length = 0, ending = 0;
  };
  std::vector<Place> placed(count);                   // where each one's text lies in `out`
  std::vector<std::optional<Digest>> digests(count);  // each one's, once worked out
  auto digestOf = [&](size_t i) -> const Digest& {
    if (!digests[i]) digests[i] = digest(sheet.strokes[i]);
    return *digests[i];
  };

  // The first strokes that are written, depths and all, as last time stay where they lie in the
  // last text, which is written on from after them: a sheet that grew on top is not copied.
  size_t same = 0;
  size_t keepTo = 0;  // the end of their text
  for (; same < std::min(count, kept_.size()); ++same) {
    const Kept& known = kept_[same];
    const Stroke& stroke = sheet.strokes[same];
    if (known.length == 0 || known.key != stroke.key || !sameDepth(known.z, stroke.z)) break;
    digests[same] = digest(stroke);
    if (known.digest != digests[same]) break;
    from[same] = same;
    keepTo = known.at + known.length + known.ending;
  }
  // The rest of the last text, which the strokes after them may take from.
  if (same == 0) keepTo = opening_;
  if (kept_.size() > same) last_.assign(text_, keepTo);
  std::string& out = text_;
  out.resize(keepTo);
  // A new head moves the strokes kept in place.
  out.replace(0, opening_, opening);
  const auto shift = static_cast<std::ptrdiff_t>(opening.size()) - static_cast<std::ptrdiff_t>(opening_);
  opening_ = opening.size();
  // With room to grow: a sheet a few things larger next time is then not copied into a new text.
  if (const size_t need = expectedSize(sheet, false); out.capacity() < need) out.reserve(need + need / 8);
  auto textOf = [&](const Kept& known) {
    return known.at < keepTo ? out.data() + static_cast<std::ptrdiff_t>(known.at) + shift
                             : last_.data() + (known.at - keepTo);
  };
  for (size_t i = 0; i < same; ++i)
    placed[i] = {static_cast<size_t>(static_cast<std::ptrdiff_t>(kept_[i].at) + shift), kept_[i].length,
                 kept_[i].ending};
  // Mostly the strokes come in the order last encoded: each is first held against the kept one
  // after the last met, and only a sheet whose order changed is looked up by key.
  size_t next = same;
  bool skipped = false;  // some kept stroke was passed over, so a later one may still be met
  std::optional<std::unordered_map<Uuid, size_t>> byKey;
  auto fits = [this](size_t k, const Stroke& stroke) {
    return k < kept_.size() && kept_[k].key == stroke.key;
  };
  auto candidate = [&](const Stroke& stroke) -> size_t {
    if (fits(next, stroke)) return next;
    if (!stroke.key) return kNone;
    if (fits(next + 1, stroke)) return next + 1;  // one taken away
    if (next >= kept_.size() && !skipped) return kNone;
    if (!byKey) {
      byKey.emplace();
      byKey->reserve(kept_.size());
      for (size_t k = 0; k < kept_.size(); ++k)
        if (kept_[k].key) byKey->emplace(*kept_[k].key, k);
    }
    auto found = byKey->find(*stroke.key);
    return found == byKey->end() ? kNone : found->second;
  };

  for (size_t i = same; i < count; ++i) {
    const Stroke& stroke = sheet.strokes[i];
    if (i > 0) out += ',';
    auto end = depthEnd(stroke.z);
    if (!end) return failed(std::string(kNotFinite));
    const size_t k = candidate(stroke);
    if (k != kNone) {
      skipped = skipped || k != next;
      next = k + 1;
      const Kept& known = kept_[k];
      if (known.length > 0 && known.digest == digestOf(i)) {
        placed[i] = {out.size(), known.length, end->size()};
        out.append(textOf(known), known.length);
        out += *end;
        from[i] = k;
        continue;
      }
    }
    auto text =
        sheets::encode(stroke, writeStroke, core::json::Layout::Compact, 64 + 24 * stroke.points.size());
    if (!text) return failed(text.error());
    placed[i] = {out.size(), text->ends_with(*end) ? text->size() - end->size() : 0, end->size()};
    out += *text;
  }

  // The kept strokes follow the sheet's: in place when none moved, the usual case.
  bool inPlace = true;
  for (size_t i = 0; i < count && inPlace; ++i) inPlace = from[i] == kNone || from[i] == i;
  if (inPlace) {
    if (kept_.size() > count) kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(count), kept_.end());
    for (size_t i = 0; i < count; ++i) {
      const auto [at, length, ending] = placed[i];
      const Stroke& stroke = sheet.strokes[i];
      if (from[i] != kNone) {
        kept_[i].at = at;
        kept_[i].z = stroke.z;
        kept_[i].ending = ending;
      } else if (i < kept_.size()) {
        kept_[i] = Kept{stroke.key, digestOf(i), at, length, stroke.z, ending};
      } else {
        kept_.push_back(Kept{stroke.key, digestOf(i), at, length, stroke.z, ending});
      }
    }
  } else {
    std::vector<Kept> now;
    now.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const auto [at, length, ending] = placed[i];
      now.push_back(Kept{sheet.strokes[i].key, digestOf(i), at, length, sheet.strokes[i].z, ending});
    }
    kept_ = std::move(now);
  }
  // Needed only while encoding; a change deep in a big sheet leaves most of its text there.
  std::string().swap(last_);
  out += "],\"threads\":";
  out += *threads;
  out += '}';
  return std::string_view(out);
}

namespace {

// A file's strokes without a key take the ids every read of it through the store gives them, so
// an id an agent was told for one while the sheet was shut still finds it once it is open, and the
// next save keeps it.
Sheet& namedAsStored(Sheet& s) {
  if (std::all_of(s.strokes.begin(), s.strokes.end(), [](const Stroke& st) { return st.key.has_value(); }))
    return s;
  std::vector<core::convert::FileThing> strokes, images;
  strokes.reserve(s.strokes.size());
  images.reserve(s.images.size());
  for (const Stroke& stroke : s.strokes) strokes.push_back({stroke.z, stroke.key});
  for (const SheetImage& image : s.images) images.push_back({image.z, image.id});
  const std::vector<Uuid> ids = core::convert::ids_from_file(s.id, strokes, images);
  for (size_t i = 0; i < s.strokes.size(); ++i) s.strokes[i].key = ids[i];
  for (size_t i = 0; i < s.images.size(); ++i) s.images[i].id = ids[s.strokes.size() + i];
  return s;
}

}  // namespace

vova::Result<Sheet, std::string> Sheet::fromJson(std::string_view json) {
  auto s = decodeInParts<Sheet>(json, sheetFromValue);
  if (s) namedAsStored(*s);
  return s;
}

namespace {

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Whether `relative`, each point plus `origin`, reads as `points` to the bit.
bool readsAs(const core::doc::Points& relative, Point origin, const StrokePoints& points) {
  if (relative.size() != points.size()) return false;
  for (size_t i = 0; i < points.size(); ++i) {
    const core::Spot r = relative[i];
    const Point p = points[i];
    if (!sameBits(r.x + origin.x, p.x) || !sameBits(r.y + origin.y, p.y)) return false;
  }
  return true;
}

}  // namespace

void Sheet::sharePoints(const core::doc::CoreSheet& core) {
  // The core's nodes mostly stand in the strokes' order, pictures between them: each is looked
  // for after the last found, and only one not there is looked up by key.
  std::optional<std::unordered_map<Uuid, size_t>> byKey;
  size_t next = 0;
  for (Stroke& stroke : strokes) {
    if (!stroke.key || stroke.points.empty()) continue;
    const core::doc::CoreNode* node = nullptr;
    for (size_t i = next; i < core.nodes.size() && i < next + 4; ++i)
      if (core.nodes[i].id == *stroke.key) {
        node = &core.nodes[i];
        next = i + 1;
        break;
      }
    if (!node) {
      if (!byKey) {
        byKey.emplace();
        byKey->reserve(core.nodes.size());
        for (size_t i = 0; i < core.nodes.size(); ++i) byKey->emplace(core.nodes[i].id, i);
      }
      auto found = byKey->find(*stroke.key);
      if (found == byKey->end()) continue;
      node = &core.nodes[found->second];
      next = found->second + 1;
    }
    const core::doc::Stroke* body = node->stroke();
    if (!body || !body->points.bytes()) continue;
    const Point origin{node->x, node->y};
    if (readsAs(body->points, origin, stroke.points))
      stroke.points = StrokePoints::shared(body->points.bytes(), origin);
  }
}

std::optional<Uuid> Sheet::parentOf(const Uuid& group) const {
  for (const auto& [child, parent] : groupParents)
    if (child == group) return parent;
  return std::nullopt;
}

std::vector<Uuid> Sheet::groupChain(const Uuid& group) const {
  std::unordered_map<Uuid, Uuid> parents(groupParents.begin(), groupParents.end());
  std::vector<Uuid> chain;
  std::set<Uuid> seen;
  std::optional<Uuid> at = group;
  while (at && seen.insert(*at).second) {
    chain.push_back(*at);
    auto p = parents.find(*at);
    at = p == parents.end() ? std::nullopt : std::optional<Uuid>(p->second);
  }
  return chain;
}

vova::Result<std::string, std::string> toJson(const Stroke& s) {
  return encode(s, writeStroke, core::json::Layout::Compact, 256);
}
vova::Result<std::string, std::string> toJson(const SheetImage& i) {
  return encode(i, writeImage, core::json::Layout::Compact, 256);
}
vova::Result<std::string, std::string> toJson(const Pin& p) {
  return encode(p, writePin, core::json::Layout::Compact, 128);
}
vova::Result<std::string, std::string> toJson(const PinThread& t) {
  return encode(t, writeThread, core::json::Layout::Compact, 128);
}
vova::Result<Stroke, std::string> strokeFromJson(std::string_view json) {
  return decode<Stroke>(json, readStroke);
}
vova::Result<SheetImage, std::string> imageFromJson(std::string_view json) {
  return decode<SheetImage>(json, readImage);
}
vova::Result<Pin, std::string> pinFromJson(std::string_view json) { return decode<Pin>(json, readPin); }
vova::Result<PinThread, std::string> threadFromJson(std::string_view json) {
  return decode<PinThread>(json, readThread);
}

size_t hashValue(const RGBA& c) {
  size_t h = 0;
  mixNumber(h, c.r);
  mixNumber(h, c.g);
  mixNumber(h, c.b);
  mixNumber(h, c.a);
  return h;
}

size_t hashValue(const StickyNote& n) {
  size_t h = hashValue(n.paper);
  mixSize(h, n.size);
  mixOpt<bool>(h, n.titled, [](size_t& x, const bool& b) { mix(x, b); });
  return h;
}

size_t hashValue(const SheetArea& a) {
  size_t h = 0;
  mixSize(h, a.size);
  return h;
}

size_t hashValue(const Pin& p) {
  size_t h = std::hash<Uuid>{}(p.id);
  mix(h, std::hash<Uuid>{}(p.thing));
  mixNumber(h, p.at.x);
  mixNumber(h, p.at.y);
  mixOpt<RGBA>(h, p.color, [](size_t& x, const RGBA& c) { mix(x, hashValue(c)); });
  return h;
}

size_t hashValue(const Tie& t) {
  size_t h = std::hash<Uuid>{}(t.id);
  const auto end = [](size_t& x, const Uuid& id) { mix(x, std::hash<Uuid>{}(id)); };
  mixOpt<Uuid>(h, t.from, end);
  mixOpt<Uuid>(h, t.to, end);
  mixNumber(h, t.a.x);
  mixNumber(h, t.a.y);
  mixNumber(h, t.b.x);
  mixNumber(h, t.b.y);
  mixNumber(h, t.seed);
  mixOpt<bool>(h, t.head, [](size_t& x, const bool& b) { mix(x, b); });
  return h;
}

size_t hashValue(const PinThread& t) {
  size_t h = std::hash<Uuid>{}(t.id);
  mix(h, std::hash<Uuid>{}(t.from));
  mix(h, std::hash<Uuid>{}(t.to));
  mix(h, hashValue(t.color));
  mixOpt<std::string>(h, t.label,
                      [](size_t& x, const std::string& s) { mix(x, std::hash<std::string>{}(s)); });
  mixOpt<bool>(h, t.arrow, [](size_t& x, const bool& b) { mix(x, b); });
  return h;
}

// ---- the clipboard's record ----

namespace {

Clipping readClipping(const Value& v) {
  Fields f(v, "clipping");
  Clipping c;
  for (const Value& e : list(f.need("strokes"), "strokes")) c.strokes.push_back(readStroke(e));
  for (const Value& e : list(f.need("images"), "images")) c.images.push_back(readImage(e));
  if (const Value* groups = f.maybe("groupParents")) {
    const Array& flat = list(*groups, "groupParents");
    if (flat.size() % 2 != 0) throw Fail{"groupParents holds an odd number of ids"};
    c.groupParents.emplace();
    for (size_t i = 0; i < flat.size(); i += 2)
      c.groupParents->emplace_back(uuid(flat[i], "groupParents"), uuid(flat[i + 1], "groupParents"));
  }
  if (const Value* pins = f.maybe("pins")) {
    c.pins.emplace();
    for (const Value& e : list(*pins, "pins")) c.pins->push_back(readPin(e));
  }
  if (const Value* threads = f.maybe("threads")) {
    c.threads.emplace();
    for (const Value& e : list(*threads, "threads")) c.threads->push_back(readThread(e));
  }
  return c;
}

void writeClipping(Writer& w, const Clipping& c) {
  w.begin_object();
  if (c.groupParents && !c.groupParents->empty()) {
    w.key("groupParents");
    w.begin_array();
    for (const auto& [child, parent] : *c.groupParents) {
      writeId(w, child);
      writeId(w, parent);
    }
    w.end_array();
  }
  w.key("images");
  w.begin_array();
  for (const auto& i : c.images) writeImage(w, i);
  w.end_array();
  if (c.pins && !c.pins->empty()) {
    w.key("pins");
    w.begin_array();
    for (const auto& p : *c.pins) writePin(w, p);
    w.end_array();
  }
  w.key("strokes");
  w.begin_array();
  for (const auto& s : c.strokes) writeStroke(w, s);
  w.end_array();
  if (c.threads && !c.threads->empty()) {
    w.key("threads");
    writeThreads(w, *c.threads);
  }
  w.end_object();
}

}  // namespace

vova::Result<std::string, std::string> Clipping::jsonData() const {
  return encode(*this, writeClipping, core::json::Layout::Compact,
                512 + 300 * (strokes.size() + images.size()));
}

vova::Result<Clipping, std::string> Clipping::fromJson(std::string_view json) {
  return decodeInParts<Clipping>(json, readClipping);
}

}  // namespace sheets

// ---- the core's records taken as they are ----

namespace sheets {
namespace {

// Finite numbers and well-formed texts come back from the core's JSON exactly as they went in;
// a record holding only those is taken field by field. Anything else (a number the text would
// hold as null, bytes the reader refuses, a card, a name no case has) is read through its text.

bool finite(double d) { return std::isfinite(d); }
bool finite(const std::optional<double>& d) { return !d || std::isfinite(*d); }
bool finite(const core::Spot& p) { return finite(p.x) && finite(p.y); }
bool finite(const core::Extent& e) { return finite(e.w) && finite(e.h); }
bool finite(const core::Rgba& c) { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }
bool wellFormed(const std::optional<std::string>& s) { return !s || core::json::valid_utf8(*s); }

RGBA colorOf(const core::Rgba& c) { return {c.r, c.g, c.b, c.a}; }
Point pointOf(const core::Spot& p) { return {p.x, p.y}; }
Size sizeOf(const core::Extent& e) { return {e.w, e.h}; }

// The stroke taken field by field, or none when only its text tells what reading gives.
std::optional<Stroke> plainStroke(const core::StrokeV1& r) {
  auto tool = drawingToolFromRaw(r.tool);
  std::optional<ShapeFill> fill;
  if (r.fill) fill = shapeFillFromRaw(*r.fill);
  if (!tool || (r.fill && !fill) || !finite(r.color) || !finite(r.size) || !finite(r.angle) ||
      !finite(r.font_size) || !finite(r.wrap) || !finite(r.z) || !wellFormed(r.sticker) ||
      !wellFormed(r.text))
    return std::nullopt;
  if (!std::all_of(r.points.begin(), r.points.end(), [](const core::Spot& p) { return finite(p); }))
    return std::nullopt;
  if (r.pressures &&
      !std::all_of(r.pressures->begin(), r.pressures->end(), [](double d) { return finite(d); }))
    return std::nullopt;
  if (r.tie && (!finite(r.tie->a) || !finite(r.tie->b) || !finite(r.tie->seed))) return std::nullopt;
  if (r.note && (!finite(r.note->paper) || !finite(r.note->size))) return std::nullopt;
  if (r.area && !finite(r.area->size)) return std::nullopt;
  Stroke s;
  s.tool = *tool;
  s.color = colorOf(r.color);
  s.points.reserve(r.points.size());
  for (const core::Spot& p : r.points) s.points.push_back(pointOf(p));
  s.size = r.size;
  s.sticker = r.sticker;
  s.angle = r.angle;
  s.text = r.text;
  s.fontSize = r.font_size;
  s.wrap = r.wrap;
  s.fill = fill;
  if (r.tie)
    s.tie = Tie{r.tie->id,         r.tie->from, r.tie->to,  pointOf(r.tie->a),
                pointOf(r.tie->b), r.tie->seed, r.tie->head};
  s.group = r.group;
  if (r.note) s.note = StickyNote{colorOf(r.note->paper), sizeOf(r.note->size), r.note->titled};
  s.z = r.z;
  s.key = r.key;
  s.pressures = r.pressures;
  if (r.area) s.area = SheetArea{sizeOf(r.area->size)};
  return s;
}

std::optional<SheetImage> plainImage(const core::ImageV1& r) {
  const core::Frame& f = r.frame;
  if (r.card || !finite(f.x) || !finite(f.y) || !finite(f.w) || !finite(f.h) || !finite(r.z) ||
      !wellFormed(r.file) || !wellFormed(r.link) || !wellFormed(r.title) || !wellFormed(r.words))
    return std::nullopt;
  SheetImage i;
  i.id = r.id;
  i.frame = {f.x, f.y, f.w, f.h};
  i.group = r.group;
  i.file = r.file;
  i.link = r.link;
  i.title = r.title;
  i.z = r.z;
  i.words = r.words;
  return i;
}

// One thing read through the text of a clip holding just it, where things read as in a sheet.
vova::Result<Clipping, std::string> throughText(core::ClipV1 one) {
  return decode<Clipping>(one.to_json(), readClipping);
}

// Appends each record to `out`, field by field where that reads as its text would, else read
// through the text of a clip holding just it. The error of the first that cannot be read.
template <typename Record, typename Thing, typename Plain>
std::optional<std::string> takeEach(const std::vector<Record>& records, Plain plain,
                                    std::vector<Record> core::ClipV1::*inClip,
                                    std::vector<Thing> Clipping::*fromClip, std::vector<Thing>& out) {
  out.reserve(out.size() + records.size());
  for (const Record& r : records) {
    if (auto taken = plain(r)) {
      out.push_back(std::move(*taken));
      continue;
    }
    core::ClipV1 one;
    (one.*inClip).push_back(r);
    auto read = throughText(std::move(one));
    if (!read) return read.error();
    if (((*read).*fromClip).size() != 1) return std::string("unreadable");
    out.push_back(std::move(((*read).*fromClip).front()));
  }
  return std::nullopt;
}

}  // namespace

vova::Result<Sheet, std::string> Sheet::fromCore(const core::doc::CoreSheet& core) {
  auto sheet = fromRecord(core::convert::sheet_for_file(core, false));
  if (!sheet) return sheet;
  // The file form's strokes are the core's in its order, each point the node's position plus
  // the point as the core holds it: so they are read from the core's bytes.
  size_t at = 0;
  for (const core::doc::CoreNode& node : core.nodes) {
    const core::doc::Stroke* body = node.stroke();
    if (!body) continue;
    if (at >= sheet->strokes.size()) return vova::err(std::string("a stroke is missing"));
    const Point origin{node.x, node.y};
    for (const core::Spot& p : body->points)
      if (!std::isfinite(p.x + origin.x) || !std::isfinite(p.y + origin.y))
        return vova::err(std::string(kNotFinite));
    sheet->strokes[at++].points = StrokePoints::shared(body->points.bytes(), origin);
  }
  return sheet;
}

vova::Result<Sheet, std::string> Sheet::fromRecord(const core::SheetV1& record) {
  const bool plainRest =
      wellFormed(record.name) && core::json::valid_utf8(record.created) &&
      core::json::valid_utf8(record.modified) && finite(record.canvas_size) &&
      std::all_of(record.pins.begin(), record.pins.end(),
                  [](const core::PinV1& p) { return finite(p.at) && (!p.color || finite(*p.color)); }) &&
      std::all_of(record.threads.begin(), record.threads.end(),
                  [](const core::ThreadV1& t) { return finite(t.color) && wellFormed(t.label); });
  if (!plainRest) return fromJson(record.to_json());
  Sheet s;
  s.id = record.id;
  s.name = record.name;
  auto created = core::doc::read_rfc3339(record.created);
  auto modified = core::doc::read_rfc3339(record.modified);
  if (!created || !modified) return fromJson(record.to_json());
  s.created = Date(std::chrono::seconds(static_cast<int64_t>(std::floor(*created))));
  s.modified = Date(std::chrono::seconds(static_cast<int64_t>(std::floor(*modified))));
  s.canvasSize = sizeOf(record.canvas_size);
  if (auto failed =
          takeEach(record.strokes, plainStroke, &core::ClipV1::strokes, &Clipping::strokes, s.strokes))
    return vova::err(std::move(*failed));
  if (auto failed = takeEach(record.images, plainImage, &core::ClipV1::images, &Clipping::images, s.images))
    return vova::err(std::move(*failed));
  const std::vector<Uuid>& groups = record.group_parents;
  if (groups.size() % 2 != 0) return vova::err(std::string("groupParents holds an odd number of ids"));
  for (size_t i = 0; i < groups.size(); i += 2) {
    auto known = std::find_if(s.groupParents.begin(), s.groupParents.end(),
                              [&](const auto& p) { return p.first == groups[i]; });
    if (known != s.groupParents.end())
      known->second = groups[i + 1];
    else
      s.groupParents.emplace_back(groups[i], groups[i + 1]);
  }
  s.pins.reserve(record.pins.size());
  for (const core::PinV1& p : record.pins) {
    std::optional<RGBA> color;
    if (p.color) color = colorOf(*p.color);
    s.pins.push_back(Pin{p.id, p.thing, pointOf(p.at), color});
  }
  s.threads.reserve(record.threads.size());
  for (const core::ThreadV1& t : record.threads)
    s.threads.push_back(PinThread{t.id, t.from, t.to, colorOf(t.color), t.label, t.arrow});
  return std::move(namedAsStored(s));
}

}  // namespace sheets
