// Any bytes either fail to open as a blob or a sealed name under fixed keys, or open; a name that
// opens seals back to exactly the text given, since sealing names is deterministic and each byte
// string has one Base64 spelling.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/crypto.h"

namespace {

core::crypto::SyncKeys fixed_keys() {
  core::crypto::SyncKeys k;
  for (size_t i = 0; i < k.file_key.size(); ++i) k.file_key[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < k.name_key.size(); ++i) k.name_key[i] = static_cast<uint8_t>(i * 5 + 3);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::crypto;
  static const SyncKeys keys = fixed_keys();
  const ByteView bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto plain = open(keys, bytes); plain.ok() && size > 0) {
    if (plain->size() + 28 != size) std::abort();
  }
  if (auto name = open_name(keys, text); name.ok()) {
    if (seal_name(keys, *name) != text) std::abort();
  }
  // Sealed and opened again, any bytes come back whole.
  if (auto sealed = seal(keys, bytes); sealed.ok()) {
    auto back = open(keys, *sealed);
    if (!back.ok() || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
  }
  return 0;
}
