// The JSON forms of the sheet records: their field tables and the codecs of ids, points, sizes
// and rectangles. Include it to read or write these records inside other records.
//
//   id         "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8" (any UUID text form read)
//   point      [x, y]             size [w, h]             rectangle [[x, y], [w, h]]
#pragma once

#include <string>

#include "core/json/codec.h"
#include "core/records/card.h"
#include "core/records/clip.h"
#include "core/records/handwriting.h"
#include "core/records/image.h"
#include "core/records/pin.h"
#include "core/records/sheet.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::json {

// Tells the JSON reader and writer how the sheet records look as text, so that records.cc can read
// and write them through shared calls such as `read_text` and `write_record`. Ids and geometry get
// a `Codec` with a hand-written `read` and `write`; the records get a `Fields` table tying each
// key to a member and to whether it must be present. The tables nest: a sheet's table leads to
// strokes and images, and those in turn to the codecs here.
template <>
struct Codec<Uuid> {
  template <class R>
  static bool read(R& r, Uuid& out) {
    std::string text;
    if (!r.read_string(text)) return false;
    // `Uuid::parse` decides which spellings are accepted; its error is handed to the reader, and
    // `out` is assigned only once the parse has succeeded.
    auto id = Uuid::parse(text);
    if (!id.ok()) return r.fail_after(std::move(id).error());
    out = *id;
    return true;
  }
  template <class W>
  static void write(W& w, const Uuid& id) {
    // Exactly 32 hex digits and 4 hyphens, with no room for a closing zero, so the length has to
    // be passed along with the pointer.
    char text[36];
    id.format(text);
    w.string(std::string_view(text, sizeof text));
  }
};

template <>
struct Codec<Spot> {
  template <class R>
  static bool read(R& r, Spot& out) {
    return read_pair(r, out.x, out.y);
  }
  template <class W>
  static void write(W& w, const Spot& p) {
    write_pair(w, p.x, p.y);
  }
};

template <>
struct Codec<Extent> {
  template <class R>
  static bool read(R& r, Extent& out) {
    return read_pair(r, out.w, out.h);
  }
  template <class W>
  static void write(W& w, const Extent& s) {
    write_pair(w, s.w, s.h);
  }
};

template <>
struct Codec<Frame> {
  template <class R>
  static bool read(R& r, Frame& out) {
    // The text nests two pairs while `Frame` is flat, so the pairs are read into temporaries
    // first: [[10, 20], [300, 200]] becomes Frame{10, 20, 300, 200}. `out` stays as it was if
    // either pair fails.
    Spot origin;
    Extent size;
    if (!read_pair(r, origin, size)) return false;
    out = Frame{origin.x, origin.y, size.w, size.h};
    return true;
  }
  template <class W>
  static void write(W& w, const Frame& f) {
    write_pair(w, Spot{f.x, f.y}, Extent{f.w, f.h});
  }
};

template <>
struct Fields<Rgba> {
  static constexpr std::string_view expected = "struct Rgba";
  static constexpr auto list = std::make_tuple(required("r", &Rgba::r), required("g", &Rgba::g),
                                               required("b", &Rgba::b), required("a", &Rgba::a));
};

// A field added here must also be fed in `Fed::add(const TieV1&)` in records.cc: the static_assert
// there counts only the fields of StrokeV1. Otherwise two ties differing just in that field would
// share a digest, and SheetTextCache would hand out the older text.
template <>
struct Fields<TieV1> {
  static constexpr std::string_view expected = "struct TieV1";
  static constexpr auto list =
      std::make_tuple(required("id", &TieV1::id), optional("from", &TieV1::from), optional("to", &TieV1::to),
                      required("a", &TieV1::a), required("b", &TieV1::b), required("seed", &TieV1::seed),
                      optional("head", &TieV1::head));
};

template <>
struct Fields<StickyNoteV1> {
  static constexpr std::string_view expected = "struct StickyNoteV1";
  static constexpr auto list =
      std::make_tuple(required("paper", &StickyNoteV1::paper), required("size", &StickyNoteV1::size),
                      optional("titled", &StickyNoteV1::titled));
};

template <>
struct Fields<AreaV1> {
  static constexpr std::string_view expected = "struct AreaV1";
  static constexpr auto list = std::make_tuple(required("size", &AreaV1::size));
};

// The 17 entries are counted by a static_assert in records.cc, which stops the build when one is
// added, as a reminder to feed the new field to `SheetTextCache::digest` as well.
template <>
struct Fields<StrokeV1> {
  static constexpr std::string_view expected = "struct StrokeV1";
  static constexpr auto list = std::make_tuple(
      required("tool", &StrokeV1::tool), required("color", &StrokeV1::color),
      required("points", &StrokeV1::points), optional("size", &StrokeV1::size),
      optional("sticker", &StrokeV1::sticker), optional("angle", &StrokeV1::angle),
      optional("text", &StrokeV1::text), optional("fontSize", &StrokeV1::font_size),
      optional("wrap", &StrokeV1::wrap), optional("fill", &StrokeV1::fill), optional("tie", &StrokeV1::tie),
      optional("group", &StrokeV1::group), optional("note", &StrokeV1::note), optional("z", &StrokeV1::z),
      optional("key", &StrokeV1::key), optional("pressures", &StrokeV1::pressures),
      optional("area", &StrokeV1::area));
};

