/*
 * Loads and saves the local copy as JSON. from_json runs read_library, which hands each of four
 * values to its own reader; the two record maps share read_by_id, where the codec fills a record
 * from the Fields tables, while deleted ids are a plain array. A reader here returns false at the
 * first failure and leaves the error in the json::Reader, where from_json picks it up. to_json
 * writes the records by hand without those tables, so a key has to be changed on both sides to
 * survive a save and a load.
 */
#include "core/readwise/library.h"

#include <charconv>
#include <cmath>

#include "core/json/codec.h"

namespace core::json {

// The keys the codec accepts for a source. write_source repeats the same names in the same order,
// so a field added only here would be read but dropped at the next save.
template <>
struct Fields<readwise::Source> {
  using S = readwise::Source;
  static constexpr std::string_view expected = "struct Source";
  static constexpr auto list = std::make_tuple(
      required("id", &S::id), required("title", &S::title), optional("author", &S::author),
      required("category", &S::category), optional("via", &S::via), optional("cover", &S::cover),
      optional("url", &S::url), optional("readwise_url", &S::readwise_url), optional("asin", &S::asin),
      defaulted("tags", &S::tags));
};

// Must keep step with write_highlight. `source` is only an id: loading does not look it up among
// the sources, so a highlight whose source is absent still loads.
template <>
struct Fields<readwise::Highlight> {
  using H = readwise::Highlight;
  static constexpr std::string_view expected = "struct Highlight";
  static constexpr auto list =
      std::make_tuple(required("id", &H::id), required("source", &H::source), required("text", &H::text),
                      optional("note", &H::note), optional("location", &H::location),
                      optional("location_type", &H::location_type), defaulted("tags", &H::tags),
                      optional("highlighted", &H::highlighted), optional("updated", &H::updated),
                      optional("readwise_url", &H::readwise_url), defaulted("favorite", &H::favorite));
};

}  // namespace core::json

