// The text handler, detached and attached to a document: positions in every unit, styles and
// their expand rules, deltas, and the events local commits produce.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/text_handler.h"

namespace yerl {
namespace text_handler_test {

// ---- a plain model of the text: Unicode scalars, each with its attributes ----

std::string utf8(const std::u32string& s) {
  // Encodes each scalar by hand, so the expected strings do not depend on the engine's own
  // conversion.
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes hold 5 + 6 bits. For é, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, which gives C3
      // A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The inverse of utf8. It expects whole, well-formed UTF-8: the lead byte alone decides how many
// bytes are read, and continuation bytes are masked without a check.
std::u32string utf32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. For 中, E4 B8 AD, n is 3 and the mask 0x0F
    // leaves 4; the loop then makes 0x138 and finally 0x4E2D.
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// The position of scalar `k` of `s` in `unit`.
std::uint64_t units_before(const std::u32string& s, std::uint64_t k, PosType unit) {
  // Encodes the prefix and takes its size. In "a😀b", scalar 2 lies at byte 5 but at UTF-16
  // position 3.
  if (unit == PosType::Bytes) return utf8(s.substr(0, k)).size();
  if (unit == PosType::Utf16) {
    std::uint64_t n = 0;
    // Scalars from 0x10000 up take a surrogate pair in UTF-16, hence two units.
    for (std::uint64_t i = 0; i < k; ++i) n += s[i] >= 0x10000 ? 2 : 1;
    return n;
  }
  // Unicode and Event positions both end here, so the tests count an event position as a scalar
  // position.
  return k;
}

// Attributes sit on each character and not on runs, so two models compare alike however their text
// was split into runs.
struct Char {
  char32_t c;
  StyleAttributes attrs;
};
using Model = std::vector<Char>;

// Runs of equal attributes, readably: "ab{bold=true}c".
std::string describe(const Model& m) {
  std::string out;
  for (std::size_t i = 0; i < m.size(); ++i) {
    out += utf8(std::u32string(1, m[i].c));
    // A run closes at the last character or where the next one's attributes differ. Unstyled runs
    // print no braces, and a comma follows each pair, the last one too.
    if (i + 1 == m.size() || !(m[i + 1].attrs == m[i].attrs)) {
      if (m[i].attrs.empty()) continue;
      out += "{";
      for (const auto& [key, value] : m[i].attrs) out += key + "=" + debug_string(value) + ",";
      out += "}";
    }
  }
  return out;
}

Model model_of(const std::vector<TextDelta>& runs) {
  Model out;
  for (const TextDelta& r : runs) {
    // A run with no attributes and a run with an empty map both become unstyled characters here.
    for (char32_t c : utf32(r.insert)) out.push_back(Char{c, r.attributes.value_or(StyleAttributes())});
  }
  return out;
}

StyleAttributes attrs_of(const TextMeta& meta) {
  StyleAttributes out;
  for (const auto& [key, value] : meta.styles) {
    // A null stands for a missing style, so inserted text must not hold it as a value; otherwise
    // it would differ from the same text read back through get_delta.
    if (!value.is_null()) out.emplace(std::string(key.as_str()), value);
  }
  return out;
}

// Applies a text event as a subscriber would: a null attribute removes the style.
void apply_event(Model& m, const EventTextDelta& delta) {
  // Scalar index into the text as changed so far. Retained and inserted characters move it on;
  // deleted ones do not. With "abcd", a retain of 1 and then an item that inserts "X" and deletes
  // 2: the insert gives "aXbcd" with i at 2, and erasing [2, 4) leaves "aXd".
  std::size_t i = 0;
  for (const auto& item : delta) {
    if (item.is_retain()) {
      for (std::uint64_t k = 0; k < item.len; ++k, ++i) {
        // A fatal assertion leaves just this helper. The calling test goes on with a half-applied
        // model, and its own comparison comes next.
        ASSERT_LT(i, m.size());
        for (const auto& [key, value] : item.attr.styles) {
          if (value.is_null()) {
            m[i].attrs.erase(std::string(key.as_str()));
          } else {
            m[i].attrs.insert_or_assign(std::string(key.as_str()), value);
          }
        }
      }
      continue;
    }
    // An item that is not a retain may insert and delete at once. The insert goes first and steps
    // over its own text, so the delete below takes the characters that followed it.
    for (char32_t c : utf32(item.value.as_str())) m.insert(m.begin() + i++, Char{c, attrs_of(item.attr)});
    ASSERT_LE(i + item.del, m.size());
    m.erase(m.begin() + i, m.begin() + i + item.del);
  }
}

StyleAttributes bold() { return {{"bold", YerlValue::boolean(true)}}; }
StyleAttributes link() { return {{"link", YerlValue::string("u")}}; }

std::string text_of(const TextHandler& h) { return h.to_string().value(); }
std::vector<TextDelta> runs_of(const TextHandler& h) { return h.get_delta().value(); }

// A document with one root text, whose events are kept.
struct DocFixture {
  // Member order matters: the text and the subscription are made from the document, so it comes
  // first and is destroyed last.
  YerlDoc doc;
  TextHandler text = TextHandler::root(doc, "t");
  // Grows with each commit until a test clears it. It is declared before the subscription that
  // writes to it, so it outlives that subscription.
  std::vector<EventTextDelta> events;
  // The callback captures this, so a fixture must stay where it was built. It does not compare
  // containers, so a text nested in a map is recorded as well as the root text.
  Subscription sub = doc.subscribe_root([this](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) {
      if (const EventTextDelta* t = d->diff.as_text()) events.push_back(*t);
    }
  });
  // A fixed peer makes operation ids predictable, and lets two fixtures with the same peer be
  // compared op by op and byte by byte.
  explicit DocFixture(PeerID peer = 7) { EXPECT_TRUE(doc.set_peer_id(peer).ok()); }

  // The ops and hints the open transaction holds for the text.
  std::pair<std::vector<Op>, std::vector<EventHint>> pending() {
    std::pair<std::vector<Op>, std::vector<EventHint>> out;
    auto r = doc.with_txn([&](Transaction& t) -> vova::Result<void, YerlError> {
      // The ops are taken for the whole transaction, whichever container they belong to, while the
      // hints below are looked up for the root text alone. A test that edits other containers gets
      // their ops here too.
      out.first = t.local_ops();
      auto it = t.event_hints().find(text.basic()->idx);
      // A text with no entry yields an empty hint list, not a failure.
      if (it != t.event_hints().end()) out.second = it->second;
      return {};
    });
    EXPECT_TRUE(r.ok());
    return out;
  }
};

// ---- inserts and deletes in every unit ----

struct UnitCase {
  PosType unit;
  bool attached;
};

class TextUnits : public ::testing::TestWithParam<UnitCase> {};

// Random edits at the start, end and middle, with astral characters and styles among them, match
// a plain model; attached, every commit's event carries the model along too.
TEST_P(TextUnits, RandomEditsMatchAPlainModel) {
  const PosType unit = GetParam().unit;
  // Built for the detached cases as well, where the document simply stays unused.
  DocFixture f;
  TextHandler h = GetParam().attached ? f.text : TextHandler::new_detached();
  // Positions are picked as scalar indexes into this string and turned into the tested unit by
  // units_before just before each call.
  std::u32string model;
  Model seen;  // what the events told
  // The characters take 1, 1, 2, 3, 4 and 4 bytes and 1, 1, 1, 1, 2 and 2 UTF-16 units, so a
  // mix-up of units soon lands on a wrong position.
  const std::u32string alphabet = U"ab\u00e9\u4e2d\U0001F600\U0001D11E";
  // A fixed seed repeats the same edits on each run, so the step printed by a failure can be
  // reached again.
  std::mt19937 rng(42);
  for (int step = 0; step < 500; ++step) {
    std::uint64_t n = model.size();
    // Styling needs an attached text, since apply_delta is refused on a detached one. It also
    // needs two characters, or the modulus below would be zero.
    if (h.is_attached() && n > 1 && rng() % 16 == 0) {
      // Styles put anchors among the characters, which positions in every unit pass over.
      std::uint64_t k = rng() % (n - 1);
      const char* key = rng() % 2 ? "bold" : "link";
      YerlValue v = rng() % 4 == 0 ? YerlValue::null() : YerlValue::boolean(true);
      // The range stays inside the text: k is at most n - 2 and the length at most n - k - 1. With
      // n = 5 and k = 1 the length is 1 to 3, so the end is at most 4. Reaching past the end would
      // append a newline that the model does not have.
      ASSERT_TRUE(h.apply_delta({TextDelta::retain(k),
                                 TextDelta::retain(1 + rng() % (n - k - 1), StyleAttributes{{key, v}})})
                      .ok());
    } else if (n == 0 || rng() % 3 != 0) {
      std::u32string ins;
      for (std::uint32_t i = 0, m = 1 + rng() % 3; i < m; ++i) ins += alphabet[rng() % alphabet.size()];
      // Mostly at the end and near the last edit, as typing is; sometimes at the start or anywhere.
      std::uint64_t r = rng() % 8;
      // 0 picks the start, 1 any place including the end, and the other six values the end or up
      // to two characters before it. The min keeps the subtraction from going below zero on short
      // texts.
      std::uint64_t k = r == 0 ? 0 : r == 1 ? rng() % (n + 1) : n - std::min<std::uint64_t>(n, rng() % 3);
      ASSERT_TRUE(h.insert(units_before(model, k, unit), utf8(ins), unit).ok()) << step;
      model.insert(k, ins);
    } else {
      std::uint64_t k = rng() % n;
      // The length is at least 1 and never runs past the last character.
      std::uint64_t len = 1 + rng() % std::min<std::uint64_t>(4, n - k);
      std::uint64_t from = units_before(model, k, unit);
      // The length is the difference of two converted positions, because a count of scalars is not
      // a length in bytes or UTF-16 units.
      ASSERT_TRUE(h.delete_text(from, units_before(model, k + len, unit) - from, unit).ok()) << step;
      model.erase(k, len);
    }
    ASSERT_EQ(text_of(h), utf8(model)) << step;
    ASSERT_EQ(*h.len(unit), units_before(model, model.size(), unit));
    // Commits come at random steps, so one event often has to sum up several edits. The styles are
    // compared with the handler's own runs, since the plain string model does not hold them.
    if (h.is_attached() && rng() % 4 == 0) {
      f.doc.commit();
      for (const EventTextDelta& e : f.events) apply_event(seen, e);
      f.events.clear();
      ASSERT_EQ(describe(seen), describe(model_of(runs_of(h)))) << step;
    }
  }
  EXPECT_EQ(*h.len_unicode(), model.size());
  EXPECT_EQ(*h.len_utf8(), utf8(model).size());
  EXPECT_EQ(*h.len_utf16(), units_before(model, model.size(), PosType::Utf16));
}

// Event positions are tried on an attached text alone; the other three units run both ways.
INSTANTIATE_TEST_SUITE_P(AllUnits, TextUnits,
                         ::testing::Values(UnitCase{PosType::Unicode, false}, UnitCase{PosType::Utf16, false},
                                           UnitCase{PosType::Bytes, false}, UnitCase{PosType::Unicode, true},
                                           UnitCase{PosType::Utf16, true}, UnitCase{PosType::Bytes, true},
                                           UnitCase{PosType::Event, true}));

// Typing, backspacing and deleting forward next to the cursor, with jumps now and then: a replica
// that takes each commit's updates removes the same characters, so every delete named its own.
TEST(TextHandler, TypingAndDeletingAtTheCursorReplicates) {
  YerlDoc doc, replica;
  // The two documents need different peers, as an operation id is made of a peer and a counter.
  ASSERT_TRUE(doc.set_peer_id(1).ok());
  ASSERT_TRUE(replica.set_peer_id(2).ok());
  TextHandler h = TextHandler::root(doc, "t");
  std::string model;
  // Only the letters a to z are typed, so an index into the model's bytes is also a scalar
  // position.
  std::uint64_t cursor = 0;
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    // 0 jumps and then types, 1 to 5 type, 6 to 8 backspace and 9 deletes forward. A 9 at the end
    // of the text backspaces instead, and at cursor 0 a backspace turns into typing.
    const unsigned r = rng() % 10;
    if (r == 0) cursor = rng() % (model.size() + 1);
    if (r == 9 && cursor < model.size()) {
      const std::uint64_t n = 1 + rng() % std::min<std::uint64_t>(3, model.size() - cursor);
      ASSERT_TRUE(h.delete_unicode(cursor, n).ok()) << step;
      model.erase(cursor, n);
    } else if (r < 6 || cursor == 0) {
      const char c = static_cast<char>('a' + rng() % 26);
      ASSERT_TRUE(h.insert_unicode(cursor, std::string(1, c)).ok()) << step;
      model.insert(cursor++, 1, c);
    } else {
      const std::uint64_t n = 1 + rng() % std::min<std::uint64_t>(3, cursor);
      // The cursor moves back first, so the deleted range starts at it: from 5 with n = 2, it
      // removes characters 3 and 4.
      cursor -= n;
      ASSERT_TRUE(h.delete_unicode(cursor, n).ok()) << step;
      model.erase(cursor, n);
    }
    ASSERT_EQ(text_of(h), model) << step;
    // The last step exports whatever the draw says, so the final state is compared too.
    if (rng() % 16 == 0 || step == 2999) {
      doc.commit();
      // Exports what the replica's version lacks. Comparing the replica matters because a delete
      // that named the wrong character could still leave the local text right.
      auto blob = doc.export_with_mode(ExportMode::updates(replica.oplog_vv()));
      ASSERT_TRUE(blob.ok());
      ASSERT_TRUE(replica.import(*blob).ok());
      ASSERT_EQ(text_of(TextHandler::root(replica, "t")), model) << step;
    }
  }
}

// Typing and deleting by scalar position take a shortcut past the general recording, which event
// positions still take: both record the same ops, raise the same events and store the same bytes,
// in a root text and in a text inside a map, whose deletion both refuse alike.
TEST(TextHandler, TypingShortcutRecordsWhatTheGeneralPathRecords) {
  for (bool nested : {false, true}) {
    // Both use the same peer, without which neither the ops nor the exported bytes could be equal.
    DocFixture fast(5), general(5);
    auto text_of_fixture = [&](DocFixture& f) {
      if (!nested) return f.text;
      auto child =
          MapHandler::root(f.doc, "m").insert_container("t", TextHandler::new_detached().to_handler());
      EXPECT_TRUE(child.ok());
      return *TextHandler::from_handler(*child);
    };
    TextHandler a = text_of_fixture(fast), b = text_of_fixture(general);
    // The first three are single ASCII letters. The rest bring a two-byte character, an astral one
    // and a string of two scalars.
    const std::vector<std::string> typed = {"a", "b", "c", "\u00e9", "\U0001F600", "xy"};
    std::u32string model;
    std::uint64_t cursor = 0;
    std::mt19937 rng(11);
    for (int step = 0; step < 1500; ++step) {
      const unsigned r = rng() % 10;
      if (r == 0) cursor = rng() % (model.size() + 1);
      // 7 and 8 delete backwards unless the cursor is at 0, where they delete forward like 9.
      if (r >= 7 && !model.empty()) {
        // Backspaces, forward deletes and now and then a stretch over several typed runs.
        const bool back = r != 9 && cursor > 0;
        // How many characters can go in the chosen direction. The min keeps the unsigned
        // subtraction from wrapping.
        const std::uint64_t room =
            back ? cursor : model.size() - std::min<std::uint64_t>(cursor, model.size());
        // Happens for a forward delete at the end of the text. The step is skipped in both
        // documents, so they stay in line.
        if (room == 0) continue;
        // Mostly one or two characters; about one time in eight the limit is 12, enough to cross
        // several typed runs.
        const std::uint64_t n = 1 + rng() % std::min<std::uint64_t>(rng() % 8 == 0 ? 12 : 2, room);
        if (back) cursor -= n;
        ASSERT_TRUE(a.delete_text(cursor, n, PosType::Unicode).ok()) << step;
        ASSERT_TRUE(b.delete_text(cursor, n, PosType::Event).ok()) << step;
        model.erase(cursor, n);
      } else {
        // Three picks in four are plain letters, the rest come from the last three strings.
        const std::string& s = typed[rng() % 8 < 6 ? rng() % 3 : 3 + rng() % 3];
        ASSERT_TRUE(a.insert(cursor, s, PosType::Unicode).ok()) << step;
        ASSERT_TRUE(b.insert(cursor, s, PosType::Event).ok()) << step;
        model.insert(cursor, utf32(s));
        // The cursor counts scalars: "xy" moves it by 2, the emoji by 1 although it has four
        // bytes.
        cursor += utf32(s).size();
      }
      if (rng() % 32 == 0) {
        // The ops are compared before the commits, while the transactions still hold them.
        ASSERT_TRUE(fast.pending().first == general.pending().first) << step;
        fast.doc.commit();
        // Both documents must commit at the same steps; the events could not be equal if the edits
        // were grouped differently.
        general.doc.commit();
      }
    }
    fast.doc.commit();
    general.doc.commit();
    EXPECT_EQ(text_of(a), utf8(model));
    EXPECT_EQ(text_of(b), utf8(model));
    EXPECT_FALSE(fast.events.empty());
    EXPECT_TRUE(fast.events == general.events);
    // An empty version vector asks for the whole history, so this compares both full encodings.
    for (const ExportMode& mode : {ExportMode::updates(VersionVector()), ExportMode::snapshot()}) {
      auto x = fast.doc.export_with_mode(mode);
      auto y = general.doc.export_with_mode(mode);
      ASSERT_TRUE(x.ok() && y.ok());
      EXPECT_TRUE(*x == *y) << nested;
    }
    if (!nested) continue;
    // Overwriting the map entry deletes the child text, while a and b still refer to it.
    ASSERT_TRUE(MapHandler::root(fast.doc, "m").insert("t", YerlValue::i64(1)).ok());
    ASSERT_TRUE(MapHandler::root(general.doc, "m").insert("t", YerlValue::i64(1)).ok());
    for (auto [h, unit] : {std::pair{a, PosType::Unicode}, std::pair{b, PosType::Event}}) {
      DocFixture& f = unit == PosType::Unicode ? fast : general;
      // The map insert above is not committed yet, so the pending length is compared with its
      // earlier value and not with zero. Equality shows that a refused edit left no op behind.
      const std::uint32_t before = f.doc.get_pending_txn_len();
      EXPECT_TRUE(h.insert(0, "z", unit).error().is<YerlError::ContainerDeleted>());
      EXPECT_TRUE(h.delete_text(0, 1, unit).error().is<YerlError::ContainerDeleted>());
      EXPECT_EQ(f.doc.get_pending_txn_len(), before);
    }
  }
}

TEST(TextHandler, StartEndAndMiddleWithAstralCharacters) {
  DocFixture f;
  TextHandler& h = f.text;
  ASSERT_TRUE(h.insert(0, "\U0001F600", PosType::Utf16).ok());
  ASSERT_TRUE(h.insert(0, "a", PosType::Utf16).ok());
  // UTF-16 position 3 is the end: one unit for "a" and two for the emoji.
  ASSERT_TRUE(h.insert(3, "b", PosType::Utf16).ok());
  ASSERT_TRUE(h.insert(5, "\u00e9", PosType::Bytes).ok());  // after "a😀"
  EXPECT_EQ(text_of(h), "a\U0001F600\u00e9b");
  EXPECT_EQ(*h.len_utf16(), 5u);
  // 1 byte for "a", 4 for the emoji, 2 for é and 1 for "b".
  EXPECT_EQ(*h.len_utf8(), 8u);
  EXPECT_EQ(h.convert_pos(2, PosType::Unicode, PosType::Utf16), 3u);
  // Three scalars take 1 + 4 + 2 = 7 bytes; the next line goes from there to 1 + 2 + 1 = 4 UTF-16
  // units.
  EXPECT_EQ(h.convert_pos(3, PosType::Unicode, PosType::Bytes), 7u);
  EXPECT_EQ(h.convert_pos(7, PosType::Bytes, PosType::Utf16), 4u);
  // A position cannot be converted to entities, even when it is in range.
  EXPECT_EQ(h.convert_pos(3, PosType::Bytes, PosType::Entity), std::nullopt);
  // Converting to the same unit hands the number back with no range check; with a different unit,
  // the same position yields nothing.
  EXPECT_EQ(h.convert_pos(99, PosType::Unicode, PosType::Unicode), 99u);
  EXPECT_EQ(h.convert_pos(99, PosType::Unicode, PosType::Bytes), std::nullopt);
  EXPECT_EQ(f.doc.get_container_value(h.id()).value(), YerlValue::string("a\U0001F600\u00e9b"));

  ASSERT_TRUE(h.delete_text(1, 2, PosType::Utf16).ok());  // the emoji
  EXPECT_EQ(text_of(h), "a\u00e9b");
  ASSERT_TRUE(h.delete_text(0, 1, PosType::Unicode).ok());
  // The text is now "éb", so byte 2 is where "b" starts.
  ASSERT_TRUE(h.delete_text(2, 1, PosType::Bytes).ok());
  EXPECT_EQ(text_of(h), "\u00e9");
}

TEST(TextHandler, PositionErrors) {
  for (bool attached : {false, true}) {
    DocFixture f;
    TextHandler h = attached ? f.text : TextHandler::new_detached();
    ASSERT_TRUE(h.insert_unicode(0, "a").ok());
    // Position 1, the end, would be accepted; 2 is the first that is not.
    auto e = h.insert_unicode(2, "b");
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(e.error().is<YerlError::OutOfBound>());
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().pos, 2u);
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().len, 1u);
    // rfind with start 0 can match only at the front, so this tests the prefix and leaves the rest
    // of the message free.
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().info.rfind("Position: ", 0), 0u);

    ASSERT_TRUE(h.insert_unicode(1, "\u00e9cde").ok());  // "aécde"
    // é fills bytes 1 and 2, so byte 2 splits it, while byte 3 below is the boundary after it.
    auto inside = h.insert(2, "x", PosType::Bytes);
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error(), YerlError(YerlError::UTF8InUnicodeCodePoint{2}));
    ASSERT_TRUE(h.insert(3, "x", PosType::Bytes).ok());
    EXPECT_EQ(text_of(h), "a\u00e9xcde");

    ASSERT_TRUE(h.insert_unicode(0, "\U0001D11E").ok());
    // The new first character takes UTF-16 units 0 and 1, so a delete starting at 1 would cut its
    // pair in half.
    auto half = h.delete_text(1, 1, PosType::Utf16);
    EXPECT_EQ(half.error(), YerlError(YerlError::UTF16InUnicodeCodePoint{1}));
    // An empty delete succeeds even past the end, so a caller need not check the position first.
    EXPECT_TRUE(h.delete_text(100, 0, PosType::Unicode).ok());
    // 1 + UINT64_MAX would wrap to 0 and look like a valid end. The reported position shows that
    // the sum stops at the maximum instead.
    auto over = h.delete_text(1, UINT64_MAX, PosType::Unicode);
    EXPECT_EQ(over.error().get<YerlError::OutOfBound>().pos, UINT64_MAX);
    // The byte 0xFF never occurs in UTF-8, so the insert is refused; the next line checks that no
    // failed edit changed the text.
    EXPECT_FALSE(h.insert_unicode(0, std::string("\xff", 1)).ok());
    EXPECT_EQ(text_of(h), "\U0001D11Ea\u00e9xcde");
  }
}

