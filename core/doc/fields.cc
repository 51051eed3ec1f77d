/*
 * Turns nodes, pins, threads and the sheet's own data into tables of named fields, and rebuilds
 * nodes, pins and threads from such tables. A field is a plain value, a text or a nested table,
 * and a reader finds it only in the form its writer chose, so key names and forms must match on
 * both sides. A missing required field makes the whole record read as none, while an optional one
 * just stays absent. Reading has an order: pins are checked against the ids of nodes, and threads
 * against the ids of pins, so nodes come first and threads last. same_field compares two fields to
 * tell whether anything changed.
 */
#include "core/doc/fields.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/doc/doc_values.h"
#include "core/records/card_document.h"

namespace core::doc {

namespace {

using yerl::YerlValue;

// A record's words (its tool, its kind) repeat from stroke to stroke, and a document holds a value
// per record: the same text, never changed once made, is handed out again for a word met lately.
YerlValue shared_string(std::string_view s) {
  // One set of slots per thread, so no lock is needed.
  thread_local std::array<YerlValue, 8> recent;
  thread_local size_t next = 0;
  // Longer texts, such as titles, are neither searched for nor remembered, so they cannot push the
  // short repeating words out of the eight slots. The test before storing below must use the same
  // bound.
  if (s.size() <= 32) {
    for (const YerlValue& v : recent) {
      if (const auto* text = v.as_string(); text && text->str() == s) return v;
    }
  }
  YerlValue value = YerlValue::string(s);
  if (s.size() <= 32) {
    recent[next] = value;
    next = (next + 1) % recent.size();
  }
  return value;
}

// Builds a table; every setter replaces what the key held.
class TableBuilder {
 public:
  void plain(std::string_view key, YerlValue value) {
    t_.insert_or_assign(std::string(key), std::move(value));
  }
  void number(std::string_view key, double d) { plain(key, YerlValue::f64(d)); }
  // An absent number leaves no key at all, not a null; the other optional setters do the same, and
  // TableReader answers none for the missing key.
  void number(std::string_view key, const std::optional<double>& d) {
    if (d) number(key, *d);
  }
  void string(std::string_view key, std::string_view s) { plain(key, shared_string(s)); }
  void maybe_string(std::string_view key, const std::optional<std::string>& s) {
    if (s) string(key, *s);
  }
  void flag(std::string_view key, const std::optional<bool>& b) {
    if (b) plain(key, YerlValue::boolean(*b));
  }
  // A FieldText is another form than the plain string that string() stores: what is written here
  // is found by TableReader::text and reads as none through TableReader::string.
  void text(std::string_view key, std::string s) {
    t_.insert_or_assign(std::string(key), FieldText{std::move(s)});
  }
  void table(std::string_view key, PlainTable table) {
    t_.insert_or_assign(std::string(key), std::move(table));
  }
  FieldTable take() { return std::move(t_); }

 private:
  FieldTable t_;
};

// Typed reads of one table; each answers none for an absent key or a field of another form.
class TableReader {
 public:
  // Only a reference is kept, so the table must outlive the reader.
  explicit TableReader(const FieldTable& t) : t_(t) {}

  const FieldValue* field(std::string_view key) const {
    auto it = t_.find(key);
    return it == t_.end() ? nullptr : &it->second;
  }
  const YerlValue* plain(std::string_view key) const {
    const FieldValue* f = field(key);
    return f ? std::get_if<YerlValue>(f) : nullptr;
  }
  std::optional<double> number(std::string_view key) const {
    const YerlValue* v = plain(key);
    return v ? read_number(*v) : std::nullopt;
  }
  std::optional<std::string> string(std::string_view key) const {
    const YerlValue* v = plain(key);
    if (!v || !v->as_string()) return std::nullopt;
    return read_text(v->as_string()->str());
  }
  std::optional<Uuid> id(std::string_view key) const {
    const YerlValue* v = plain(key);
    return v ? read_id(*v) : std::nullopt;
  }
  std::optional<bool> flag(std::string_view key) const {
    const YerlValue* v = plain(key);
    if (!v || !v->as_bool()) return std::nullopt;
    return *v->as_bool();
  }
  std::optional<Rgba> colour(std::string_view key) const {
    const YerlValue* v = plain(key);
    return v ? read_colour(*v) : std::nullopt;
  }
  std::optional<std::vector<double>> floats(std::string_view key) const {
    const YerlValue* v = plain(key);
    return v ? read_floats(*v) : std::nullopt;
  }
  std::optional<Points> points(std::string_view key) const {
    const YerlValue* v = plain(key);
    return v ? read_points(*v) : std::nullopt;
  }
  std::optional<std::string> text(std::string_view key) const {
    const FieldValue* f = field(key);
    const FieldText* t = f ? std::get_if<FieldText>(f) : nullptr;
    if (!t) return std::nullopt;
    return read_text(t->text);
  }
  // "w" and "h", both numbers.
  bool size(double& w, double& h) const {
    auto ww = number("w");
    auto hh = number("h");
    // Neither w nor h is touched unless both were read.
    if (!ww || !hh) return false;
    w = *ww;
    h = *hh;
    return true;
  }