namespace core::readwise {

namespace {

constexpr std::string_view kExpectLibrary = "struct Library";
constexpr std::string_view kNotNumericKey = "invalid value: expected key to be a number in quotes";

bool id_of_key(std::string_view key, int64_t& out) {
  if (key.empty() || key == "-") return false;
  const char* end = key.data() + key.size();
  const auto [at, ec] = std::from_chars(key.data(), end, out);
  // The whole key has to be used up: "12" gives 12, but "12a" stops at the letter and fails, and a
  // number too large for int64_t fails through ec. Leading zeros pass, so "7" and "007" name the
  // same id.
  return ec == std::errc() && at == end;
}

// Fills a map from an object whose member names are ids. Members are added to `out` without
// clearing it first, so the caller passes an empty map to get just what the text holds.
template <class T>
bool read_by_id(json::Reader& r, std::map<int64_t, T>& out) {
  json::Form form;
  if (!r.begin_record(json::kExpectMap, form)) return false;
  // begin_record takes both forms, but a map has no array form here, as its ids would have nowhere
  // to stand.
  if (form != json::Form::Object) return r.fail_after(json::invalid_type("sequence", json::kExpectMap));
  for (;;) {
    std::string_view key;
    bool more;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    int64_t id;
    if (!id_of_key(key, id)) return r.fail_after(std::string(kNotNumericKey));
    // A fresh value for each member, so that a key left out of this record cannot keep what the
    // one before it had.
    T value{};
    if (!json::Codec<T>::read(r, value)) return false;
    // The member name decides the key; the id inside the record is not compared with it.
    out.insert_or_assign(id, std::move(value));
  }
  return r.end_object();
}

// Absent values are written as null, so every record carries all of its keys.
void put_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

// A time that is absent and one that is not finite both come out as null, so a NaN in `asked`
// reads back as no time.
void put_time(json::Writer& w, std::string_view key, const std::optional<double>& time) {
  w.key(key);
  if (time) {
    w.f64(*time);  // null when not finite
  } else {
    w.null();
  }
}

void put_tags(json::Writer& w, const std::vector<std::string>& tags) {
  w.key("tags");
  w.begin_array();
  for (const std::string& tag : tags) w.string(tag);
  w.end_array();
}

void write_source(json::Writer& w, const Source& s) {
  w.begin_object();
  w.key("id");
  w.i64(s.id);
  w.key("title");
  w.string(s.title);
  put_text(w, "author", s.author);
  w.key("category");
  w.string(s.category);
  put_text(w, "via", s.via);
  put_text(w, "cover", s.cover);
  put_text(w, "url", s.url);
  put_text(w, "readwise_url", s.readwise_url);
  put_text(w, "asin", s.asin);
  put_tags(w, s.tags);
  w.end_object();
}

void write_highlight(json::Writer& w, const Highlight& h) {
  w.begin_object();
  w.key("id");
  w.i64(h.id);
  w.key("source");
  w.i64(h.source);
  w.key("text");
  w.string(h.text);
  put_text(w, "note", h.note);
  w.key("location");
  if (h.location) {
    w.i64(*h.location);
  } else {
    w.null();
  }
  put_text(w, "location_type", h.location_type);
  put_tags(w, h.tags);
  put_time(w, "highlighted", h.highlighted);
  put_time(w, "updated", h.updated);
  put_text(w, "readwise_url", h.readwise_url);
  w.key("favorite");
  w.boolean(h.favorite);
  w.end_object();
}

// Null is tested first because read_f64 expects a number; emplace then gives it a place to write
// to. If that read fails `asked` is left set, which does no harm as from_json drops the whole
// library.
bool read_asked(json::Reader& r, std::optional<double>& asked) {
  bool was_null;
  if (!r.read_null(was_null)) return false;
  if (was_null) {
    asked.reset();
    return true;
  }
  return r.read_f64(asked.emplace());
}

bool read_library(json::Reader& r, Library& out) {
  json::Form form;
  if (!r.begin_record(kExpectLibrary, form)) return false;
  if (form == json::Form::Array) {
    // Array form: the position alone picks the reader, in the order of kKeys below. A shorter
    // array is accepted and leaves the rest at their defaults, so [null, {}] gives no time, no
    // sources, and empty highlights and deleted ids.
    for (int i = 0; i < 4; ++i) {
      bool more;
      if (!r.next_element(more)) return false;
      if (!more) break;
      const bool ok = i == 0   ? read_asked(r, out.asked)
                      : i == 1 ? Library::read_sources(r, out.sources)
                      : i == 2 ? Library::read_highlights(r, out.highlights)
                               : Library::read_deleted(r, out.deleted);
      if (!ok) return false;
    }
    return r.end_array();
  }
  // The index of a key here selects both its `seen` flag and its reader below, so the three must
  // be reordered together. Keys may come in any order, and one that is left out keeps its default.
  static constexpr std::string_view kKeys[] = {"asked", "sources", "highlights", "deleted"};
  bool seen[4] = {};
  for (;;) {
    std::string_view key;
    bool more;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    int i = 0;
    while (i < 4 && kKeys[i] != key) ++i;
    // An unknown key is passed over with its value rather than refused; to_json does not write it
    // again.
    if (i == 4) {
      if (!r.skip_value()) return false;
      continue;
    }
    // The collection readers add to what is already there, so a second "sources" would be mixed
    // into the first if it were let through.
    if (seen[i]) return r.fail_in(json::duplicate_field(key), '}');
    seen[i] = true;
    const bool ok = i == 0   ? read_asked(r, out.asked)
                    : i == 1 ? Library::read_sources(r, out.sources)
                    : i == 2 ? Library::read_highlights(r, out.highlights)
                             : Library::read_deleted(r, out.deleted);
    if (!ok) return false;
  }
  return r.end_object();
}

}  // namespace

bool Library::read_sources(json::Reader& r, Sources& out) { return read_by_id(r, out); }

bool Library::read_highlights(json::Reader& r, Highlights& out) { return read_by_id(r, out); }

// Repeated ids collapse in the set, so [5, 5] leaves one entry.
bool Library::read_deleted(json::Reader& r, std::set<int64_t>& out) {
  if (!r.begin_array(json::kExpectSequence)) return false;
  for (;;) {
    bool more;
    if (!r.next_element(more)) return false;
    if (!more) break;
    int64_t id;
    if (!r.read_i64(id)) return false;
    out.insert(id);
  }
  return r.end_array();
}

vova::Result<Library, json::Error> Library::from_json(std::string_view text) {
  json::Reader r(text);
  Library out;
  // end() runs only after a good read, so the error taken is that of the first step that failed.
  if (!read_library(r, out) || !r.end()) return vova::err(r.take_error());
  return out;
}

// Maps and the set are walked in ascending id order, so equal libraries give the same text however
// they were filled. The size passed to the writer is an estimate: 10 sources and 100 highlights
// ask for 128 + 2000 + 30000 = 32128 bytes.
std::string Library::to_json() const {
  // About 300 bytes a highlight with its text: one allocation for a typical copy.
  json::Writer w(json::Layout::Compact, json::KeyOrder::Declared,
                 128 + 200 * sources.size() + 300 * highlights.size());
  w.begin_object();
  put_time(w, "asked", asked);
  w.key("sources");
  w.begin_object();
  for (const auto& [id, source] : sources) {
    w.key(std::to_string(id));
    write_source(w, source);
  }
  w.end_object();
  w.key("highlights");
  w.begin_object();
  for (const auto& [id, highlight] : highlights) {
    w.key(std::to_string(id));
    write_highlight(w, highlight);
  }
  w.end_object();
  w.key("deleted");
  w.begin_array();
  for (const int64_t id : deleted) w.i64(id);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace core::readwise
