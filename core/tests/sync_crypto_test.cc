/*
 * Checks key derivation, file and name sealing and base64url in three ways: against published test
 * vectors, against the recorded results in sync_golden.json, and by round trips in which damaged
 * or foreign input must be refused. unhex and tohex turn the vectors into bytes and back, so a
 * mismatch prints as readable hex. Two things outlive a single test: the derived keys, which are
 * costly and therefore shared, and the process-wide random source. A test that replaces that
 * source has to put it back before its first ASSERT, or later tests would seal with the
 * replacement.
 */
#include "core/sync/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/json/reader.h"
#include "core/random.h"
#include "core/sync/texts.h"

namespace core::crypto {
namespace sync_crypto_test {

// Takes two digits at a time, so "fbff" gives the bytes fb and ff. An odd last digit is dropped
// without notice, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes unhex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string tohex(ByteView b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) out += kHex[c >> 4], out += kHex[c & 15];
  return out;
}

// The end is exclusive: range(0xb0, 0x100) stops at 0xff, the last value that fits a byte, and
// equal ends give an empty result.
Bytes range(int from, int to) {
  Bytes out;
  for (int i = from; i < to; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

// One derivation for the whole file: each costs a third of a second.
const SyncKeys& keys() {
  static const SyncKeys k = *derive("correct horse", "c2FsdHNhbHRzYWx0c2FsdA");
  return k;
}

TEST(SyncCryptoVectors, HkdfFirstBlockMatchesTheRfcCases) {
  struct Case {
    // The last case leaves salt and info empty. HMAC pads a short key with zeros to its block
    // size, which is why an empty salt and 32 zero bytes must agree below.
    Bytes ikm, salt, info;
    const char* okm;  // the first 32 bytes of the published output
  };
  const Case cases[] = {
      {Bytes(22, 0x0b), range(0, 13), range(0xf0, 0xfa),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"},
      {range(0, 0x50), range(0x60, 0xb0), range(0xb0, 0x100),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"},
      {Bytes(22, 0x0b), {}, {}, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"},
  };
  for (const Case& c : cases) EXPECT_EQ(tohex(sync::derive_key(c.ikm, c.salt, c.info)), c.okm);
  // An empty salt is the all-zero HMAC key.
  EXPECT_EQ(sync::derive_key(Bytes(32, 7), {}, bytes_of("x")),
            sync::derive_key(Bytes(32, 7), Bytes(32, 0), bytes_of("x")));
}

TEST(SyncCryptoVectors, ScryptMatchesTheRfcCases) {
  struct Case {
    const char *password, *salt;
    // N is the cost, r the block size and p the parallelism. Memory grows as 128 * N * r, so the
    // last case needs 16 MiB.
    uint64_t n, r, p;
    const char* key;
  };
  const Case cases[] = {
      {"", "", 16, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e"
       "0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", 1024, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727a"
       "fb94a83ee6d8360cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e8"
       "5dc0d651e40dfcf017b45575887"},
  };
  for (const Case& c : cases) {
    // 64 is the output length in bytes, hence the 128 hex digits of each expected key.
    const auto key = scrypt(bytes_of(c.password), bytes_of(c.salt), c.n, c.r, c.p, 64);
    ASSERT_TRUE(key) << c.password;
    EXPECT_EQ(tohex(*key), c.key);
  }
  EXPECT_FALSE(scrypt(bytes_of("x"), bytes_of("y"), 3, 8, 1, 32));  // N must be a power of two
}

TEST(SyncCryptoVectors, AesSivMatchesTheRfcExamples) {
  // The 32-byte key is two AES-128 keys, the first half for the tag and the second for the
  // encryption.
  const Bytes k1 = unhex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const Bytes ad1 = unhex("101112131415161718191a1b1c1d1e1f2021222324252627");
  const std::array<ByteView, 1> one{ad1};
  const auto a1 = siv_seal(k1, one, unhex("112233445566778899aabbccddee"));
  ASSERT_TRUE(a1);
  // The 16-byte tag comes first and the ciphertext keeps the length of the plaintext, so 14 bytes
  // seal to 30.
  EXPECT_EQ(tohex(*a1), "85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c");
  EXPECT_EQ(tohex(*siv_open(k1, one, *a1)), "112233445566778899aabbccddee");

  const Bytes k2 = unhex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f");
  const Bytes ad2a =
      unhex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100");
  const Bytes ad2b = unhex("102030405060708090a0");
  const Bytes nonce = unhex("09f911029d74e35bd84156c5635688c0");
  // SIV has no separate nonce input: the nonce is simply the last associated-data string. The
  // order of the strings enters the tag, so sealing and opening must list them alike.
  const std::array<ByteView, 3> three{ad2a, ad2b, nonce};
  const Bytes plain =
      unhex("7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d414553");
  const auto a2 = siv_seal(k2, three, plain);
  ASSERT_TRUE(a2);
  EXPECT_EQ(tohex(*a2),
            "7bdb6e3b432667eb06f4d14bff2fbd0fcb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748ba8af829"
            "ea64ad544a272e9c485b62a3fd5c0d");
  Bytes damaged = *a2;
  // Flips one bit of the ciphertext. The tag is computed over the decrypted text, so opening has
  // to notice it.
  damaged.back() ^= 1;
  EXPECT_FALSE(siv_open(k2, three, damaged));
}

TEST(SyncCryptoVectors, AesGcmMatchesTheSpecificationCases) {
  struct Case {
    // The sealed form is the ciphertext followed by a 16-byte tag, without the IV. The first case
    // has no plaintext, so its 16 bytes are the tag alone.
    const char *key, *iv, *plain, *sealed;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16ae"
       "df5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61"
       "e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    const auto sealed = gcm_seal(unhex(c.key), unhex(c.iv), unhex(c.plain));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(tohex(*sealed), c.sealed);
    EXPECT_EQ(tohex(*gcm_open(unhex(c.key), unhex(c.iv), *sealed)), c.plain);
  }
}

TEST(SyncCryptoBase64, RoundTripsAndRefusesEveryOtherSpelling) {
  // Lengths 0 to 39 cover an empty input and each remainder modulo 3, and so each way an encoding
  // can end.
  for (size_t n = 0; n < 40; ++n) {
    const Bytes b = range(200 - static_cast<int>(n), 200);
    EXPECT_EQ(*from_base64url(base64url(b)), b) << n;
  }
  // The 16 bits split into 62, 63 and, padded with two zero bits, 60: "-", "_" and "8". No "=" is
  // added.
  EXPECT_EQ(base64url(unhex("fbff")), "-_8");
  // Refused in turn: padding, the two characters of the ordinary base64 alphabet, a lone character
  // that carries only 6 bits, a space, and "-_9", whose unused low bits are not zero. Accepting
  // the last would give the bytes fb ff two spellings.
  for (const char* bad : {"-_8=", "AB+C", "AB/C", "A", "AB C", "-_9"})
    EXPECT_FALSE(from_base64url(bad)) << bad;
}

// The core reproduces what an independent build of the same composition made.
class SyncCryptoGolden : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the JSON is parsed and the keys are derived
  // from the first password a single time. g() and golden_keys_ can be used only between this and
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/sync_golden.json");
    std::stringstream text;
    text << in.rdbuf();
    golden_ = new json::Value(*json::parse(text.str()));
    golden_keys_ = new SyncKeys(
        *derive(std::string(*(*golden_)["passwords"].at(0).as_string()), *(*golden_)["salt"].as_string()));
  }
  static void TearDownTestSuite() {
    delete golden_;
    delete golden_keys_;
  }
  static const json::Value& g(std::string_view key) { return (*golden_)[key]; }
  // A value that is not a string becomes "", so a wrongly typed entry shows up as a failed
  // comparison.
  static std::string s(const json::Value& v) { return std::string(v.as_string().value_or("")); }

  static json::Value* golden_;
  static SyncKeys* golden_keys_;
};
json::Value* SyncCryptoGolden::golden_ = nullptr;
SyncKeys* SyncCryptoGolden::golden_keys_ = nullptr;

TEST_F(SyncCryptoGolden, EverySpellingOfThePasswordGivesTheKeys) {
  const SyncKeys& k = *golden_keys_;
  EXPECT_EQ(tohex(k.file_key), s(g("file_key")));
  EXPECT_EQ(tohex(k.name_key), s(g("name_key")));
  EXPECT_EQ(k.key_hash, s(g("key_hash")));
  // Compares the whole SyncKeys, not just the hash. The same password with another salt must give
  // another key_hash.
  for (const json::Value& spelling : g("passwords").items()) EXPECT_EQ(*derive(s(spelling), s(g("salt"))), k);
  EXPECT_EQ(derive(s(g("passwords").at(0)), "b3LmDARrFHb5m2HfTKCdXJ")->key_hash, s(g("key_hash_other_salt")));
}

TEST_F(SyncCryptoGolden, NamesHashesAndBlobsSealAlike) {
  for (const json::Value& name : g("names").items()) {
    EXPECT_EQ(seal_name(*golden_keys_, s(name["plain"])), s(name["sealed"]));
    EXPECT_EQ(*open_name(*golden_keys_, s(name["sealed"])), s(name["plain"]));
  }
  for (const json::Value& blob : g("blobs").items()) {
    const Bytes content = unhex(s(blob["content"]));
    EXPECT_EQ(sync::content_hash(content), s(blob["hash"]));
    EXPECT_EQ(blob_name(*golden_keys_, content), s(blob["sealed_hash"]));
    // 107 characters of unpadded base64url carry 80 bytes: 26 groups of four give 78 and the last
    // three characters give 2.
    EXPECT_EQ(s(blob["sealed_hash"]).size(), 107u);
  }
  // The form without the one empty associated-data string is another workspace's as far as we know.
  EXPECT_EQ(open_name(*golden_keys_, s(g("no_associated_data"))).error(), CryptoError::WrongKey);
}

// The random source receives only a buffer and a length, so the nonce reaches it through this
// variable, which must be set before fixed_nonce is installed.
Bytes golden_nonce;
bool fixed_nonce(uint8_t* out, size_t n) {
  // A request of another length fails the seal instead of copying past the end of the nonce.
  if (n != golden_nonce.size()) return false;
  std::memcpy(out, golden_nonce.data(), n);
  return true;
}

TEST_F(SyncCryptoGolden, FileSealsUnderAGivenNonceAlike) {
  golden_nonce = unhex(s(g("file")["nonce"]));
  set_random_source(fixed_nonce);
  const auto sealed = seal(*golden_keys_, unhex(s(g("file")["plain"])));
  // Comes before the ASSERT, which would leave the test early with the fixed nonce still
  // installed.
  set_random_source(nullptr);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(tohex(*sealed), s(g("file")["sealed"]));
  EXPECT_EQ(tohex(*open(*golden_keys_, *sealed)), s(g("file")["plain"]));
}

bool no_source(uint8_t*, size_t) { return false; }

TEST(SyncCrypto, SealingAFileFailsWithoutANonce) {
  set_random_source(no_source);
  const auto sealed = seal(keys(), bytes_of("hello"));
  set_random_source(nullptr);
  EXPECT_EQ(sealed.error(), CryptoError::NotSealed);
}

TEST(SyncCrypto, FilesOpenOnlyWhole) {
  const Bytes plain = range(0, 200);
  const Bytes a = *seal(keys(), plain), b = *seal(keys(), plain);
  // A 12-byte nonce and a 16-byte tag: 200 bytes become 228.
  EXPECT_EQ(a.size(), plain.size() + 28);
  EXPECT_NE(a, b);  // a fresh nonce each time
  EXPECT_EQ(*open(keys(), a), plain);
  EXPECT_EQ(*open(keys(), b), plain);
  EXPECT_EQ(blob_name(keys(), plain), blob_name(keys(), range(0, 200)));
  // Empty content is the exception to the 28 extra bytes: it seals to nothing, and nothing opens
  // as empty content.
  EXPECT_TRUE(seal(keys(), {})->empty());
  EXPECT_TRUE(open(keys(), {})->empty());
  // All three are shorter than the 28 bytes of nonce and tag, 27 by a single byte.
  for (size_t n : {1, 12, 27})
    EXPECT_EQ(open(keys(), ByteView(a).first(n)).error(), CryptoError::WrongKey) << n;
  // Damages both ends of the nonce, the first and a middle byte of the ciphertext, and the last
  // byte of the tag.
  for (size_t i : {size_t{0}, size_t{11}, size_t{12}, size_t{100}, a.size() - 1}) {
    Bytes damaged = a;
    damaged[i] ^= 0x40;
    EXPECT_EQ(open(keys(), damaged).error(), CryptoError::WrongKey) << i;
  }
  const SyncKeys other = *derive("correct horse", "b3LmDARrFHb5m2HfTKCdXJ");
  EXPECT_NE(other.key_hash, keys().key_hash);
  EXPECT_EQ(open(other, a).error(), CryptoError::WrongKey);
}

TEST(SyncCrypto, NamesSealAlikeAndOpenOnlyWhole) {
  const std::string sealed = seal_name(keys(), "Sheets/Ideas/sheet.json");
  // Names seal without a nonce, so one path has one sealed name under given keys and can be
  // matched by it.
  EXPECT_EQ(seal_name(keys(), "Sheets/Ideas/sheet.json"), sealed);
  EXPECT_NE(seal_name(keys(), "Sheets/Ideas/sheet.md"), sealed);
  EXPECT_EQ(sealed.size(), 52u);  // ceil((23 + 16) * 4 / 3)
  for (size_t i = 0; i < sealed.size(); i += 7) {
    std::string damaged = sealed;
    // Swaps in another valid letter, so the text still decodes and the tag check must refuse it.
    // As 39 bytes fill 52 characters exactly, there are no spare bits and each swap changes a
    // byte.
    damaged[i] = damaged[i] == 'A' ? 'B' : 'A';
    EXPECT_EQ(open_name(keys(), damaged).error(), CryptoError::WrongKey) << i;
  }
  EXPECT_EQ(open_name(keys(), sealed + "=").error(), CryptoError::WrongKey);
  // 20 characters decode to 15 bytes, less than a tag.
  EXPECT_EQ(open_name(keys(), sealed.substr(0, 20)).error(), CryptoError::WrongKey);
  // Sealed bytes that open but are not UTF-8.
  const std::array<ByteView, 1> empty{ByteView{}};
  // In UTF-8 the byte E9 opens a three-byte sequence, which is cut off here.
  const Bytes latin1 = {'c', 'a', 'f', 0xE9};
  // Sealed with the right key and one empty associated-data string, as seal_name does, so only the
  // UTF-8 check is left to refuse it.
  const std::string not_utf8 = base64url(*siv_seal(keys().name_key, empty, latin1));
  EXPECT_EQ(open_name(keys(), not_utf8).error(), CryptoError::WrongKey);
}

}  // namespace sync_crypto_test
}  // namespace core::crypto
