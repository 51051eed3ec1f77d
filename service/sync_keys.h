// SyncKeys: the keys of one workspace, made once from its password and salt and never changed,
// so it may be shared between threads.
#pragma once

#include <string>
#include <string_view>

#include "core/sync/crypto.h"
#include "service/frame.h"

namespace service {

class SyncKeys {
 public:
  // Derives the keys (about a third of a second); fails with the text of the key error.
  static Answer<SyncKeys> make(std::string_view password, std::string_view salt);
  // Keys the core derived already.
  static SyncKeys adopt(core::crypto::SyncKeys keys) { return SyncKeys(std::move(keys)); }

  // The key hash as the service keeps it, 64 lower-case hex digits.
  std::string key_hash() const { return keys_.key_hash; }
  const core::crypto::SyncKeys& keys() const { return keys_; }

 private:
  explicit SyncKeys(core::crypto::SyncKeys keys) : keys_(std::move(keys)) {}

  core::crypto::SyncKeys keys_;
};

}  // namespace service
