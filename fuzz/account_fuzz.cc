// The account reader over any JSON: what reads has its devices, what fails names its fault
// without a place; merging the device fields into any value never loses them from an object.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/account/account.h"
#include "core/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = core::json::parse(text);
  if (!value.ok()) return 0;
  auto account = core::account::Account::from_value(*value);
  if (!account.ok() && (account.error().message.empty() || account.error().line != 0)) std::abort();
  if (account.ok() && value->is_object() && value->get("devices").items().size() != account->devices.size()) {
    std::abort();
  }
  auto merged = core::account::merge_objects(*value, core::account::device_fields("d", "p"));
  if (value->is_object() && merged.get("device") != core::json::Value("d")) std::abort();
  if (!value->is_object() && !(merged == *value)) std::abort();
  return 0;
}
