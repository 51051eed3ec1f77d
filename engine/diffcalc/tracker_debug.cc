// The tracker's text form (see engine/base/debug_forms.h).
#include <algorithm>
#include <vector>

#include "engine/base/debug_forms.h"
#include "engine/diffcalc/tracker.h"
#include "engine/state/state_debug.h"

namespace yerl {

namespace {

// A missing id takes the form debug_optional gives an empty optional, so a span without an origin
// still prints its field.
std::string debug_optional_id(std::optional<ID> id) {
  return debug_optional(id, [](const ID& x) { return debug_string(x); });
}

// A run of `len` atoms from `content`: a range of the text store or of the value table, a style
// anchor, a move anchor or content of a trimmed history's root.
std::string debug_chunk(const TrackerContent& content, uint32_t len) {
  // The range is half-open: index 5 with len 3 gives 5..8. The end is added in 64 bits, so a run
  // that reaches the top of the 32-bit range prints its true end instead of wrapping to a small
  // number.
  const std::string range =
      std::to_string(content.index) + ".." + std::to_string(uint64_t{content.index} + len);
  std::string value;
  switch (content.kind) {
    case TrackerContent::Kind::Text:
      value = range;
      break;
    case TrackerContent::Kind::Value:
      value = debug_wrap("Value", range);
      break;
    case TrackerContent::Kind::StyleStart:
    case TrackerContent::Kind::StyleEnd:
      value = DebugRecord("StyleAnchor")
                  .field("style", std::to_string(content.index))
                  .field("anchor_type",
                         debug_string(content.kind == TrackerContent::Kind::StyleStart ? AnchorType::Start
                                                                                       : AnchorType::End))
                  .finish();
      break;
    case TrackerContent::Kind::MoveAnchor:
      value = "MoveAnchor";
      break;
    case TrackerContent::Kind::Root:
      value = debug_wrap("Root", range);
      break;
  }
  return DebugRecord("RichtextChunk").field("value", value).finish();
}

}  // namespace

// Prints the statuses as they are stored. Being const, it does not walk them forward first, so
// while `lagging_` is set they still belong to `current_` and not to the version current_version()
// reports.
std::string Tracker::debug_string() const {
  const std::string spans = debug_list(rope_, [](const Span& s) {
    // A move anchor stands in for an element inserted elsewhere; a root's content has no op.
    const bool real =
        s.content.kind != TrackerContent::Kind::MoveAnchor && s.content.kind != TrackerContent::Kind::Root;
    // Inside this member the plain name debug_string finds the member itself and hides the free
    // overloads, hence the yerl:: prefix on those calls.
    return DebugRecord("FugueSpan")
        .field("id", yerl::debug_string(s.id))
        .field("real_id", debug_optional_id(real ? std::optional<ID>(s.id.id()) : std::nullopt))
        .field("status", yerl::debug_string(s.status))
        .field("diff_status",
               debug_optional(s.diff_status, [](const TrackerStatus& x) { return yerl::debug_string(x); }))
        .field("origin_left", debug_optional_id(s.origin_left.get()))
        .field("origin_right", debug_optional_id(s.origin_right.get()))
        .field("content", debug_chunk(s.content, s.len))
        .finish();
  });
  // ids_ is a hash map with no fixed order; sorting the peers makes equal trackers print the same
  // text.
  std::vector<PeerID> peers;
  for (const auto& entry : ids_) peers.push_back(entry.first);
  std::sort(peers.begin(), peers.end());
  std::string inserts = "{";
  for (PeerID peer : peers) {
    std::vector<Runs::Run> runs;
    for (const Fragment& f : ids_.at(peer)) {
      // Delete and Move fragments keep their targets in other fields and are skipped. A peer that
      // recorded only those still gets an entry, with an empty list.
      if (f.kind == Fragment::Kind::Insert || f.kind == Fragment::Kind::Root)
        runs.insert(runs.end(), f.runs.begin(), f.runs.end());
    }
    if (inserts.size() > 1) inserts += ", ";
    inserts += std::to_string(peer) + ": " + debug_list(runs, [](const Runs::Run& run) {
                 return DebugRecord("Insert")
                     .field("leaf", yerl::debug_string(run.first))
                     .field("len", std::to_string(run.second))
                     .finish();
               });
  }
  return DebugRecord("Tracker").field("spans", spans).field("inserts", inserts + "}").finish();
}

}  // namespace yerl