TEST(TextHandler, DetachedMisuseAndReadOnlyDocument) {
  TextHandler h = TextHandler::new_detached();
  EXPECT_EQ(h.debug_string(), "TextHandler(Unattached)");
  auto e = h.apply_delta({TextDelta::insert_text("x")});
  EXPECT_EQ(e.error().to_string(), "Not implemented: `apply_delta` on a detached text container");
  DocFixture f;
  EXPECT_EQ(f.text.debug_string(), "TextHandler(cid:root-t:Text)");
  // The transaction belongs to a document, but the handler does not: an open transaction does not
  // make a detached text markable. The handler's error comes out through with_txn.
  auto m = f.doc.with_txn(
      [&](Transaction& txn) { return h.mark_with_txn(txn, 0, 1, "bold", YerlValue::boolean(true)); });
  EXPECT_EQ(
      m.error().to_string(),
      "The given method (inner_state) is not allowed when the container is detached. You should insert the "
      "container to the doc first.");
  auto ins =
      f.doc.with_txn([&](Transaction& txn) { return h.insert_with_txn(txn, 0, "x", PosType::Unicode); });
  EXPECT_TRUE(ins.error().is<YerlError::MisuseDetachedContainer>());

  YerlDoc doc;
  // Set by hand before any edit, so that the document takes no edits and an insert finds no
  // transaction to record into.
  doc.inner()->detached = true;
  TextHandler a = TextHandler::root(doc, "t");
  EXPECT_TRUE(a.insert_unicode(0, "x").error().is<YerlError::AutoCommitNotStarted>());
  EXPECT_TRUE(a.insert_unicode(0, "").ok());  // nothing to record, no transaction needed
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  EXPECT_EQ(text_of(a), "");
}

