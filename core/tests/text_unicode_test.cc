// The core's one UTF-8 decoder against ICU's, and the readers built on it.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <string>

#include "core/json/reader.h"
#include "core/store/paths.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"

namespace core::text {
namespace text_unicode_test {

// ICU's conversion, which replaces each maximal subpart of a bad sequence by one U+FFFD.
std::string icu_lossy(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(out);
  return out;
}

// Every string of up to four bytes over the bytes where UTF-8's rules change: lead bytes at the
// edges of their ranges, continuation bytes at the edges of the second byte's narrowed ranges.
TEST(TextUnicode, DecodesAsIcuDoes) {
  const unsigned char edges[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
  const size_t n = std::size(edges);
  size_t checked = 0;
  for (size_t length = 1; length <= 4; ++length) {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i) total *= n;
    for (size_t code = 0; code < total; ++code) {
      std::string bytes;
      for (size_t i = 0, rest = code; i < length; ++i, rest /= n) bytes += static_cast<char>(edges[rest % n]);
      const std::string expected = icu_lossy(bytes);
      ASSERT_EQ(lossy_utf8(bytes), expected) << testing::PrintToString(bytes);
      ASSERT_EQ(json::valid_utf8(bytes), expected == bytes) << testing::PrintToString(bytes);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 16u + 256u + 4096u + 65536u);
}

TEST(TextUnicode, ReadersShareTheDecoder) {
  const std::string broken =
      "a\xF0\x9F\x98"
      "b\xED\xA0\x80\xEF\xBF\xBD";
  const std::string replaced =
      "a\xEF\xBF\xBD"
      "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8(broken), replaced);
  EXPECT_EQ(store::lossy_text(broken), replaced);
  EXPECT_EQ(web::lossy_utf8(broken), replaced);
  size_t length = 0;
  EXPECT_EQ(decode_at(broken, 1, length), U'\uFFFD');
  EXPECT_EQ(length, 3u);  // the three bytes that begin a four-byte sequence
  EXPECT_EQ(decode_at(broken, 5, length), U'\uFFFD');
  EXPECT_EQ(length, 1u);  // a surrogate's lead takes no continuation byte
  size_t at = 8;
  EXPECT_EQ(web::next_code_point(broken, &at), U'\uFFFD');
  EXPECT_EQ(at, 11u);
}

}  // namespace text_unicode_test
}  // namespace core::text
