// The signed-in account and its devices as the account service answers them, and the two pieces of
// the account request bodies that name this device. The records are read strictly, like every
// stored record: each key is required and must have its type, and an error names the first fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"

namespace core::account {

// One device signed in to the account.
struct SignedInDevice {
  std::string id;
  std::string name;
  std::string platform;
  double created = 0;    // in the unit of `seen`
  double seen = 0;       // last use, milliseconds since 1970-01-01 UTC
  bool current = false;  // the device whose session asked

  // The devices of an account: an array whose every element is one device; the first element that
  // does not read fails the whole list.
  static vova::Result<std::vector<SignedInDevice>, json::Error> read_list(const json::Value& value);
  bool operator==(const SignedInDevice&) const = default;
};

struct Account {
  std::string id;
  std::string email;
  double created = 0;  // the service's time number
  std::vector<SignedInDevice> devices;

  // From an object by key (unknown keys passed over) or from an array by position; errors such as
  // "missing field `devices`" or "invalid type: string \"true\", expected a boolean".
  static vova::Result<Account, json::Error> from_value(const json::Value& value);
  bool operator==(const Account&) const = default;
};

// {"device": name, "platform": platform}, the texts unchanged.
json::Value device_fields(std::string_view name, std::string_view platform);

// `first` with every member of `second` set into it, replacing what `first` held under the same
// key; `first` unchanged when either is not an object.
json::Value merge_objects(json::Value first, const json::Value& second);

}  // namespace core::account