// A detached text, or a document that takes no edits, refuses an edit only after its position has
// been checked; plain typing into a detached text is refused at once.
TEST(TextHandler, PositionChecksComeBeforeTheRefusal) {
  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.insert_unicode(0, "a\u00e9c").ok());  // 3 scalars, 4 bytes
  DocFixture f;
  // Hides the function of the same name inside this test, so here bold is a value and is used
  // without parentheses.
  const StyleAttributes bold{{"bold", YerlValue::boolean(true)}};
  auto in_txn = [&](auto&& edit) { return f.doc.with_txn([&](Transaction& txn) { return edit(txn); }); };
  using Edit = std::function<vova::Result<void, YerlError>(Transaction&)>;
  // One refused edit and its expected error. For OutOfBound, only pos and len of the wanted error
  // count; its text is left empty.
  struct Case {
    const char* what;
    Edit edit;
    YerlError want;
  };
  // With "aéc", byte 5 is past the 4 bytes and byte 2 is inside é. A delete reports its end, so 2
  // + 2 gives position 4 against length 3. Plain typing at 9 is also out of range, yet it gets the
  // refusal, since that path does not look at the position first.
  const std::vector<Case> cases = {
      {"insert past the end in bytes",
       [&](Transaction& t) { return detached.insert_with_txn(t, 5, "x", PosType::Bytes); },
       YerlError::OutOfBound{5, 4, ""}},
      {"insert inside a character",
       [&](Transaction& t) { return detached.insert_with_txn(t, 2, "x", PosType::Bytes); },
       YerlError::UTF8InUnicodeCodePoint{2}},
      {"styled insert past the end",
       [&](Transaction& t) -> vova::Result<void, YerlError> {
         VOVA_TRY_VOID(detached.insert_with_txn_and_attr(t, 4, "x", bold, PosType::Unicode));
         return {};
       },
       YerlError::OutOfBound{4, 3, ""}},
      {"plain typing past the end",
       [&](Transaction& t) { return detached.insert_with_txn(t, 9, "x", PosType::Unicode); },
       YerlError::MisuseDetachedContainer{"inner_state"}},
      {"insert in range", [&](Transaction& t) { return detached.insert_with_txn(t, 3, "x", PosType::Bytes); },
       YerlError::MisuseDetachedContainer{"inner_state"}},
      {"delete past the end",
       [&](Transaction& t) { return detached.delete_with_txn(t, 2, 2, PosType::Unicode); },
       YerlError::OutOfBound{4, 3, ""}},
      {"delete ending inside a character",
       [&](Transaction& t) { return detached.delete_with_txn(t, 0, 2, PosType::Bytes); },
       YerlError::UTF8InUnicodeCodePoint{2}},
      {"delete in range", [&](Transaction& t) { return detached.delete_with_txn(t, 0, 1, PosType::Unicode); },
       YerlError::MisuseDetachedContainer{"inner_state"}},
  };
  for (const Case& c : cases) {
    auto got = in_txn(c.edit);
    ASSERT_FALSE(got.ok()) << c.what;
    // The message text of a range error is not pinned down, so its two numbers are compared one by
    // one; other errors must be equal as a whole.
    if (c.want.is<YerlError::OutOfBound>()) {
      ASSERT_TRUE(got.error().is<YerlError::OutOfBound>()) << c.what << ": " << got.error().to_string();
      EXPECT_EQ(got.error().get<YerlError::OutOfBound>().pos, c.want.get<YerlError::OutOfBound>().pos)
          << c.what;
      EXPECT_EQ(got.error().get<YerlError::OutOfBound>().len, c.want.get<YerlError::OutOfBound>().len)
          << c.what;
    } else {
      EXPECT_EQ(got.error(), c.want) << c.what << ": " << got.error().to_string();
    }
  }
  // The cases share one text, so this checks that none of them changed it.
  EXPECT_EQ(text_of(detached), "a\u00e9c");

  // A document showing an old version without detached editing: the range first, then the refusal.
  YerlDoc doc;
  TextHandler text = TextHandler::root(doc, "t");
  // Must be typed and committed before the flag is set below, as the document takes no edits
  // afterwards.
  ASSERT_TRUE(text.insert_unicode(0, "ab").ok());
  doc.commit();
  doc.inner()->detached = true;
  { auto stopped = doc.commit_then_stop(); }
  // The end is 1 + 5 = 6 against a length of 2. The delete after it is in range and so gets as far
  // as the refusal.
  auto over = text.delete_unicode(1, 5);
  ASSERT_TRUE(over.error().is<YerlError::OutOfBound>()) << over.error().to_string();
  EXPECT_EQ(over.error().get<YerlError::OutOfBound>().pos, 6u);
  EXPECT_EQ(over.error().get<YerlError::OutOfBound>().len, 2u);
  EXPECT_TRUE(text.delete_unicode(0, 1).error().is<YerlError::AutoCommitNotStarted>());
  EXPECT_EQ(text_of(text), "ab");
}

