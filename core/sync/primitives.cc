/*
 * Seals, opens, hashes and derives keys through OpenSSL's EVP interface, and turns bytes into
 * URL-safe text and back. The SIV pair puts the 16-byte tag before the ciphertext and the GCM pair
 * puts it after, so the two layouts are not interchangeable. OpenSSL is not given an empty SIV
 * plaintext: both directions compute its tag through empty_siv, which builds on cmac and dbl. Each
 * call makes its own contexts, and unique_ptr deleters release them on every return path.
 */
#include "core/sync/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <memory>
#include <new>

namespace core::crypto {

namespace {

// The deleters let a chain of OpenSSL calls return at the first failure without leaking;
// unique_ptr does not call them for null.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* k) const { EVP_KDF_CTX_free(k); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;

// OpenSSL reads through these pointers only; a null pointer for an empty string would change what
// some ciphers do (AES-SIV skips a null associated-data string altogether).
unsigned char* in(ByteView b) {
  static unsigned char empty = 0;
  return b.empty() ? &empty : const_cast<unsigned char*>(b.data());
}

constexpr size_t kTagSize = 16;
// The main scrypt buffer takes 128 * N * r bytes: N 32768 with r 8 needs 33,554,432 of the
// 67,108,864 allowed. Doubling N would use up the limit before the smaller buffers are counted,
// and OpenSSL would refuse.
constexpr uint64_t kScryptMaxMem = 64ull << 20;

// A SIV key is two AES keys of equal length, one for the MAC and one for encryption, so 64 bytes
// select AES-256. Any other size gives null, which callers must check for.
const char* siv_name(size_t key_size) {
  switch (key_size) {
    case 32:
      return "AES-128-SIV";
    case 48:
      return "AES-192-SIV";
    case 64:
      return "AES-256-SIV";
  }
  return nullptr;
}

// A null name yields an empty pointer, so a wrong key size and a failed fetch end in the same
// check by the caller.
Cipher fetch(const char* name) { return Cipher(name ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr); }

struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* m) const { EVP_MAC_CTX_free(m); }
};
using Block = std::array<uint8_t, 16>;

// The cipher follows the key length, and whatever is neither 16 nor 24 bytes is treated as
// AES-256. empty_siv passes half of a key whose size siv_name has accepted, so the half is 16, 24
// or 32 bytes.
std::optional<Block> cmac(ByteView key, ByteView data) {
  const char* cipher = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher), 0),
      OSSL_PARAM_construct_end()};
  Block out{};
  // A MAC of any other length than the block counts as a failure, since S2V works on whole 16-byte
  // blocks.
  size_t n = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), in(data), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &n, out.size()) != 1 || n != out.size()) {
    return std::nullopt;
  }
  return out;
}

// Doubling in GF(2^128), as S2V does it.
Block dbl(const Block& b) {
  Block out{};
  // Each byte takes the top bit of the next one: 0x01 0x80 becomes 0x03 0x00. The bit shifted out
  // of the first byte is folded back as 0x87 in the last, so 0x80 followed by zeros becomes
  // fifteen zeros and 0x87.
  for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(b[i] << 1 | (i < 15 ? b[i + 1] >> 7 : 0));
  if (b[0] & 0x80) out[15] ^= 0x87;
  return out;
}

