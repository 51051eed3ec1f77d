/*
 * Turns a workspace's password and salt into keys, then seals and opens file contents, paths and
 * content hashes with them. derive stretches the normalised password into a 32-byte master with
 * scrypt, and HKDF draws the separate keys from it. Contents go through AES-GCM under a random
 * nonce, so one file seals differently each time, while names go through AES-SIV without a nonce,
 * so equal texts can be matched while still sealed. Damaged input and a wrong key both come back
 * as WrongKey. No state is kept between calls; the caller passes in the SyncKeys that derive made.
 */
#include "core/sync/crypto.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>

#include "core/random.h"
#include "core/sync/texts.h"

namespace core::crypto {

namespace {

// Fixed for every sealed workspace: changing one makes every existing workspace unreadable.
constexpr std::string_view kFileLabel = "vovadavare-files";
// Separate labels give unrelated keys from the one master, so the verify value can be compared
// without giving away the file or name keys.
constexpr std::string_view kSivLabel = "vovadavare-name-s2v";
constexpr std::string_view kCtrLabel = "vovadavare-name-ctr";
constexpr std::string_view kVerifyLabel = "vovadavare-verify";

// scrypt needs 128 * N * r bytes: 128 * 32768 * 8 = 33,554,432, which is 32 MiB.
constexpr uint64_t kScryptN = 32768, kScryptR = 8, kScryptP = 1;
// Together 28 bytes of overhead: a 100-byte file seals to 128 bytes.
constexpr size_t kNonce = 12, kTag = 16;
// The most GCM can seal under one nonce, with the tag.
constexpr uint64_t kMostSealed = (uint64_t{1} << 36) + 16;

// For example, e followed by a combining acute accent (65 CC 81) comes out as the single letter é
// (C3 A9).
std::optional<std::string> nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString normal = norm->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

// U8_NEXT advances `i` itself and sets `c` negative on an ill-formed sequence.
bool valid_utf8(ByteView bytes) {
  const auto* s = bytes.data();
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The one associated-data string every device seals names with: empty, but present.
constexpr ByteView kNoData{};
// In AES-SIV one empty string gives a different result from no associated data at all, so this
// entry can't be dropped.
const std::array<ByteView, 1> kNameData{kNoData};

}  // namespace

vova::Result<SyncKeys, CryptoError> derive(std::string_view password, std::string_view salt) {
  const auto normal = nfkc(password);
  if (!normal) return vova::err(CryptoError::KeyNotMade);
  const ByteView salt_bytes = bytes_of(salt);
  const auto master = scrypt(bytes_of(*normal), salt_bytes, kScryptN, kScryptR, kScryptP, 32);
  if (!master) return vova::err(CryptoError::KeyNotMade);
  SyncKeys keys;
  // Drawn without the salt, which already went into the master through scrypt; adding it here
  // would change the key and lose existing files.
  keys.file_key = sync::derive_key(*master, {}, bytes_of(kFileLabel));
  const auto siv = sync::derive_key(*master, salt_bytes, bytes_of(kSivLabel));
  const auto ctr = sync::derive_key(*master, salt_bytes, bytes_of(kCtrLabel));
  std::memcpy(keys.name_key.data(), siv.data(), 32);
  std::memcpy(keys.name_key.data() + 32, ctr.data(), 32);
  keys.key_hash = sync::hex(sync::derive_key(*master, salt_bytes, bytes_of(kVerifyLabel)));
  return keys;
}

vova::Result<Bytes, CryptoError> seal(const SyncKeys& keys, ByteView plain) {
  if (plain.empty()) return Bytes{};
  // One buffer for nonce, ciphertext and tag: a second copy of a large file costs as much as
  // sealing it.
  Bytes out(kNonce + plain.size() + kTag);
  if (!fill_random(out.data(), kNonce)) return vova::err(CryptoError::NotSealed);
  // The nonce is read from the front of `out` while ciphertext and tag are written behind it, so
  // the two ranges don't overlap.
  if (!gcm_seal_to(keys.file_key, ByteView(out).first(kNonce), plain, out.data() + kNonce)) {
    return vova::err(CryptoError::NotSealed);
  }
  return out;
}

vova::Result<Bytes, CryptoError> open(const SyncKeys& keys, ByteView sealed) {
  if (sealed.empty()) return Bytes{};
  // Must come before the subtraction below: with 20 bytes, 20 - 28 would wrap to a huge unsigned
  // value.
  if (sealed.size() < kNonce + kTag) return vova::err(CryptoError::WrongKey);
  if (sealed.size() - kNonce - kTag > kMostSealed) return vova::err(CryptoError::WrongKey);
  auto plain = gcm_open(keys.file_key, sealed.first(kNonce), sealed.subspan(kNonce));
  if (!plain) return vova::err(CryptoError::WrongKey);
  return std::move(*plain);
}

std::string seal_name(const SyncKeys& keys, std::string_view text) {
  const auto sealed = siv_seal(keys.name_key, kNameData, bytes_of(text));
  // Fails only when OpenSSL cannot allocate or lacks AES-SIV: nothing could be synced at all.
  if (!sealed) throw std::runtime_error("AES-SIV is not available");
  return base64url(*sealed);
}

vova::Result<std::string, CryptoError> open_name(const SyncKeys& keys, std::string_view sealed) {
  const auto raw = from_base64url(sealed);
  // AES-SIV output carries a 16-byte tag, so even an empty name seals to 16 bytes.
  if (!raw || raw->size() < kTag) return vova::err(CryptoError::WrongKey);
  const auto plain = siv_open(keys.name_key, kNameData, *raw);
  if (!plain || !valid_utf8(*plain)) return vova::err(CryptoError::WrongKey);
  return std::string(plain->begin(), plain->end());
}

// Blobs of equal contents differ because of their nonces, but their names match. open_name gives
// the hash back, which is how take_change learns a version's content hash.
std::string blob_name(const SyncKeys& keys, ByteView plain) {
  return seal_name(keys, sync::content_hash(plain));
}

}  // namespace core::crypto

namespace core::sync {

// One HKDF-SHA-256 block is exactly 32 bytes, which is why the 64-byte name key takes two calls.
std::array<uint8_t, 32> derive_key(crypto::ByteView master, crypto::ByteView salt, crypto::ByteView label) {
  return crypto::hkdf_block(master, salt, label);
}

}  // namespace core::sync