// ---- the document: auto-commit, ops, hints and events ----

TEST(TextHandler, EditsGoThroughTheAutoCommitTransaction) {
  DocFixture f(3);
  ASSERT_TRUE(f.text.insert_unicode(0, "ab").ok());
  ASSERT_TRUE(f.text.insert_unicode(2, "c").ok());
  // Counts characters, not calls or ops: two calls and one merged op still give 3.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 3u);
  auto [ops, hints] = f.pending();
  ASSERT_EQ(ops.size(), 1u);  // consecutive typing is one op
  ASSERT_EQ(hints.size(), 1u);
  // The hints merge just as the ops do: "ab" and "c" become one note of length 3.
  EXPECT_EQ(std::get<hint::InsertText>(hints[0]).unicode_len, 3u);
  f.doc.commit();
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(
      f.events[0].items(),
      (EventTextDelta::from_items({EventTextDelta::Item::insert(StringSlice(std::string("abc")))})).items());
  // The version holds the next free counter: the three characters took 0, 1 and 2.
  EXPECT_EQ(f.doc.oplog_vv().get(3), 3);

  // A delete across a character typed by another peer gives one op per run and one event.
  ASSERT_TRUE(f.doc.set_peer_id(4).ok());
  // Typed under peer 4, so "X" splits peer 3's run "abc" into "a" and "bc".
  ASSERT_TRUE(f.text.insert_unicode(1, "X").ok());  // "aXbc"
  f.doc.commit();
  f.events.clear();
  ASSERT_TRUE(f.text.delete_unicode(0, 3).ok());
  // "a", "X" and "b" are three ranges of ids: peer 3 counter 0, peer 4 counter 0, peer 3 counter
  // 1.
  EXPECT_EQ(f.pending().first.size(), 3u);
  f.doc.commit();
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].items(), EventTextDelta::from_items({EventTextDelta::Item::remove(3)}).items());
  EXPECT_EQ(text_of(f.text), "c");
}

