// The document state's view of one text container: its rich text, kept unloaded (a plain list of
// chunks) after a snapshot until an operation needs the span tree, and the container-state
// operations on it: value, whole-content diff and local ops.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/op/op.h"
#include "engine/text/richtext_state.h"
#include "engine/text/text_diff.h"

namespace yerl {

// A text state not built yet: its chunks in order, and the styles whose anchors were seen.
class RichtextStateLoader {
 public:
  // Appends a chunk. An end anchor must follow its start anchor.
  void push(RichtextStateChunk chunk);
  const std::vector<RichtextStateChunk>& elements() const { return elements_; }
  std::uint64_t entity_len() const { return entity_index_; }
  bool has_styles() const { return !style_ranges_.empty() || !starts_.empty(); }
  // Builds the span tree and the style ranges.
  RichtextState into_state() &&;

 private:
  std::vector<RichtextStateChunk> elements_;
  std::unordered_map<ID, std::uint64_t> starts_;  // open styles: their start anchor's entity index
  std::uint64_t entity_index_ = 0;
  std::vector<LoadedStyleRange> style_ranges_;
};

class RichtextContainerState {
 public:
  explicit RichtextContainerState(ContainerIdx idx) : idx_(idx), cell_(RichtextState()) {}
  RichtextContainerState(ContainerIdx idx, RichtextStateLoader loader)
      : idx_(idx), cell_(std::move(loader)) {}

  ContainerIdx idx() const { return idx_; }
  bool is_loaded() const { return std::holds_alternative<RichtextState>(cell_); }
  // The loaded state, building it first when needed. Loading changes the form, not the content.
  RichtextState& state() const {
    if (RichtextState* s = std::get_if<RichtextState>(&cell_)) [[likely]]
      return *s;
    return load();
  }
  std::uint64_t change_count() const { return changes_; }
  // The chunks in order while the state is unloaded; null once it is loaded.
  const std::vector<RichtextStateChunk>* unloaded_chunks() const {
    const auto* loader = std::get_if<RichtextStateLoader>(&cell_);
    return loader ? &loader->elements() : nullptr;
  }

  // The text; does not load the state.
  YerlValue get_value() const;
  // The whole content as inserts with their styles.
  Diff to_diff() const;
  bool is_state_empty() const;
  // Applies a text op made locally with the stamp (peer, op.counter, lamport).
  vova::Result<void, YerlError> apply_local_op(const Op& op, PeerID peer, Lamport lamport);
  // apply_local_op's two text edits, for callers that hold the parts of the op.
  void insert_local_text(std::uint64_t pos, const BytesSlice& text, IdFull id, std::uint64_t unicode_len) {
    ++changes_;
    state().insert_counted_text(pos, text, id, unicode_len);
  }
  // Typing that continues the run just typed into; false, nothing changed, otherwise.
  bool extend_local_text(std::uint64_t pos, const BytesSpot& text, IdFull id, std::uint64_t unicode_len) {
    if (!state().extend_typed(pos, text, id, unicode_len)) return false;
    ++changes_;
    return true;
  }
  // Backspacing: RichtextState::cut_plain_run.
  std::optional<TextEntityRange> delete_local_run(std::uint64_t pos, std::uint64_t len) {
    std::optional<TextEntityRange> run = state().cut_plain_run(pos, len);
    if (run) ++changes_;
    return run;
  }
  void delete_local(const DeleteSpan& span) {
    ++changes_;
    // A leftward run of length k ending at p covers p - k + 1 .. p.
    const std::int64_t start = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
    state().drain_by_entity_index(static_cast<std::uint64_t>(start), span.atom_len());
  }
  // Applies an imported or checked-out change. Text appended to an unloaded state without styles
  // stays unloaded.
  void apply_diff(const TextDeltaRope& diff);
  // Applies a change and answers it as subscribers see it: event positions, styles as attributes.
  Diff apply_diff_and_convert(const TextDeltaRope& diff);

 private:
  // Appends the chunks of a delta that only adds text at the end of an unloaded state; false,
  // changing nothing, for any other delta.
  bool try_append_unloaded(const TextDeltaRope& diff);
  // Builds the state from the loader.
  RichtextState& load() const;

  ContainerIdx idx_;
  mutable std::variant<RichtextStateLoader, RichtextState> cell_;
  std::uint64_t changes_ = 0;
};

}  // namespace yerl
