/*
 * Checks that a list of text chunks and style anchors survives being written to bytes and read
 * back, and that inconsistent bytes give a named error rather than a state. In encoded form the
 * plain text comes first and the spans that cut it into chunks follow, so decoding reads the text
 * and hands it to the snapshot decoder with the remaining bytes. The round trip uses real encoder
 * output, while the error cases build the second part by hand and pass it straight to the decoder.
 */
#include "engine/text/richtext_snapshot.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"
#include "engine/text/style.h"

namespace yerl {
namespace richtext_snapshot_test {

RichtextStateChunk text(std::string_view s, IdFull id) {
  return *RichtextStateChunk::try_new(BytesSlice::from_bytes(s), id);
}

struct Decoded {
  std::string text;
  vova::Result<RichtextStateLoader, YerlError> loader;
};

// The text must be read first, since in.rest() is whatever that read left over. A failed read is
// noted with EXPECT because ASSERT cannot be used in a function that returns a value.
Decoded decode(const Bytes& bytes) {
  ByteReader in(bytes);
  auto value = decode_richtext_value(in);
  EXPECT_TRUE(value.ok());
  return Decoded{*value, decode_richtext_snapshot(*value, in.rest())};
}

Bytes encode(std::span<const RichtextStateChunk> chunks) {
  Bytes out;
  encode_richtext_snapshot(chunks, out);
  return out;
}

TEST(RichtextSnapshot, RoundTripKeepsTextIdsAndStyles) {
  // The op has lamport 20, peer 2 and counter 7, and both anchors below point to this one object.
  auto bold =
      std::make_shared<const StyleOp>(StyleOp{20, 2, 7, InternalString("bold"), YerlValue::boolean(true), 3});
  const std::vector<RichtextStateChunk> chunks = {
      text("a", IdFull(1, 0, 0)),  RichtextStateChunk(StyleAnchor{bold, AnchorType::Start}),
      text("bé", IdFull(1, 1, 1)), RichtextStateChunk(StyleAnchor{bold, AnchorType::End}),
      text("cd", IdFull(2, 3, 9)),
  };
  const Bytes bytes = encode(chunks);
  Decoded d = decode(bytes);
  ASSERT_TRUE(d.loader.ok()) << d.loader.error().to_string();
  EXPECT_EQ(d.text, "abécd");
  const auto& back = d.loader->elements();
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[2].text()->text.bytes(), "bé");
  // "bé" is three bytes but two scalars, and the length counts scalars.
  EXPECT_EQ(back[2].text()->unicode_len, 2);
  EXPECT_EQ(back[4].text()->id.lamport, 9u);
  EXPECT_EQ(back[1].anchor()->style, back[3].anchor()->style);  // one style op shared by its anchors
  EXPECT_EQ(back[1].anchor()->style->key.as_str(), "bold");
  EXPECT_EQ(back[1].anchor()->style->info, 3);
  // Encoding the decoded chunks again must give identical bytes, which also covers fields not
  // compared one by one above.
  EXPECT_EQ(encode(back), bytes);
  // Each anchor counts as one entity beside the scalars: 1 + 1 + 2 + 1 + 2 = 7.
  EXPECT_EQ(d.loader->entity_len(), 7u);