TEST(TextHandler, ApplyDeltaRecordsInsertAndMark) {
  DocFixture f;
  TextHandler& h = f.text;
  ASSERT_TRUE(h.apply_delta({TextDelta::insert_text("hi", bold())}).ok());
  auto [ops, hints] = f.pending();
  // One op for the text, then one for each end of the style. The text is inserted first so that
  // the mark has characters to cover.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_TRUE(ops[0].content.list().is<TextInsert>());
  const StyleStart& start = ops[1].content.list().get<StyleStart>();
  EXPECT_EQ(start.info, 0x84);
  EXPECT_EQ(start.start, 0u);
  EXPECT_EQ(start.end, 2u);
  EXPECT_TRUE(ops[2].content.list().is<StyleEnd>());
  const auto& mark = std::get<hint::Mark>(hints[1]);
  EXPECT_EQ(mark.key, InternalString("bold"));
  EXPECT_EQ(mark.end, 2u);
  EXPECT_EQ(runs_of(h), (std::vector<TextDelta>{TextDelta::insert_text("hi", bold())}));
  // Entities count the style anchors too: two characters, a start and an end.
  EXPECT_EQ(*h.len(PosType::Entity), 4u);
  f.doc.commit();
  // Kept for the whole test, so the later commit's event is applied on top of this one's result.
  Model seen;
  for (const EventTextDelta& e : f.events) apply_event(seen, e);
  f.events.clear();
  EXPECT_EQ(describe(seen), describe(model_of(runs_of(h))));

  // Marking again with the same value records nothing; unmarking what is not there neither.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2, bold()), TextDelta::retain(0)}).ok());
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2, StyleAttributes{{"italic", YerlValue::null()}})}).ok());
  // The commit above emptied the transaction, so zero means that neither delta recorded an op.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);

  // Plain text inserted inside bold with an empty attribute map is unmarked.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(1), TextDelta::insert_text("-", StyleAttributes{})}).ok());
  auto [ops2, hints2] = f.pending();
  ASSERT_EQ(ops2.size(), 3u);
  const StyleStart& unmark = ops2[1].content.list().get<StyleStart>();
  EXPECT_TRUE(unmark.value.is_null());
  EXPECT_EQ(unmark.info, 0x84);
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("h", bold()), TextDelta::insert_text("-"),
                                    TextDelta::insert_text("i", bold())}));
  // The inserted text's event note carries the styles it inherited.
  EXPECT_EQ(std::get<hint::InsertText>(hints2[0]).styles.styles.count("bold"), 1u);
  EXPECT_EQ(std::get<hint::InsertText>(hints2[0]).pos, 1u);
  f.doc.commit();
  for (const EventTextDelta& e : f.events) apply_event(seen, e);
  EXPECT_EQ(describe(seen), describe(model_of(runs_of(h))));
}

