// Sheet values as the engine document holds them: numbers as doubles, colours as lists of four,
// points and pressures as little-endian doubles in one byte string, a tie as one map value and a
// link card as the entries of a child map. Writers and readers of the sheet document share these.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/json/value.h"
#include "core/records/card.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"
#include "engine/base/value.h"

namespace core::doc {

// Whether two plain values count as unchanged for writing: doubles within 1e-7, byte strings of
// equal length whose doubles are pairwise within 1e-7, lists and maps element by element by the
// same rule, everything else (a double against an integer too) by the engine's exact equality.
bool same_value(const yerl::YerlValue& a, const yerl::YerlValue& b);

// The engine value mirroring a JSON value: integers as 64-bit integers (above the signed range as
// the nearest double), other numbers as doubles, arrays as lists and objects as map values.
yerl::YerlValue value_from_json(const json::Value& value);

// The id text of a thing.
yerl::YerlValue id_value(const Uuid& id);
// r, g, b, a as a list of four doubles.
yerl::YerlValue colour_value(const Rgba& colour);
// x then y of each point, little-endian doubles: the points' own bytes, shared.
yerl::YerlValue points_value(const doc::Points& points);
yerl::YerlValue floats_value(std::span<const double> values);
// The tie as one map value; its ends as the node holds them (relative).
yerl::YerlValue tie_value(const TieV1& tie);
// The entries of a card's child map, in key order: "record" as its compact JSON text, every other
// member as value_from_json of it. Empty when the card does not write as an object.
std::vector<std::pair<std::string, yerl::YerlValue>> card_entries(const Card& card);

// Readers: none when the value is not of the form named.
// A text as a sheet may hold it: bytes that are no UTF-8 (a peer's change may carry any) become
// U+FFFD, so what is read can always be written to a sheet.json that reads again.
std::string read_text(std::string_view bytes);
// A double, or a 64-bit integer taken as a double.
std::optional<double> read_number(const yerl::YerlValue& value);
// A text that reads as a UUID.
std::optional<Uuid> read_id(const yerl::YerlValue& value);
// The numbers of a list (other items skipped) when there are exactly four.
std::optional<Rgba> read_colour(const yerl::YerlValue& value);
// A byte string as consecutive little-endian doubles; trailing bytes are ignored.
std::optional<std::vector<double>> read_floats(const yerl::YerlValue& value);
// Those doubles in (x, y) pairs; an odd last one is dropped. Whole pairs are shared, not copied.
std::optional<doc::Points> read_points(const yerl::YerlValue& value);
// A map value with "id", "ax", "ay", "bx", "by" and "seed"; "from", "to" and "head" when they read.
std::optional<TieV1> read_tie(const yerl::YerlValue& value);
// The entry `key` of a map value when it is a UUID text.
std::optional<Uuid> uuid_field(const yerl::YerlMapValue& map, std::string_view key);

}  // namespace core::doc
