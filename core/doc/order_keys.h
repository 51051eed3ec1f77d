// Order keys of a sheet's things: fractional indices that carry the drawing order inside the
// unordered maps of the sheet document. The byte rules are the engine's fractional index; keys
// are never jittered, so the same sheet always gets the same keys on every device.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/doc/sheet_model.h"

namespace core::order {

using doc::OrderKey;

// A key strictly between the bounds (either may be absent; neither gives "80"), or none when the
// rules find no key there.
std::optional<OrderKey> new_key(const OrderKey* lower, const OrderKey* upper);

// n keys rising strictly between the bounds, made by bisection; empty for n = 0; none when both
// bounds are given and lower is not below upper, or when no key fits.
std::optional<std::vector<OrderKey>> keys_evenly(const OrderKey* lower, const OrderKey* upper, size_t n);

// The "z" text of a key: two upper-case hexadecimal digits per byte.
std::string key_text(const OrderKey& key);

// The key a "z" text holds: a non-empty, even number of hexadecimal digits in either case; none
// for anything else.
std::optional<OrderKey> read_key_text(std::string_view text);

// Given the key each place of a list holds in its new order (none where it has none), the places
// that need a new key and their keys, ascending by place. The longest strictly rising run of keys
// is kept; the others get keys spread evenly between the kept ones. When keys read from another
// device leave no room between kept keys, the whole list is keyed afresh instead.
std::vector<std::pair<size_t, OrderKey>> assign_keys(std::span<const std::optional<OrderKey>> keys);

}  // namespace core::order