TEST(TextHandler, MarkErrorsAndConfiguration) {
  DocFixture f;
  TextHandler& h = f.text;
  ASSERT_TRUE(h.insert_unicode(0, "abc").ok());
  // A styled retain of length 0 is an error, while the plain retain(0) in the test above is
  // accepted.
  auto empty = h.apply_delta({TextDelta::retain(0, StyleAttributes{{"bold", YerlValue::boolean(true)}})});
  EXPECT_EQ(empty.error().to_string(), "Invalid argument (Start must be less than end)");
  // The default configuration has no rule for this key, and without one a mark is refused.
  auto missing = h.apply_delta({TextDelta::retain(2, StyleAttributes{{"shadow", YerlValue::boolean(true)}})});
  EXPECT_TRUE(missing.error().is<YerlError::StyleConfigMissing>());
  ASSERT_TRUE(
      h.apply_delta({TextDelta::retain(2, StyleAttributes{{"comment:7", YerlValue::string("c")}})}).ok());
  auto ops = f.pending().first;
  EXPECT_TRUE(ops.back().content.list().is<StyleEnd>());
  // Indexed from the back, because the op that typed "abc" is still at the front of the same
  // transaction.
  EXPECT_EQ(ops[ops.size() - 2].content.list().get<StyleStart>().info, 0x80);
  // A container cannot be the value of a style.
  auto cid = YerlValue::container(ContainerID::new_root("x", ContainerType::Map));
  EXPECT_TRUE(
      h.apply_delta({TextDelta::retain(2, StyleAttributes{{"bold", cid}})}).error().is<YerlError::ArgErr>());
  // As with deletes, 2 + UINT64_MAX is held at the maximum and reported as out of range.
  auto overflow = h.apply_delta({TextDelta::retain(2), TextDelta::retain(UINT64_MAX)});
  EXPECT_EQ(overflow.error().get<YerlError::OutOfBound>().pos, UINT64_MAX);
  auto past = f.doc.with_txn(
      [&](Transaction& txn) { return h.mark_with_txn(txn, 1, 4, "bold", YerlValue::boolean(true)); });
  // The end is what gets reported: 4, against a text of length 3.
  EXPECT_EQ(past.error().get<YerlError::OutOfBound>().pos, 4u);

  // A configured default covers every key.
  StyleConfigMap config = StyleConfigMap::default_rich_text_config();
  config.set_default(ExpandType::Both);
  // Takes effect for a handler that already exists; the "shadow" mark refused above is now
  // accepted.
  f.doc.config().text_style->set(config);
  ASSERT_TRUE(
      h.apply_delta({TextDelta::retain(2, StyleAttributes{{"shadow", YerlValue::boolean(true)}})}).ok());
  // pending returns copies, so the list has to be read again after the new mark.
  ops = f.pending().first;
  EXPECT_EQ(ops[ops.size() - 2].content.list().get<StyleStart>().info, 0x86);
}

