/*
 * Describes the account records to the JSON codec as tables of keys and member pointers, and
 * builds the device part of request bodies. Reading goes through json::read_value, which works
 * from those tables, so a new record member needs an entry here to be read. The specialisations
 * stand ahead of the functions that use them, as C++ requires.
 */
#include "core/account/account.h"

#include <tuple>
#include <utility>

#include "core/json/codec.h"

namespace core::json {

template <>
struct Fields<account::SignedInDevice> {
  using D = account::SignedInDevice;
  static constexpr std::string_view expected = "struct SignedInDevice";
  static constexpr auto list = std::make_tuple(
      required("id", &D::id), required("name", &D::name), required("platform", &D::platform),
      required("created", &D::created), required("seen", &D::seen), required("current", &D::current));
};

template <>
struct Fields<account::Account> {
  using A = account::Account;
  static constexpr std::string_view expected = "struct Account";
  // The order matters as well as the names, since an account may come as an array read by
  // position: id, email, created, devices.
  static constexpr auto list =
      std::make_tuple(required("id", &A::id), required("email", &A::email), required("created", &A::created),
                      required("devices", &A::devices));
};

}  // namespace core::json

namespace core::account {

vova::Result<std::vector<SignedInDevice>, json::Error> SignedInDevice::read_list(const json::Value& value) {
  return json::read_value<std::vector<SignedInDevice>>(value);
}

vova::Result<Account, json::Error> Account::from_value(const json::Value& value) {
  return json::read_value<Account>(value);
}

json::Value device_fields(std::string_view name, std::string_view platform) {
  return json::Object{{"device", name}, {"platform", platform}};
}

json::Value merge_objects(json::Value first, const json::Value& second) {
  json::Object* into = first.if_object();
  const json::Object* from = second.if_object();
  // Both pointers look into the values themselves, so the loop changes `first` in place. On a
  // shared key `second` wins: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}.
  if (!into || !from) return first;
  for (const auto& [key, value] : *from) into->set(key, value);
  return first;
}

}  // namespace core::account
