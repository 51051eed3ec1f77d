#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/handler/text_handler.h"
#include "engine/text/local_ops.h"

namespace yerl {
namespace {

// ---- a plain model of the text: Unicode scalars ----

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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

// The position of scalar `k` of `s` in `unit`.
std::uint64_t units_before(const std::u32string& s, std::uint64_t k, PosType unit) {
  if (unit == PosType::Bytes) return utf8(s.substr(0, k)).size();
  if (unit == PosType::Utf16) {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < k; ++i) n += s[i] >= 0x10000 ? 2 : 1;
    return n;
  }
  return k;
}

std::vector<TextDelta> runs_of(const TextHandler& h) { return h.get_delta(); }

StyleAttributes bold() { return {{"bold", YerlValue::boolean(true)}}; }
StyleAttributes link() { return {{"link", YerlValue::string("u")}}; }

// ---- inserts and deletes in every unit ----

struct UnitCase {
  PosType unit;
  bool attached;
};

class TextUnits : public ::testing::TestWithParam<UnitCase> {
 protected:
  TextHandler make() {
    if (!GetParam().attached) return TextHandler::new_detached();
    doc_ = LocalTextDoc::make(7);
    return doc_->handler();
  }
  std::shared_ptr<LocalTextDoc> doc_;
};

TEST_P(TextUnits, RandomEditsMatchAPlainModel) {
  const PosType unit = GetParam().unit;
  TextHandler h = make();
  std::u32string model;
  const std::u32string alphabet = U"ab\u00e9\u4e2d\U0001F600\U0001D11E";
  std::mt19937 rng(42);
  for (int step = 0; step < 600; ++step) {
    std::uint64_t n = model.size();
    if (doc_ && n > 1 && rng() % 16 == 0) {
      // Styles put anchors among the characters, which positions in every unit pass over.
      std::uint64_t k = rng() % (n - 1);
      const char* key = rng() % 2 ? "bold" : "link";
      YerlValue v = rng() % 4 == 0 ? YerlValue::null() : YerlValue::boolean(true);
      ASSERT_TRUE(h.apply_delta({TextDelta::retain(k),
                                 TextDelta::retain(1 + rng() % (n - k - 1), StyleAttributes{{key, v}})})
                      .ok());
    } else if (n == 0 || rng() % 3 != 0) {
      std::u32string ins;
      for (std::uint32_t i = 0, m = 1 + rng() % 3; i < m; ++i) ins += alphabet[rng() % alphabet.size()];
      // Mostly at the end and near the last edit, as typing is; sometimes anywhere.
      std::uint64_t k = rng() % 4 == 0 ? rng() % (n + 1) : n - std::min<std::uint64_t>(n, rng() % 3);
      ASSERT_TRUE(h.insert(units_before(model, k, unit), utf8(ins), unit).ok()) << step;
      model.insert(k, ins);
    } else {
      std::uint64_t k = rng() % n;
      std::uint64_t len = 1 + rng() % std::min<std::uint64_t>(4, n - k);
      std::uint64_t from = units_before(model, k, unit);
      ASSERT_TRUE(h.delete_text(from, units_before(model, k + len, unit) - from, unit).ok()) << step;
      model.erase(k, len);
    }
    ASSERT_EQ(h.to_string(), utf8(model)) << step;
    ASSERT_EQ(h.len(unit), units_before(model, model.size(), unit));
  }
  EXPECT_EQ(h.len_unicode(), model.size());
  EXPECT_EQ(h.len_utf8(), utf8(model).size());
}

INSTANTIATE_TEST_SUITE_P(AllUnits, TextUnits,
                         ::testing::Values(UnitCase{PosType::Unicode, false}, UnitCase{PosType::Utf16, false},
                                           UnitCase{PosType::Bytes, false}, UnitCase{PosType::Unicode, true},
                                           UnitCase{PosType::Utf16, true}, UnitCase{PosType::Bytes, true},
                                           UnitCase{PosType::Event, true}));

TEST(TextHandler, StartEndAndMiddleWithAstralCharacters) {
  auto doc = LocalTextDoc::make(1);
  TextHandler h = doc->handler();
  ASSERT_TRUE(h.insert(0, "\U0001F600", PosType::Utf16).ok());
  ASSERT_TRUE(h.insert(0, "a", PosType::Utf16).ok());
  ASSERT_TRUE(h.insert(3, "b", PosType::Utf16).ok());
  ASSERT_TRUE(h.insert(5, "\u00e9", PosType::Bytes).ok());  // after "a😀"
  EXPECT_EQ(h.to_string(), "a\U0001F600\u00e9b");
  EXPECT_EQ(h.len_utf16(), 5u);
  EXPECT_EQ(h.len_utf8(), 8u);
  EXPECT_EQ(h.convert_pos(2, PosType::Unicode, PosType::Utf16), 3u);
  EXPECT_EQ(h.convert_pos(3, PosType::Unicode, PosType::Bytes), 7u);
  EXPECT_EQ(h.convert_pos(7, PosType::Bytes, PosType::Utf16), 4u);
  EXPECT_EQ(h.convert_pos(3, PosType::Bytes, PosType::Entity), std::nullopt);
  EXPECT_EQ(h.convert_pos(99, PosType::Unicode, PosType::Unicode), 99u);
  EXPECT_EQ(h.convert_pos(99, PosType::Unicode, PosType::Bytes), std::nullopt);

  ASSERT_TRUE(h.delete_text(1, 2, PosType::Utf16).ok());  // the emoji
  EXPECT_EQ(h.to_string(), "a\u00e9b");
  ASSERT_TRUE(h.delete_text(0, 1, PosType::Unicode).ok());
  ASSERT_TRUE(h.delete_text(2, 1, PosType::Bytes).ok());
  EXPECT_EQ(h.to_string(), "\u00e9");
}

TEST(TextHandler, PositionErrors) {
  for (bool attached : {false, true}) {
    auto doc = LocalTextDoc::make(1);
    TextHandler h = attached ? doc->handler() : TextHandler::new_detached();
    ASSERT_TRUE(h.insert_unicode(0, "a").ok());
    auto e = h.insert_unicode(2, "b");
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(e.error().is<YerlError::OutOfBound>());
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().pos, 2u);
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().len, 1u);
    EXPECT_EQ(e.error().get<YerlError::OutOfBound>().info.rfind("Position: ", 0), 0u);

