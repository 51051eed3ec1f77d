// A workspace's keys and the sealing of its files, names and content hashes. The service sees
// only what these functions seal; every device of a workspace must seal exactly alike, so the
// parameters, labels and layouts here are fixed for good.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/error.h"
#include "core/sync/primitives.h"

namespace core::crypto {

// The keys of one workspace, made once from its password and salt.
struct SyncKeys {
  std::string key_hash;                // 64 lower-case hex digits, compared to tell a wrong password
  std::array<uint8_t, 32> file_key{};  // AES-256-GCM, file contents
  std::array<uint8_t, 64> name_key{};  // AES-SIV: S2V key, then CTR key

  bool operator==(const SyncKeys&) const = default;
};

// The keys for `password` (taken in NFKC, so every spelling of one text gives one key) and the
// workspace's `salt` text, used as its UTF-8 bytes. Costs about a third of a second and 32 MiB.
vova::Result<SyncKeys, CryptoError> derive(std::string_view password, std::string_view salt);

// A file's blob: a fresh random 12-byte nonce, the AES-256-GCM ciphertext and its tag; an empty
// file seals to an empty blob. Fails (NotSealed) when the random source gives no nonce.
vova::Result<Bytes, CryptoError> seal(const SyncKeys& keys, ByteView plain);
// The file a blob holds; WrongKey when it is damaged or sealed under other keys.
vova::Result<Bytes, CryptoError> open(const SyncKeys& keys, ByteView sealed);

// A path or content hash sealed deterministically (AES-SIV, one empty associated-data string),
// as URL-safe Base64 without padding.
std::string seal_name(const SyncKeys& keys, std::string_view text);
// The text a sealed name holds; WrongKey unless it decodes exactly, verifies and is UTF-8.
vova::Result<std::string, CryptoError> open_name(const SyncKeys& keys, std::string_view sealed);

// The name of the blob holding `plain`: its sealed content hash, equal for equal contents.
std::string blob_name(const SyncKeys& keys, ByteView plain);

}  // namespace core::crypto

namespace core::sync {

// One 32-byte key from the workspace's master key: HKDF-SHA-256 with `salt` (empty allowed) and
// `label` as its info.
std::array<uint8_t, 32> derive_key(crypto::ByteView master, crypto::ByteView salt, crypto::ByteView label);

}  // namespace core::sync