 private:
  const FieldTable& t_;
};

PlainTable card_table(const Card& card) {
  PlainTable table;
  for (auto& [key, value] : card_entries(card)) table.insert_or_assign(std::move(key), std::move(value));
  return table;
}

// Writes the fields shared by all strokes, then lets the visitor add those of the kind held. The
// word each overload stores under "kind" is the one read_stroke_kind branches on, so a new or
// renamed kind has to change in both places.
void stroke_fields(TableBuilder& b, const Stroke& s) {
  b.string("tool", s.tool);
  b.plain("color", colour_value(s.colour));
  b.plain("points", points_value(s.points));
  if (s.pressures) b.plain("pressures", floats_value(*s.pressures));
  b.number("size", s.size);
  b.number("angle", s.angle);
  struct Kind {
    // A local struct's functions cannot use the parameters of the function around it, so the
    // builder is handed in as a member.
    TableBuilder& b;
    void operator()(const Ink& k) const {
      b.string("kind", "ink");
      b.maybe_string("fill", k.fill);
      if (k.tie) b.plain("tie", tie_value(*k.tie));
    }
    void operator()(const Sticker& k) const {
      b.string("kind", "sticker");
      b.string("sticker", k.sticker);
    }
    void operator()(const Words& k) const {
      b.string("kind", "words");
      // Stored even when empty, because read_stroke_kind refuses words without a text; for a note
      // or an area a missing text is fine.
      b.text("text", k.text);
      b.number("font_size", k.font_size);
      b.number("wrap", k.wrap);
    }
    void operator()(const Note& k) const {
      b.string("kind", "note");
      if (k.text) b.text("text", *k.text);
      b.plain("paper", colour_value(k.paper));
      b.number("w", k.w);
      b.number("h", k.h);
      b.flag("titled", k.titled);
      b.number("font_size", k.font_size);
    }
    void operator()(const Area& k) const {
      b.string("kind", "area");
      if (k.text) b.text("text", *k.text);
      b.number("w", k.w);
      b.number("h", k.h);
      b.number("font_size", k.font_size);
    }
  };
  s.visit_kind(Kind{b});
}

// The kind's own fields of a stroke record; none when a required one is missing.
std::optional<decltype(Stroke::kind)> read_stroke_kind(const TableReader& r, std::string_view kind) {
  if (kind == "ink") {
    Ink ink{r.string("fill"), std::nullopt};
    // Only a plain tie counts: a tie of another form reads as no tie, a plain one that is not a
    // tie makes the stroke unreadable.
    if (const YerlValue* plain = r.plain("tie"); plain && !plain->is_null()) {
      // A stored null does not get this far and counts as no tie.
      ink.tie = read_tie(*plain);
      if (!ink.tie) return std::nullopt;
    }
    return ink;
  }
  if (kind == "note") {
    Note note;
    note.text = r.text("text");
    auto paper = r.colour("paper");
    // The paper colour and both sides are required here; text, titled and font_size stay absent
    // when missing or of another form.
    if (!paper || !r.size(note.w, note.h)) return std::nullopt;
    note.paper = *paper;
    note.titled = r.flag("titled");
    note.font_size = r.number("font_size");
    return note;
  }
  if (kind == "area") {
    Area area;
    area.text = r.text("text");
    if (!r.size(area.w, area.h)) return std::nullopt;
    area.font_size = r.number("font_size");
    return area;
  }
  if (kind == "words") {
    auto text = r.text("text");
    if (!text) return std::nullopt;
    return Words{std::move(*text), r.number("font_size"), r.number("wrap")};
  }
  if (kind == "sticker") {
    auto sticker = r.string("sticker");
    if (!sticker) return std::nullopt;
    return Sticker{std::move(*sticker)};
  }
  // An unknown kind reads as none, and read_node then gives up the whole node instead of showing
  // it as some other kind.
  return std::nullopt;
}

}  // namespace

FieldTable node_fields(const CoreNode& node) {
  TableBuilder b;
  b.number("x", node.x);
  b.number("y", node.y);
  if (node.group) b.plain("group", id_value(*node.group));
  if (const Picture* p = node.picture()) {
    b.string("kind", "picture");
    b.number("w", p->w);
    b.number("h", p->h);
    b.maybe_string("file", p->file);
    b.maybe_string("link", p->link);
    b.maybe_string("title", p->title);
    b.maybe_string("words", p->words);
    // The card becomes a nested table, so its entries remain separate fields and same_field can
    // compare them one by one.
    if (p->card) b.table("card", card_table(*p->card));
  } else {
    // There is no check here: a body that is not a picture is taken to be a stroke.
    stroke_fields(b, *node.stroke());
  }
  return b.take();
}

FieldTable pin_fields(const CorePin& pin) {
  TableBuilder b;
  b.plain("thing", id_value(pin.thing));
  b.number("ax", pin.at.x);
  b.number("ay", pin.at.y);
  if (pin.color) b.plain("color", colour_value(*pin.color));
  return b.take();
}

FieldTable thread_fields(const CoreThread& thread) {
  TableBuilder b;
  b.plain("from", id_value(thread.from));
  b.plain("to", id_value(thread.to));
  b.plain("color", colour_value(thread.color));
  if (thread.label) b.text("label", *thread.label);
  b.flag("arrow", thread.arrow);
  return b.take();
}

FieldTable sheet_fields(const CoreSheet& sheet) {
  TableBuilder b;
  b.maybe_string("name", sheet.name);
  b.number("created", sheet.created);
  b.number("modified", sheet.modified);
  b.number("canvas_w", sheet.canvas_w);
  b.number("canvas_h", sheet.canvas_h);
  return b.take();
}

bool same_field(const FieldValue& a, const FieldValue& b) {
  // Besides telling forms apart, this keeps the std::get calls below from throwing, as both sides
  // now hold the same alternative. A plain string and a text with the same words count as
  // different.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<YerlValue>(&a)) return same_value(*x, std::get<YerlValue>(b));
  if (const auto* x = std::get_if<FieldText>(&a)) return *x == std::get<FieldText>(b);
  const PlainTable& x = std::get<PlainTable>(a);
  const PlainTable& y = std::get<PlainTable>(b);
  if (x.size() != y.size()) return false;
  // Both tables are walked in step, which works because they keep their keys in the same order;
  // the equal sizes keep j from running past its end. With keys a, b against a, c the walk stops
  // at the second entry.
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
    if (i->first != j->first || !same_value(i->second, j->second)) return false;
  }
  return true;
}