    ASSERT_TRUE(h.insert_unicode(1, "\u00e9cde").ok());  // "aécde"
    auto inside = h.insert(2, "x", PosType::Bytes);
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error(), YerlError(YerlError::UTF8InUnicodeCodePoint{2}));
    ASSERT_TRUE(h.insert(3, "x", PosType::Bytes).ok());
    EXPECT_EQ(h.to_string(), "a\u00e9xcde");

    ASSERT_TRUE(h.insert_unicode(0, "\U0001D11E").ok());
    auto half = h.delete_text(1, 1, PosType::Utf16);
    EXPECT_EQ(half.error(), YerlError(YerlError::UTF16InUnicodeCodePoint{1}));
    EXPECT_TRUE(h.delete_text(100, 0, PosType::Unicode).ok());
    auto over = h.delete_text(1, UINT64_MAX, PosType::Unicode);
    EXPECT_EQ(over.error().get<YerlError::OutOfBound>().pos, UINT64_MAX);
    EXPECT_FALSE(h.insert_unicode(0, std::string("\xff", 1)).ok());
  }
}

TEST(TextHandler, DetachedMisuseAndReadOnlyDocument) {
  TextHandler h = TextHandler::new_detached();
  auto e = h.apply_delta({TextDelta::insert_text("x")});
  EXPECT_EQ(e.error().to_string(), "Not implemented: `apply_delta` on a detached text container");
  struct NoTxn : TextTxn {
    vova::Result<void, YerlError> apply_local_op(ContainerIdx, const RawTextOp&, TextEventHint) override {
      return vova::err(YerlError::Unknown{"unexpected"});
    }
  } txn;
  auto m = h.mark_with_txn(txn, 0, 1, "bold", YerlValue::boolean(true));
  EXPECT_EQ(
      m.error().to_string(),
      "The given method (inner_state) is not allowed when the container is detached. You should insert the "
      "container to the doc first.");
  EXPECT_TRUE(h.delete_with_txn(txn, 0, 0, PosType::Unicode).ok());
  auto doc = LocalTextDoc::make(1);
  doc->set_read_only(true);
  TextHandler a = doc->handler();
  EXPECT_TRUE(a.insert_unicode(0, "x").error().is<YerlError::AutoCommitNotStarted>());
  EXPECT_TRUE(a.insert_unicode(0, "").ok());  // nothing to record, no transaction needed
  EXPECT_EQ(a.to_string(), "");
}

