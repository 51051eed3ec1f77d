// A stand-in for the document's history in undo tests: it keeps the value of the root map "m"
// at every local version and answers diffs between versions from those snapshots (plus scripted
// extras), so undo runs end to end over map edits without the diff calculator.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/undo/undo_apply.h"
#include "engine/undo/undo_history.h"

namespace yerl {

class SnapshotHistory : public UndoHistory {
 public:
  explicit SnapshotHistory(YerlDoc doc) : doc_(std::move(doc)) {
    sub_ = doc_.subscribe_root([this](const DiffEvent& e) {
      if (e.batch->by == kTriggerLocal) snapshot(e.batch->to);
    });
  }

  static ContainerID map_id() { return ContainerID::new_root("m", ContainerType::Map); }

  std::vector<UndoPiece> pieces(const IdSpan& span) override {
    return split ? split(span) : pieces_of(doc_, span);
  }

  vova::Result<DiffBatch, YerlError> version_diff(const Frontiers& from, const Frontiers& to) override {
    diffs_asked.emplace_back(debug_string(from), debug_string(to));
    if (fail_diffs) return vova::err(YerlError::FrontiersNotFound{ID(1, 1)});
    DiffBatch batch;
    const YerlMap a = value_at(from);
    const YerlMap b = value_at(to);
    ResolvedMapDelta delta;
    for (const auto& [key, value] : b) {
      auto it = a.find(key);
      if (it == a.end() || !(it->second == value))
        delta.updated[InternalString(key)] = ResolvedMapValue{ValueOrHandler::from_value(value), IdLp()};
    }
    for (const auto& [key, value] : a) {
      if (b.count(key) == 0) delta.updated[InternalString(key)] = ResolvedMapValue{std::nullopt, IdLp()};
    }
    if (!delta.updated.empty()) {
      batch.containers.push_back(map_id());
      batch.diffs.emplace(map_id(), Diff(std::move(delta)));
    }
    if (extra) extra(from, to, batch);
    return batch;
  }

  vova::Result<void, YerlError> checkout(const Frontiers&) override {
    if (fail_checkout) return vova::err(YerlError::FrontiersNotFound{ID(1, 1)});
    return {};
  }

  std::optional<TextCursor> cursor_at(const ContainerID& id, uint64_t index, TextCursor::Side side) override {
    cursor_queries.push_back(index);
    if (!fresh_cursors) return std::nullopt;
    return TextCursor{ID(77, static_cast<Counter>(index)), id, side, index};
  }

  vova::Result<void, YerlError> apply_text_delta(const ContainerID& id,
                                                 const std::vector<TextDelta>& delta) override {
    text_applied.emplace_back(id, delta);
    return {};
  }

  // Replaces the document's own cut of a step, when set.
  std::function<std::vector<UndoPiece>(const IdSpan&)> split;
  // Scripted diffs added to every version diff.
  std::function<void(const Frontiers& from, const Frontiers& to, DiffBatch& batch)> extra;
  std::vector<std::pair<std::string, std::string>> diffs_asked;
  std::vector<std::pair<ContainerID, std::vector<TextDelta>>> text_applied;
  std::vector<uint64_t> cursor_queries;
  bool fresh_cursors = true;
  bool fail_diffs = false;
  bool fail_checkout = false;

 private:
  void snapshot(const Frontiers& at) {
    auto value = doc_.get_container_value(map_id());
    if (value && value->as_map()) snapshots_[debug_string(at)] = value->as_map()->entries();
  }
  YerlMap value_at(const Frontiers& f) const {
    auto it = snapshots_.find(debug_string(f));
    return it == snapshots_.end() ? YerlMap() : it->second;
  }

  YerlDoc doc_;
  Subscription sub_;
  std::map<std::string, YerlMap> snapshots_;
};

}  // namespace yerl