  const Bytes empty = encode({});
  EXPECT_EQ(empty[0], 0);
  EXPECT_TRUE(decode(empty).loader->elements().empty());
}

// A positive len is a run of that many scalars, 0 a style start and -1 a style end. An end carries
// the counter after its start's, so {3, 0} is closed by {4, -1}.
struct Span {
  int32_t counter;
  int32_t len;
};
// Marks are counted separately from the spans, so a case can supply too few or too many for its
// style starts. The key table holds just "b", which makes any key_index but 0 out of range.
Bytes text_part(const std::vector<Span>& spans, uint64_t marks, uint64_t key_index = 0) {
  Bytes out;
  encode_peer_table({1}, out);
  std::vector<uint64_t> peers(spans.size(), 0);
  std::vector<int32_t> counters, offsets(spans.size(), 0), lens;
  for (const Span& s : spans) {
    counters.push_back(s.counter);
    lens.push_back(s.len);
  }
  put_uvarint(out, 3);
  put_uvarint(out, 4);
  DeltaRleColumn::serialize(out, peers);
  DeltaRleColumn::serialize(out, counters);
  DeltaRleColumn::serialize(out, offsets);
  DeltaRleColumn::serialize(out, lens);
  put_uvarint(out, 1);
  put_byte_string(out, std::string_view("b"));
  put_uvarint(out, marks);
  for (uint64_t i = 0; i < marks; ++i) {
    put_uvarint(out, 3);
    put_uvarint(out, key_index);
    encode_value(YerlValue::boolean(true), out);
    out.push_back(0);
  }
  return out;
}

TEST(RichtextSnapshot, InconsistentSpansAreErrors) {
  struct Case {
    const char* name;
    std::string text;
    Bytes part;
    const char* error;
  };
  // The overflow cases sit at the int32 limit: two scalars from 2147483646 would end at
  // 2147483648, and a start at 2147483647 leaves no counter for its end.
  const Case cases[] = {
      {"end without start", "ab", text_part({{0, 2}, {5, -1}}, 0), "unmatched style end"},
      {"end with another counter", "", text_part({{3, 0}, {5, -1}}, 1), "unmatched style end"},
      {"start without mark", "", text_part({{3, 0}, {4, -1}}, 0), "missing style mark"},
      {"key index", "", text_part({{3, 0}, {4, -1}}, 1, 1), "style key index out of range"},
      {"length -2", "a", text_part({{0, -2}}, 0), "invalid text span length"},
      {"span past the text", "ab", text_part({{0, 3}}, 0), "text span exceeds value length"},
      {"text left over", "abc", text_part({{0, 2}}, 0), "text value not fully covered"},
      {"mark left over", "ab", text_part({{0, 2}}, 1), "unused style mark"},
      {"style left open", "", text_part({{3, 0}}, 1), "unclosed style mark"},
      {"negative counter", "a", text_part({{-1, 1}}, 0), "negative counter"},
      {"text past the last counter", "ab", text_part({{2147483646, 2}}, 0), "counter overflow"},
      {"start at the last counter", "", text_part({{2147483647, 0}}, 1), "counter overflow"},
  };
  for (const Case& c : cases) {
    auto r = decode_richtext_snapshot(c.text, c.part);
    // This has to stop the test, because the next check reads the error of a failed result.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().to_string(),
              std::string("Decode error: (Decode richtext state failed: ") + c.error + ")")
        << c.name;
  }
  // A scalar of two bytes counts once.
  EXPECT_TRUE(decode_richtext_snapshot("héllo", text_part({{0, 3}, {3, 2}}, 0)).ok());
  // The last counter still holds a character, and the redaction's own label leads its errors.
  EXPECT_TRUE(decode_richtext_snapshot("a", text_part({{2147483646, 1}}, 0)).ok());
  auto redacted =
      decode_richtext_snapshot("ab", text_part({{2147483647, 2}}, 0), {"Redact dead style values failed"});
  ASSERT_FALSE(redacted.ok());
  EXPECT_EQ(redacted.error().to_string(),
            "Decode error: (Redact dead style values failed: counter overflow)");
}

// A spans column that does not decode is named on standard error as any record's column is, and
// the decode error carries the codec's text.
TEST(RichtextSnapshot, UnreadableSpansColumnIsReported) {
  Bytes part;
  encode_peer_table({1}, part);
  put_uvarint(part, 3);
  put_uvarint(part, 4);
  put_column(part, Bytes{0x00});  // a run header of 0
  for (int i = 0; i < 3; ++i) put_column(part, Bytes{});
  put_uvarint(part, 0);
  put_uvarint(part, 0);
  // Capture is closed before the first ASSERT, so a failure there cannot return with standard
  // error still redirected.
  testing::internal::CaptureStderr();
  auto r = decode_richtext_snapshot("", part);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(logged, "Column Deserialize Error: `Invalid count` during rle decoding\n");
  EXPECT_NE(r.error().to_string().find("Decode richtext state failed: invalid spans: "), std::string::npos);
  EXPECT_NE(r.error().to_string().find("`Invalid count` during rle decoding"), std::string::npos);
}

}  // namespace richtext_snapshot_test
}  // namespace yerl