// ---- styles ----

struct TypingCase {
  const char* key;
  std::uint64_t at;  // where to type into "ab" styled over "b"
  bool styled;
};

TEST(TextHandler, TypingAtStyleEdgesFollowsExpandRules) {
  const TypingCase cases[] = {
      {"bold", 2, true},   // expands after
      {"bold", 1, false},  // not before
      {"link", 2, false},   {"link", 1, false}, {"before", 1, true},
      {"before", 2, false}, {"both", 1, true},  {"both", 2, true},
  };
  for (const TypingCase& c : cases) {
    StyleConfigMap config = StyleConfigMap::default_rich_text_config();
    config.insert("before", ExpandType::Before);
    config.insert("both", ExpandType::Both);
    auto doc = LocalTextDoc::make(1, config);
    TextHandler h = doc->handler();
    ASSERT_TRUE(h.insert_unicode(0, "ab").ok());
    ASSERT_TRUE(h.apply_delta({TextDelta::retain(1),
                               TextDelta::retain(1, StyleAttributes{{c.key, YerlValue::boolean(true)}})})
                    .ok());
    ASSERT_TRUE(h.insert_unicode(c.at, "x").ok());
    std::vector<TextDelta> runs = runs_of(h);
    bool x_styled = false;
    for (const TextDelta& r : runs) {
      if (r.insert.find('x') != std::string::npos) x_styled = r.attributes.has_value();
    }
    EXPECT_EQ(x_styled, c.styled) << c.key << " at " << c.at;
    EXPECT_EQ(h.to_string(), c.at == 1 ? "axb" : "abx");
  }
}

TEST(TextHandler, ApplyDeltaRecordsInsertAndMark) {
  auto doc = LocalTextDoc::make(1);
  TextHandler h = doc->handler();
  ASSERT_TRUE(h.apply_delta({TextDelta::insert_text("hi", bold())}).ok());
  ASSERT_EQ(doc->ops().size(), 3u);
  EXPECT_TRUE(doc->ops()[0].op.content.list().is<TextInsert>());
  const StyleStart& start = doc->ops()[1].op.content.list().get<StyleStart>();
  EXPECT_EQ(start.info, 0x84);
  EXPECT_EQ(start.start, 0u);
  EXPECT_EQ(start.end, 2u);
  EXPECT_TRUE(doc->ops()[2].op.content.list().is<StyleEnd>());
  EXPECT_EQ(std::get<MarkHint>(doc->ops()[1].hint), (MarkHint{0, 2, "bold", YerlValue::boolean(true)}));
  EXPECT_EQ(runs_of(h), (std::vector<TextDelta>{TextDelta::insert_text("hi", bold())}));
  EXPECT_EQ(h.len(PosType::Entity), 4u);

  // Marking again with the same value records nothing; unmarking what is not there neither.
  doc->clear_ops();
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2, bold()), TextDelta::retain(0)}).ok());
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2, StyleAttributes{{"italic", YerlValue::null()}})}).ok());
  EXPECT_TRUE(doc->ops().empty());

  // Plain text inserted inside bold with an empty attribute map is unmarked.
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(1), TextDelta::insert_text("-", StyleAttributes{})}).ok());
  ASSERT_EQ(doc->ops().size(), 3u);
  const StyleStart& unmark = doc->ops()[1].op.content.list().get<StyleStart>();
  EXPECT_TRUE(unmark.value.is_null());
  EXPECT_EQ(unmark.info, 0x84);
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("h", bold()), TextDelta::insert_text("-"),
                                    TextDelta::insert_text("i", bold())}));
  // The inserted text's event note carries the styles it inherited.
  EXPECT_EQ(std::get<InsertTextHint>(doc->ops()[0].hint).styles.items.count("bold"), 1u);
  EXPECT_EQ(std::get<InsertTextHint>(doc->ops()[0].hint).pos, 1u);
}