// One key, one place to type and whether the typed character should carry the style.
struct TypingCase {
  const char* key;
  std::uint64_t at;  // where to type into "ab" styled over "b"
  bool styled;
};

TEST(TextHandler, TypingAtStyleEdgesFollowsExpandRules) {
  // The style covers "b", the range [1, 2), so typing at 1 tests its front edge and typing at 2
  // its back edge.
  const TypingCase cases[] = {
      {"bold", 2, true},   // expands after
      {"bold", 1, false},  // not before
      {"link", 2, false},   {"link", 1, false}, {"before", 1, true},
      {"before", 2, false}, {"both", 1, true},  {"both", 2, true},
  };
  for (const TypingCase& c : cases) {
    DocFixture f;
    StyleConfigMap config = StyleConfigMap::default_rich_text_config();
    config.insert("before", ExpandType::Before);
    config.insert("both", ExpandType::Both);
    // Must come before the mark, which looks up the rule of its key; "before" and "both" are known
    // only through this configuration.
    f.doc.config().text_style->set(config);
    TextHandler& h = f.text;
    ASSERT_TRUE(h.insert_unicode(0, "ab").ok());
    ASSERT_TRUE(h.apply_delta({TextDelta::retain(1),
                               TextDelta::retain(1, StyleAttributes{{c.key, YerlValue::boolean(true)}})})
                    .ok());
    // Closes the transaction here, so the event checked below holds the typed character and not
    // the mark.
    f.doc.commit();
    ASSERT_TRUE(h.insert_unicode(c.at, "x").ok());
    bool x_styled = false;
    for (const TextDelta& r : runs_of(h)) {
      if (r.insert.find('x') != std::string::npos) x_styled = r.attributes.has_value();
    }
    EXPECT_EQ(x_styled, c.styled) << c.key << " at " << c.at;
    EXPECT_EQ(text_of(h), c.at == 1 ? "axb" : "abx");
    // The event of the typed character says what it carries.
    f.events.clear();
    f.doc.commit();
    ASSERT_EQ(f.events.size(), 1u);
    auto items = f.events[0].items();
    // The insert is the last item in either place, after a retain over the text before it.
    EXPECT_EQ(!items.back().attr.empty(), c.styled) << c.key << " at " << c.at;
  }
}

TEST(TextHandler, UnmarkedStartAndRemovalStopTyping) {
  DocFixture f;
  StyleConfigMap config = StyleConfigMap::default_rich_text_config();
  config.insert("both", ExpandType::Both);
  f.doc.config().text_style->set(config);
  TextHandler& h = f.text;
  ASSERT_TRUE(h.insert_unicode(0, "abcd").ok());
  ASSERT_TRUE(
      h.apply_delta({TextDelta::retain(4, StyleAttributes{{"both", YerlValue::boolean(true)}})}).ok());
  // An unmark of a key that expands both ways expands nowhere: text typed at its edges keeps the style.
  ASSERT_TRUE(h.apply_delta(
                   {TextDelta::retain(1), TextDelta::retain(2, StyleAttributes{{"both", YerlValue::null()}})})
                  .ok());
  // The unmark covers "bc". "x" goes in at its front edge; the text is then "axbcd", so position 4
  // is its back edge, between "c" and "d".
  ASSERT_TRUE(h.insert_unicode(1, "x").ok());
  ASSERT_TRUE(h.insert_unicode(4, "y").ok());  // "axbcyd"
  StyleAttributes both{{"both", YerlValue::boolean(true)}};
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("ax", both), TextDelta::insert_text("bc"),
                                    TextDelta::insert_text("yd", both)}));
  // A style that expands before takes in text typed at the very start; one that does not, not.
  ASSERT_TRUE(h.insert_unicode(0, "s").ok());
  EXPECT_EQ(runs_of(h).front(), TextDelta::insert_text("sax", both));
  // Bold now covers just "s" and starts at the same place as "both". The next character typed at 0
  // tells the two rules apart: it takes "both" but not bold.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(1, bold())}).ok());
  ASSERT_TRUE(h.insert_unicode(0, "t").ok());
  EXPECT_EQ(runs_of(h).front(), TextDelta::insert_text("t", both));
}

