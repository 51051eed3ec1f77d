// RichtextDiffCalculator: the difference of a text container between two versions, read off a
// tracker fed with the text's inserts, deletes and style anchors. Anchors refer to the calculator's
// list of style ops by index. The tracker is kept complete as the list calculator's is, and in a
// trimmed history starts from the text and the style anchors at the root.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/diffcalc/raw_diff.h"
#include "engine/diffcalc/shallow_root.h"
#include "engine/diffcalc/tracker.h"
#include "engine/text/style.h"

namespace yerl {

class OpLog;
struct Op;
struct RichOp;

class RichtextDiffCalculator {
 public:
  explicit RichtextDiffCalculator(ContainerIdx idx) : idx_(idx) {}

  void start_tracking(const OpLog& oplog, const VersionVector& base, const ShallowRoot* root);
  void apply_change(const OpLog& oplog, const RichOp& op, const VersionVector* before);
  TextDeltaRope calculate_diff(const OpLog& oplog, const DiffCalcVersionInfo& info);

 private:
  struct Style {
    StyleOpRef op;
    uint32_t end = 0;  // the end position its start op carries
  };
  void apply_op(const OpLog& oplog, const Op& op, PeerID peer, Lamport lamport);
  // The index of the style started at `id` in the list, searched newest first.
  std::optional<uint32_t> listed_style(ID id) const;
  // The index of the style started at `id`, looked up in the list (newest first) or the op log.
  std::optional<uint32_t> style_started_at(const OpLog& oplog, ID id);
  // Appends a style to the list; the newest style of an id is the one found by it.
  uint32_t push_style(Style style);
  void seed_from(const RichtextContainerState& text);
  // Pushes the root's characters from Root content index `at` on, `len` of them, the first with `id`.
  void push_root_text(TextDeltaRope& out, uint32_t at, uint32_t len, IdFull id) const;

  ContainerIdx idx_;
  Tracker tracker_;
  std::vector<Style> styles_;
  std::unordered_map<ID, uint32_t> style_index_;  // start op id to its newest index in styles_
  VersionVector complete_;                        // as in ListDiffCalculator
  bool rooted_ = false;
  // The root's text runs and, for each, the Root content index of its first character.
  std::vector<TextChunk> root_text_;
  std::vector<uint32_t> root_starts_;
};

}  // namespace yerl
