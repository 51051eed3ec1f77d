/*
 * Derives a workspace's keys from its password and salt, turning a key error into message text.
 */
#include "service/sync_keys.h"

namespace service {

Answer<SyncKeys> SyncKeys::make(std::string_view password, std::string_view salt) {
  auto keys = core::crypto::derive(password, salt);
  if (!keys) return vova::err(CoreError{std::string(core::message(keys.error()))});
  return SyncKeys(std::move(*keys));
}

}  // namespace service
