// The blob modes written into the export header, and the exports a caller can ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"

namespace yerl {

// The mode code of a blob (byte 21 of its header).
enum class EncodeMode : uint8_t {
  OutdatedRle = 1,       // never written; read only to be refused
  OutdatedSnapshot = 2,  // never written; read only to be refused
  FastSnapshot = 3,
  FastUpdates = 4,
  Auto = 255,  // a configuration value, never in a blob
};

// The debug name of a mode ("FastSnapshot", ...).
std::string_view encode_mode_name(EncodeMode mode);

// What an export writes. Each variant names the blob mode it is written in.
struct ExportMode {
  struct Snapshot {};
  struct Updates {
    VersionVector from;
  };
  struct UpdatesInRange {
    std::vector<IdSpan> spans;
  };
  struct ShallowSnapshot {
    Frontiers frontiers;
  };
  struct StateOnly {
    std::optional<Frontiers> frontiers;  // none: the op log's latest version
  };
  struct SnapshotAt {
    Frontiers version;
  };
  std::variant<Snapshot, Updates, UpdatesInRange, ShallowSnapshot, StateOnly, SnapshotAt> v;

  static ExportMode snapshot() { return {Snapshot{}}; }
  static ExportMode updates(VersionVector from) { return {Updates{std::move(from)}}; }
  static ExportMode updates_in_range(std::vector<IdSpan> spans) { return {UpdatesInRange{std::move(spans)}}; }
  static ExportMode shallow_snapshot(Frontiers f) { return {ShallowSnapshot{std::move(f)}}; }
  static ExportMode state_only(std::optional<Frontiers> f = std::nullopt) {
    return {StateOnly{std::move(f)}};
  }
  static ExportMode snapshot_at(Frontiers version) { return {SnapshotAt{std::move(version)}}; }

  // FastUpdates for the two updates variants, FastSnapshot for the rest.
  EncodeMode blob_mode() const;
};

}  // namespace yerl