TEST(TextHandler, StylingPastTheEndAddsANewline) {
  DocFixture f;
  TextHandler& h = f.text;
  ASSERT_TRUE(h.insert_unicode(0, "abc").ok());
  // The retain of 3 uses up the text, so the styled retain has no character to cover and gets a
  // newline to carry the bold. The trailing plain retains of 0 change nothing.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(3), TextDelta::retain(1, bold()), TextDelta::retain(0),
                             TextDelta::retain(0)})
                  .ok());
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("abc"), TextDelta::insert_text("\n", bold())}));
  // Two marks that both start at the end share one newline.
  DocFixture g;
  ASSERT_TRUE(g.text.insert_unicode(0, "abc").ok());
  ASSERT_TRUE(g.text
                  .apply_delta({TextDelta::retain(3),
                                TextDelta::retain(1, StyleAttributes{{"bold", YerlValue::boolean(true)},
                                                                     {"italic", YerlValue::boolean(true)}})})
                  .ok());
  EXPECT_EQ(text_of(g.text), "abc\n");
  // The single newline carries both styles; a second one would have shown in the text above.
  EXPECT_EQ(runs_of(g.text).back().attributes->size(), 2u);
}

TEST(TextHandler, DeleteAcrossAnAnchorRecordsOneOpPerRange) {
  DocFixture f;
  TextHandler& h = f.text;
  ASSERT_TRUE(h.insert_unicode(0, "abcd").ok());
  // The entities are now a 0, b 1, link start 2, c 3, d 4 and link end 5. The delete positions
  // below are counted this way.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2), TextDelta::retain(2, link())}).ok());
  f.doc.commit();
  f.events.clear();
  ASSERT_TRUE(h.delete_unicode(1, 2).ok());  // "b" and "c", across the link's start
  auto [ops, hints] = f.pending();
  ASSERT_EQ(ops.size(), 2u);
  // The later range is recorded first, so removing it does not shift the position of the earlier
  // one.
  EXPECT_EQ(ops[0].content.list().get<ListDelete>().span.span, (DeleteSpan{3, 1}));  // "c", after the anchor
  EXPECT_EQ(ops[1].content.list().get<ListDelete>().span.span, (DeleteSpan{1, 1}));
  // The two notes, last range first, join into one leftward run of event positions.
  ASSERT_EQ(hints.size(), 1u);
  // Event positions skip the anchor, so "c" is 2 and "b" is 1. The negative length runs left from
  // 2 over both.
  EXPECT_EQ(std::get<hint::DeleteText>(hints[0]).span, (DeleteSpan{2, -2}));
  EXPECT_EQ(text_of(h), "ad");
  EXPECT_EQ(*h.len(PosType::Entity), 4u);  // both anchors stay
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("a"), TextDelta::insert_text("d", link())}));
  f.doc.commit();
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].items(),
            (EventTextDelta::from_items({EventTextDelta::Item::retain(1), EventTextDelta::Item::remove(2)}))
                .items());
}

TEST(TextHandler, AttachingCopiesRunsAndStyles) {
  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.insert_unicode(0, "plain bold").ok());
  DocFixture f;
  ASSERT_TRUE(f.text.insert_unicode(0, "ab").ok());
  ASSERT_TRUE(f.text.apply_delta({TextDelta::retain(1), TextDelta::retain(1, bold())}).ok());

  MapHandler map = MapHandler::root(f.doc, "m");
  // The content goes into a new attached text, which is the handler returned; the one passed in
  // stays usable.
  auto child = map.insert_container("d", detached.to_handler());
  ASSERT_TRUE(child.ok());
  // An attached text can be passed too. It is copied with its styles under an id of its own and is
  // not moved.
  auto copy = map.insert_container("c", f.text.to_handler());
  ASSERT_TRUE(copy.ok());
  std::optional<TextHandler> attached = TextHandler::from_handler(*child);
  ASSERT_TRUE(attached && attached->is_attached());
  EXPECT_EQ(text_of(*attached), "plain bold");
  // The detached handler keeps a link to its attached counterpart, so the new container can be
  // found from the old handle.
  EXPECT_EQ(detached.to_handler().detached()->attached()->id, attached->id());
  std::optional<TextHandler> copied = TextHandler::from_handler(*copy);
  EXPECT_EQ(runs_of(*copied), runs_of(f.text));
  EXPECT_NE(copied->id(), f.text.id());
  EXPECT_EQ(map.get_value().value().as_map()->entries().size(), 2u);
}

TEST(TextHandler, CursorsNameCharacters) {
  DocFixture f(9);
  TextHandler& h = f.text;
  // The star unwraps the result and leaves an optional cursor, which the next line tests.
  auto empty = *h.get_cursor(0, TextCursor::Side::Middle);
  ASSERT_TRUE(empty);
  // An empty text has no character to point at, so the cursor has no id and the requested Middle
  // becomes Left.
  EXPECT_EQ(empty->side, TextCursor::Side::Left);
  EXPECT_FALSE(empty->id);
  ASSERT_TRUE(h.insert_unicode(0, "xyz").ok());
  auto mid = *h.get_cursor(1, TextCursor::Side::Left);
  // Position 1 is "y", the second character typed by peer 9, so its counter is 1.
  EXPECT_EQ(mid->id, ID(9, 1));
  auto end = *h.get_cursor(3, TextCursor::Side::Left);
  // No character stands at position 3, so the side turns to Right although Left was asked for, and
  // the position is kept as given.
  EXPECT_EQ(end->side, TextCursor::Side::Right);
  EXPECT_EQ(end->origin_pos, 3u);
  // On a detached text the call succeeds but holds no cursor, as there are no ids to name.
  EXPECT_FALSE(*TextHandler::new_detached().get_cursor(0, TextCursor::Side::Left));
}

}  // namespace text_handler_test
}  // namespace yerl