TEST(TextHandler, MarkErrorsAndConfiguration) {
  auto doc = LocalTextDoc::make(1);
  TextHandler h = doc->handler();
  ASSERT_TRUE(h.insert_unicode(0, "abc").ok());
  auto empty = h.apply_delta({TextDelta::retain(0, StyleAttributes{{"bold", YerlValue::boolean(true)}})});
  EXPECT_EQ(empty.error().to_string(), "Invalid argument (Start must be less than end)");
  auto missing = h.apply_delta({TextDelta::retain(2, StyleAttributes{{"shadow", YerlValue::boolean(true)}})});
  EXPECT_TRUE(missing.error().is<YerlError::StyleConfigMissing>());
  ASSERT_TRUE(
      h.apply_delta({TextDelta::retain(2, StyleAttributes{{"comment:7", YerlValue::string("c")}})}).ok());
  EXPECT_EQ(doc->ops().back().op.content.list().is<StyleEnd>(), true);
  EXPECT_EQ(doc->ops()[doc->ops().size() - 2].op.content.list().get<StyleStart>().info, 0x80);
  auto cid = YerlValue::container(ContainerID::new_root("x", ContainerType::Map));
  EXPECT_TRUE(
      h.apply_delta({TextDelta::retain(2, StyleAttributes{{"bold", cid}})}).error().is<YerlError::ArgErr>());
  auto overflow = h.apply_delta({TextDelta::retain(2), TextDelta::retain(UINT64_MAX)});
  EXPECT_EQ(overflow.error().get<YerlError::OutOfBound>().pos, UINT64_MAX);
}

TEST(TextHandler, StylingPastTheEndAddsANewline) {
  auto doc = LocalTextDoc::make(1);
  TextHandler h = doc->handler();
  ASSERT_TRUE(h.insert_unicode(0, "abc").ok());
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(3), TextDelta::retain(1, bold()), TextDelta::retain(0),
                             TextDelta::retain(0)})
                  .ok());
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("abc"), TextDelta::insert_text("\n", bold())}));
  // Two marks that both start at the end share one newline.
  auto doc2 = LocalTextDoc::make(1);
  TextHandler g = doc2->handler();
  ASSERT_TRUE(g.insert_unicode(0, "abc").ok());
  ASSERT_TRUE(g.apply_delta({TextDelta::retain(3),
                             TextDelta::retain(1, StyleAttributes{{"bold", YerlValue::boolean(true)},
                                                                  {"italic", YerlValue::boolean(true)}})})
                  .ok());
  EXPECT_EQ(g.to_string(), "abc\n");
  EXPECT_EQ(g.get_delta().back().attributes->size(), 2u);
}

TEST(TextHandler, DeleteAcrossAnAnchorRecordsOneOpPerRange) {
  auto doc = LocalTextDoc::make(1);
  TextHandler h = doc->handler();
  ASSERT_TRUE(h.insert_unicode(0, "abcd").ok());
  ASSERT_TRUE(h.apply_delta({TextDelta::retain(2), TextDelta::retain(2, link())}).ok());
  doc->clear_ops();
  ASSERT_TRUE(h.delete_unicode(1, 2).ok());  // "b" and "c", across the link's start
  ASSERT_EQ(doc->ops().size(), 2u);
  const auto& second = std::get<DeleteTextHint>(doc->ops()[0].hint);
  const auto& first = std::get<DeleteTextHint>(doc->ops()[1].hint);
  EXPECT_EQ(second.span, (DeleteSpan{2, 1}));
  EXPECT_EQ(first.span, (DeleteSpan{1, 1}));
  EXPECT_EQ(h.to_string(), "ad");
  EXPECT_EQ(h.len(PosType::Entity), 4u);  // both anchors stay
  EXPECT_EQ(runs_of(h),
            (std::vector<TextDelta>{TextDelta::insert_text("a"), TextDelta::insert_text("d", link())}));
}

TEST(TextHandler, CursorsNameCharacters) {
  auto doc = LocalTextDoc::make(9);
  TextHandler h = doc->handler();
  auto empty = h.get_cursor(0, TextCursor::Side::Middle);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->side, TextCursor::Side::Left);
  EXPECT_FALSE(empty->id);
  ASSERT_TRUE(h.insert_unicode(0, "xyz").ok());
  auto mid = h.get_cursor(1, TextCursor::Side::Left);
  EXPECT_EQ(mid->id, ID(9, 1));
  auto end = h.get_cursor(3, TextCursor::Side::Left);
  EXPECT_EQ(end->side, TextCursor::Side::Right);
  EXPECT_EQ(end->origin_pos, 3u);
  EXPECT_FALSE(TextHandler::new_detached().get_cursor(0, TextCursor::Side::Left));
}

}  // namespace
}  // namespace yerl
