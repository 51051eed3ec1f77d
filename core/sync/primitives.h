// The cryptographic building blocks of workspace encryption, each a thin, checked layer over
// OpenSSL: SHA-256, one HKDF-SHA-256 block, scrypt, AES-SIV, AES-GCM and URL-safe Base64. The
// sealing functions in core/sync/crypto.h fix their parameters; these take them open so that
// published test vectors run through the same code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::crypto {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using Digest = std::array<uint8_t, 32>;

inline ByteView bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Digest sha256(ByteView data);

// HKDF-SHA-256 with one 32-byte output block: extract with `salt` (empty means the all-zero key),
// then expand over `info`.
Digest hkdf_block(ByteView key_material, ByteView salt, ByteView info);

// scrypt; none when OpenSSL refuses the parameters. Memory is allowed up to 64 MiB, which the
// workspace's own parameters (N 32768, r 8) need just over half of.
std::optional<Bytes> scrypt(ByteView password, ByteView salt, uint64_t n, uint64_t r, uint64_t p,
                            size_t length);

// AES-SIV with a key of 32 (AES-128) or 64 (AES-256) bytes over the associated-data strings in
// order: the 16-byte synthetic IV, then the ciphertext. None when a cipher call fails.
std::optional<Bytes> siv_seal(ByteView key, std::span<const ByteView> associated, ByteView plain);
// The plaintext, or none when the IV does not verify or the input is shorter than 16 bytes.
std::optional<Bytes> siv_open(ByteView key, std::span<const ByteView> associated, ByteView sealed);

// AES-256-GCM without associated data: ciphertext then the 16-byte tag.
std::optional<Bytes> gcm_seal(ByteView key, ByteView nonce, ByteView plain);
// The same written to `out`, which must hold plain.size() + 16 bytes; false when a cipher call
// fails.
bool gcm_seal_to(ByteView key, ByteView nonce, ByteView plain, uint8_t* out);
// The plaintext of ciphertext-then-tag, or none when the tag does not verify.
std::optional<Bytes> gcm_open(ByteView key, ByteView nonce, ByteView sealed);

// Base64 with the URL-safe alphabet and no padding.
std::string base64url(ByteView data);
// Refuses padding, characters outside the alphabet, a length no encoding has, and set bits past
// the last whole byte (so each byte string has exactly one text).
std::optional<Bytes> from_base64url(std::string_view text);

}  // namespace core::crypto