// The node is returned only once all its required fields have been read, so a caller gets a whole
// node or none. Position and kind are needed by all nodes; the kind then decides which other
// fields are required.
std::optional<CoreNode> read_node(const Uuid& id, const FieldTable& fields) {
  const TableReader r(fields);
  CoreNode node;
  node.id = id;
  auto x = r.number("x");
  auto y = r.number("y");
  if (!x || !y) return std::nullopt;
  node.x = *x;
  node.y = *y;
  node.group = r.id("group");
  auto kind = r.string("kind");
  if (!kind) return std::nullopt;

  if (*kind == "picture") {
    Picture p;
    if (!r.size(p.w, p.h)) return std::nullopt;
    p.file = r.string("file");
    p.link = r.string("link");
    p.title = r.string("title");
    if (p.title) bound_title(*p.title);
    if (const FieldValue* card = r.field("card")) {
      // A card field that is no table is ignored and the picture is kept without a card, but a
      // table that card_from_map refuses makes the whole picture unreadable.
      if (const PlainTable* table = std::get_if<PlainTable>(card)) {
        // The entries are copied, since the table is const and card_from_map is given a map value
        // of its own.
        yerl::YerlMap entries(table->begin(), table->end());
        auto read = card_from_map(yerl::YerlMapValue(std::move(entries)));
        if (!read) return std::nullopt;
        p.card = std::move(*read);
        bound_title(p.card->title);
      }
    }
    p.words = r.string("words");
    node.body = std::move(p);
    return node;
  }

  Stroke s;
  auto points = r.points("points");
  if (!points) return std::nullopt;
  s.points = std::move(*points);
  auto payload = read_stroke_kind(r, *kind);
  if (!payload) return std::nullopt;
  s.kind = std::move(*payload);
  auto tool = r.string("tool");
  auto colour = r.colour("color");
  if (!tool || !colour) return std::nullopt;
  s.tool = std::move(*tool);
  s.colour = *colour;
  // From here on nothing can fail: pressures, size and angle of another form simply read as
  // absent.
  s.pressures = r.floats("pressures");
  s.size = r.number("size");
  s.angle = r.number("angle");
  node.body = std::move(s);
  return node;
}

std::optional<CorePin> read_pin(const Uuid& id, const FieldTable& fields, const std::set<Uuid>& nodes) {
  const TableReader r(fields);
  auto thing = r.id("thing");
  auto ax = r.number("ax");
  auto ay = r.number("ay");
  // A pin is kept only if its thing is among the given nodes. Passing just the ids of nodes that
  // could be read also drops the pins of unreadable ones.
  if (!thing || !ax || !ay || !nodes.contains(*thing)) return std::nullopt;
  // The colour is optional for a pin, so an unreadable one is left out; read_thread requires it.
  return CorePin{id, *thing, Spot{*ax, *ay}, r.colour("color")};
}

std::optional<CoreThread> read_thread(const Uuid& id, const FieldTable& fields, const std::set<Uuid>& pins) {
  const TableReader r(fields);
  auto from = r.id("from");
  auto to = r.id("to");
  auto colour = r.colour("color");
  // Both ends must be among the given pins. If that set holds only pins that read_pin accepted,
  // losing a node takes its pins with it, and then each thread tied to one of those pins.
  if (!from || !to || !colour || !pins.contains(*from) || !pins.contains(*to)) return std::nullopt;
  return CoreThread{id, *from, *to, *colour, r.text("label"), r.flag("arrow")};
}

}  // namespace core::doc