// `Card::to_json` writes in declared order, so moving an entry changes the text it gives.
// `card_from_map` builds an object from the map's keys and reads it through this table, so
// renaming a key here also affects cards kept in engine documents.
template <>
struct Fields<Card> {
  static constexpr std::string_view expected = "struct Card";
  static constexpr auto list = std::make_tuple(
      required("kind", &Card::kind), required("size", &Card::size), required("title", &Card::title),
      required("site", &Card::site), optional("summary", &Card::summary), optional("byline", &Card::byline),
      optional("authors", &Card::authors), optional("detail", &Card::detail),
      optional("picture", &Card::picture), optional("icon", &Card::icon), optional("shot", &Card::shot),
      optional("loading", &Card::loading), optional("page", &Card::page), optional("region", &Card::region),
      optional("zotero", &Card::zotero), optional("readwise", &Card::readwise), optional("note", &Card::note),
      optional("record", &Card::record), optional("missing", &Card::missing));
};

template <>
struct Fields<ImageV1> {
  static constexpr std::string_view expected = "struct ImageV1";
  // An image lacking `id` or `frame` does not read, and `ImageV1::from_values` then passes over it
  // and goes on to the next.
  static constexpr auto list = std::make_tuple(
      required("id", &ImageV1::id), required("frame", &ImageV1::frame), optional("group", &ImageV1::group),
      optional("file", &ImageV1::file), optional("link", &ImageV1::link), optional("title", &ImageV1::title),
      optional("card", &ImageV1::card), optional("z", &ImageV1::z), optional("words", &ImageV1::words));
};

template <>
struct Fields<PinV1> {
  static constexpr std::string_view expected = "struct PinV1";
  // `at` goes through the codec of `Spot`, so a pin in the middle of its thing is written [0.5,
  // 0.5].
  static constexpr auto list = std::make_tuple(required("id", &PinV1::id), required("thing", &PinV1::thing),
                                               required("at", &PinV1::at), optional("color", &PinV1::color));
};

template <>
struct Fields<ThreadV1> {
  static constexpr std::string_view expected = "struct ThreadV1";
  static constexpr auto list =
      std::make_tuple(required("id", &ThreadV1::id), required("from", &ThreadV1::from),
                      required("to", &ThreadV1::to), required("color", &ThreadV1::color),
                      optional("label", &ThreadV1::label), optional("arrow", &ThreadV1::arrow));
};

template <>
struct Fields<SheetV1> {
  static constexpr std::string_view expected = "struct SheetV1";
  // Sheets are written with sorted keys, so the order here does not shape their text. The lists
  // are required: an empty sheet still carries [] for each.
  static constexpr auto list =
      std::make_tuple(required("id", &SheetV1::id), optional("name", &SheetV1::name),
                      required("created", &SheetV1::created), required("modified", &SheetV1::modified),
                      required("canvasSize", &SheetV1::canvas_size), required("strokes", &SheetV1::strokes),
                      required("images", &SheetV1::images), required("groupParents", &SheetV1::group_parents),
                      required("pins", &SheetV1::pins), required("threads", &SheetV1::threads));
};

// `Header::from_head` stops at the first key sorting after "name", such as "pins", so a field
// sorting later would not be reached. `HeadScan` adds two limits: values must be strings or null,
// and a key longer than the eight letters of "modified" needs a larger `kLongestHeadKey`.
template <>
struct Fields<Header> {
  static constexpr std::string_view expected = "struct Header";
  static constexpr auto list =
      std::make_tuple(required("id", &Header::id), optional("name", &Header::name),
                      required("created", &Header::created), required("modified", &Header::modified));
};

template <>
struct Fields<ClipV1> {
  static constexpr std::string_view expected = "struct ClipV1";
  // The last three lists are required in a sheet but optional here, so {"strokes":[],"images":[]}
  // reads as a clip.
  static constexpr auto list =
      std::make_tuple(required("strokes", &ClipV1::strokes), required("images", &ClipV1::images),
                      optional("groupParents", &ClipV1::group_parents), optional("pins", &ClipV1::pins),
                      optional("threads", &ClipV1::threads));
};

template <>
struct Fields<Writing> {
  static constexpr std::string_view expected = "struct Writing";
  static constexpr auto list =
      std::make_tuple(required("strokes", &Writing::strokes), required("words", &Writing::words));
};

template <>
struct Fields<Kept> {
  static constexpr std::string_view expected = "struct Kept";
  // The key must be there even when nothing is known: {"writings":[]} reads, {} does not.
  static constexpr auto list = std::make_tuple(required("writings", &Kept::writings));
};

}  // namespace core::json
