/*
 * Writes export blobs with encode_header_and_body and reads them back with parse_header_and_body,
 * pinning the byte layout, the error texts and the bytes the checksum guards. A blob is 4 magic
 * bytes, 16 checksum bytes, 2 mode bytes and then the body, so the tests reach fields by fixed
 * offset. Good blobs come from blob_of, and most bad ones are copies with one byte changed. The
 * parser's second argument decides whether the checksum is compared.
 */
#include "engine/encoding/export_blob.h"

#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/codec/checksum.h"

namespace yerl {
namespace encoding_export_blob_test {

Bytes blob_of(EncodeMode mode, Bytes body) {
  auto blob = encode_header_and_body(mode, 0, [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
    out.insert(out.end(), body.begin(), body.end());
    return {};
  });
  EXPECT_TRUE(blob.ok());
  return std::move(*blob);
}

TEST(EncodingExportBlob, HeaderLayoutAndRoundTrip) {
  const Bytes blob = blob_of(EncodeMode::FastUpdates, {7, 8, 9});
  ASSERT_EQ(blob.size(), 25u);
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 4), (Bytes{'y', 'e', 'r', 'l'}));
  EXPECT_EQ(Bytes(blob.begin() + 4, blob.begin() + 16), Bytes(12, 0));
  // The sum covers everything from byte 20 on, here 2 mode bytes and 3 body bytes, and is stored
  // low byte first in bytes 16..19.
  const uint32_t sum = xxhash32(ByteSpan(blob).subspan(20), 0x4C524559);
  EXPECT_EQ(blob[16] | blob[17] << 8 | blob[18] << 16 | uint32_t{blob[19]} << 24, sum);
  EXPECT_EQ(blob[20], 0);
  EXPECT_EQ(blob[21], 4);

  auto parsed = parse_header_and_body(blob, true);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->mode, EncodeMode::FastUpdates);
  EXPECT_EQ(Bytes(parsed->body.begin(), parsed->body.end()), (Bytes{7, 8, 9}));
  EXPECT_EQ(parsed->covered.size(), 5u);

  // An empty body is a valid blob of exactly the header.
  EXPECT_TRUE(parse_header_and_body(blob_of(EncodeMode::FastSnapshot, {}), true).ok());
}

TEST(EncodingExportBlob, BodyWriterErrorIsReturned) {
  // The writer runs inside encode_header_and_body, so its failure has to come out as the result of
  // the whole call, with its kind intact.
  auto blob =
      encode_header_and_body(EncodeMode::FastSnapshot, 22, [](Bytes&) -> vova::Result<void, YerlEncodeError> {
        return vova::err(YerlEncodeError(YerlEncodeError::UnknownContainer{}));
      });
  ASSERT_FALSE(blob.ok());
  EXPECT_TRUE(blob.error().is<YerlEncodeError::UnknownContainer>());
}

TEST(EncodingExportBlob, HeaderErrors) {
  const Bytes good = blob_of(EncodeMode::FastSnapshot, {1, 2});
  struct Case {
    const char* name;
    Bytes bytes;
    bool check;
    std::string text;
  };
  auto with = [&](size_t at, uint8_t byte) {
    Bytes b = good;
    b[at] = byte;
    return b;
  };
  // The mode is read high byte first: 1 in byte 20 over the low byte 3 of FastSnapshot gives 256 +
  // 3 = 259.
  Bytes mode_259 = good;
  mode_259[20] = 1;
  // The cases with check off show that magic and mode are tested even when the checksum is not.
  // The short blob has 21 bytes, one less than the header.
  const Case cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 21), true, "Decode error: (Invalid import data)"},
      {"magic", with(0, 'Y'), false, "Decode error: (Invalid magic bytes)"},
      {"auto unchecked", with(21, 255), false, "Decode error: (Invalid import mode `Auto` in encoded blob)"},
      {"mode 0", with(21, 0), false,
       "Decode error: Encoding version \"0\" is incompatible. Yerl's encoding is backward compatible but not "
       "forward compatible. Please upgrade the version of Yerl to support this version of the exported "
       "data."},
      {"mode 259", mode_259, false,
       "Decode error: Encoding version \"259\" is incompatible. Yerl's encoding is backward compatible but "
       "not "
       "forward compatible. Please upgrade the version of Yerl to support this version of the exported "
       "data."},
      {"checksum", with(23, 9), true, "Decode error: Checksum mismatch. The data is corrupted."},
  };
  for (const Case& c : cases) {
    auto parsed = parse_header_and_body(c.bytes, c.check);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().to_string(), c.text) << c.name;
  }
  // Without the check a changed body is taken as it is.
  EXPECT_TRUE(parse_header_and_body(with(23, 9), false).ok());
}

TEST(EncodingExportBlob, EveryCheckedByteIsCovered) {
  const Bytes good = blob_of(EncodeMode::FastUpdates, {1, 2, 3, 4, 5});
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes flipped = good;
    flipped[i] ^= 0x01;
    const bool accepted = parse_header_and_body(flipped, true).ok();
    // Bytes 4..15 hold zeros that the xxHash modes never compare.
    EXPECT_EQ(accepted, i >= 4 && i < 16) << "byte " << i;
  }
}

TEST(EncodingExportBlob, OutdatedModesCarryAnMd5Digest) {
  Bytes blob = {'y', 'e', 'r', 'l'};
  // Bytes 4..19 stay zero until the digest is known. The digest starts at byte 20, so filling them
  // in does not change its input.
  blob.resize(20, 0);
  blob.push_back(0);
  blob.push_back(2);
  blob.push_back(42);
  const auto digest = md5(ByteSpan(blob).subspan(20));
  std::copy(digest.begin(), digest.end(), blob.begin() + 4);
  auto parsed = parse_header_and_body(blob, true);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->mode, EncodeMode::OutdatedSnapshot);
  // Byte 8 lies inside the 16-byte digest, in the area that the xxHash modes leave uncompared.
  blob[8] ^= 1;
  EXPECT_FALSE(parse_header_and_body(blob, true).ok());
}

}  // namespace encoding_export_blob_test
}  // namespace yerl