// The synthetic IV of an empty plaintext. OpenSSL's AES-SIV takes no empty plaintext, though
// S2V has a form for it: the last string is the padded empty block (0x80, then zeros), and with
// nothing to encrypt the sealed text is the IV alone.
std::optional<Block> empty_siv(ByteView key, std::span<const ByteView> associated) {
  // S2V uses the first half of the key; the second half is for encryption, which an empty
  // plaintext does not need.
  const ByteView s2v_key = key.first(key.size() / 2);
  auto d = cmac(s2v_key, Block{});
  if (!d) return std::nullopt;
  for (ByteView ad : associated) {
    const auto mac = cmac(s2v_key, ad);
    if (!mac) return std::nullopt;
    // The running value is doubled before each string is mixed in, which makes the result depend
    // on the order of the strings.
    Block next = dbl(*d);
    for (size_t i = 0; i < 16; ++i) next[i] ^= (*mac)[i];
    d = next;
  }
  Block last = dbl(*d);
  // The padded empty block is zero after its first byte, so this one XOR mixes in all of it.
  last[0] ^= 0x80;
  return cmac(s2v_key, last);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet: 'a' gives 26, '0' gives 52, and -1 marks a character outside the
// alphabet.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

Digest sha256(ByteView data) {
  Digest out{};
  unsigned int n = 0;
  EVP_Digest(in(data), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

Digest hkdf_block(ByteView key_material, ByteView salt, ByteView info) {
  Digest out{};
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  // Room for digest, key, salt, info and the terminator. The counter closes the gap when the salt
  // is left out, because OpenSSL reads up to the first end marker. The entries point at the
  // caller's buffers, which must live until the derivation is done.
  OSSL_PARAM params[5];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, in(key_material), key_material.size());
  // Left out, the salt is HashLen zero bytes, the same HMAC key as an empty one.
  if (!salt.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, in(salt), salt.size());
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, in(info), info.size());
  params[n] = OSSL_PARAM_construct_end();
  // With SHA-256 fixed and 32 bytes asked for this cannot fail short of an allocation failure,
  // which OpenSSL's own allocator would already have stopped on.
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw std::bad_alloc();
  return out;
}

std::optional<Bytes> scrypt(ByteView password, ByteView salt, uint64_t n, uint64_t r, uint64_t p,
                            size_t length) {
  Bytes out(length);
  if (EVP_PBE_scrypt(reinterpret_cast<const char*>(in(password)), password.size(), in(salt), salt.size(), n,
                     r, p, kScryptMaxMem, out.data(), out.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

// There is no nonce: the same key, strings and plaintext give the same bytes each time.
std::optional<Bytes> siv_seal(ByteView key, std::span<const ByteView> associated, ByteView plain) {
  if (plain.empty()) {
    if (!siv_name(key.size())) return std::nullopt;
    const auto iv = empty_siv(key, associated);
    if (!iv) return std::nullopt;
    return Bytes(iv->begin(), iv->end());
  }
  Cipher cipher = fetch(siv_name(key.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx || EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  int n = 0;
  // Each string goes in by its own call because S2V treats them as separate items: "ab" and "c"
  // must not seal like "a" and "bc". A null output pointer marks the input as associated data.
  for (ByteView ad : associated) {
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &n, in(ad), static_cast<int>(ad.size())) != 1)
      return std::nullopt;
  }
  Bytes out(kTagSize + plain.size());
  // SIV takes the whole plaintext in one call.
  if (EVP_EncryptUpdate(ctx.get(), out.data() + kTagSize, &n, in(plain), static_cast<int>(plain.size())) !=
          1 ||
      static_cast<size_t>(n) != plain.size() ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kTagSize, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out.data()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> siv_open(ByteView key, std::span<const ByteView> associated, ByteView sealed) {
  if (sealed.size() < kTagSize) return std::nullopt;
  // Sixteen bytes are a tag alone, the sealed form of an empty plaintext. The tag is computed
  // again and compared in constant time, so timing does not show how many bytes matched.
  if (sealed.size() == kTagSize) {
    const auto iv = siv_name(key.size()) ? empty_siv(key, associated) : std::nullopt;
    if (!iv || CRYPTO_memcmp(iv->data(), sealed.data(), kTagSize) != 0) return std::nullopt;
    return Bytes{};
  }
  Cipher cipher = fetch(siv_name(key.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The expected tag is set before any data, since SIV derives its counter from the tag and needs
  // it to decrypt.
  if (!cipher || !ctx || EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, const_cast<uint8_t*>(sealed.data())) !=
          1) {
    return std::nullopt;
  }
  int n = 0;
  for (ByteView ad : associated) {
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &n, in(ad), static_cast<int>(ad.size())) != 1)
      return std::nullopt;
  }
  const ByteView body = sealed.subspan(kTagSize);
  Bytes out(body.size());
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, in(body), static_cast<int>(body.size())) != 1 ||
      static_cast<size_t>(n) != body.size() || EVP_DecryptFinal_ex(ctx.get(), out.data(), &n) != 1) {
    return std::nullopt;
  }
  return out;
}

// The key must be 32 bytes, and a nonce must not be used twice with one key, as that breaks GCM's
// secrecy and its tag. The nonce length is set between the two init calls, because the second one
// reads that many bytes.
bool gcm_seal_to(ByteView key, ByteView nonce, ByteView plain, uint8_t* out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || key.size() != 32 ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return false;
  }
  size_t done = 0;
  // EVP lengths are ints: large files go through in pieces.
  constexpr size_t kPiece = 1u << 30;
  // A plaintext of 2.5 GiB takes three rounds of 1, 1 and 0.5 GiB. An empty one takes none and
  // leaves only the tag.
  while (done < plain.size()) {
    const size_t piece = std::min(kPiece, plain.size() - done);
    int n = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &n, plain.data() + done, static_cast<int>(piece)) != 1) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  int n = 0;
  return EVP_EncryptFinal_ex(ctx.get(), out + done, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plain.size()) == 1;
}

std::optional<Bytes> gcm_seal(ByteView key, ByteView nonce, ByteView plain) {
  Bytes out(plain.size() + kTagSize);
  if (!gcm_seal_to(key, nonce, plain, out.data())) return std::nullopt;
  return out;
}

std::optional<Bytes> gcm_open(ByteView key, ByteView nonce, ByteView sealed) {
  if (sealed.size() < kTagSize || key.size() != 32) return std::nullopt;
  const size_t length = sealed.size() - kTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  Bytes out(length);
  size_t done = 0;
  constexpr size_t kPiece = 1u << 30;
  // The bytes written here are not yet verified. The tag is checked by the final call below, and
  // on a mismatch the buffer is dropped instead of returned.
  while (done < length) {
    const size_t piece = std::min(kPiece, length - done);
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data() + done, &n, sealed.data() + done, static_cast<int>(piece)) !=
        1) {
      return std::nullopt;
    }
    done += static_cast<size_t>(n);
  }
  int n = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize,
                          const_cast<uint8_t*>(sealed.data() + length)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + done, &n) != 1) {
    return std::nullopt;
  }
  return out;
}

std::string base64url(ByteView data) {
  std::string out;
  // The exact text length without padding: 1 byte needs 2 characters, 2 need 3 and 3 need 4.
  out.reserve((data.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain, filled up with zero bits. A single 0xFF gives the values 63 and 48,
  // which is "_w".
  if (const size_t rest = data.size() - i; rest > 0) {
    const uint32_t v = uint32_t{data[i]} << 16 | (rest > 1 ? uint32_t{data[i + 1]} << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    if (rest > 1) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<Bytes> from_base64url(std::string_view text) {
  // One character over a multiple of four holds only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    // Old bits run off the top of the accumulator; only the lowest `bits` still count. For "_w" it
    // reaches 4080 with 12 bits, gives out 255 and keeps four zero bits. "_x" would leave a 1
    // there and be refused below.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  // Left-over bits must be zero, else two texts would open to one byte string.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace core::crypto
