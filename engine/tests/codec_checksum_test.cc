// Blob checksums: MD5 against its reference digests, and the check of both checksum kinds.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/error.h"
#include "engine/codec/checksum.h"

namespace yerl {
namespace codec_checksum_test {

// Writes the high nibble of each byte first, so 0xd4 becomes "d4" and a 16-byte digest becomes 32
// lowercase characters that compare directly with the reference strings.
std::string hex_digest(const std::array<uint8_t, 16>& digest) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

TEST(ChecksumTest, Md5ReferenceDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // MD5 pads a message with at least one byte and an eight-byte length up to a multiple of 64. The
  // 56-byte case needs 56 + 1 + 8 = 65 bytes and so just spills into a second block; the 80-byte
  // case already has more than one block of data.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_digest(md5(as_bytes(c.input))), c.digest) << c.input.size();
}

TEST(ChecksumTest, BlobChecks) {
  const Bytes covered = {0x00, 0x04, 'b', 'o', 'd', 'y'};
  // Twelve zero bytes plus the four of the sum, lowest byte first, fill 16 bytes, the same size as
  // the MD5 digest used below.
  Bytes field(12, 0);
  const uint32_t sum = xxhash32(covered);
  for (int i = 0; i < 4; ++i) field.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  EXPECT_TRUE(check_blob_checksum(4, field, covered).ok());
  Bytes changed = covered;
  // One flipped bit turns 'y' into 'x' (0x79 to 0x78), and the check has to notice it.
  changed.back() ^= 1;
  auto r = check_blob_checksum(4, field, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Decode error: Checksum mismatch. The data is corrupted.");

  const auto digest = md5(covered);
  const Bytes md5_field(digest.begin(), digest.end());
  EXPECT_TRUE(check_blob_checksum(1, md5_field, covered).ok());
  EXPECT_FALSE(check_blob_checksum(2, md5_field, changed).ok());
  EXPECT_EQ(check_blob_checksum(255, field, covered).error().to_string(),
            "Decode error: (Invalid import mode `Auto` in encoded blob)");
  EXPECT_EQ(kFormatSeed, 1280460121u);
}

}  // namespace codec_checksum_test
}  // namespace yerl
