// Walking the ops of changes inside a counter span, as RichOps cut to the span.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/change/changes_block.h"
#include "engine/op/op.h"

namespace yerl {

// Changes to visit: index ranges of parsed blocks, entry after entry, then one trailing entry.
class ChangeSource {
 public:
  struct Entry {
    std::shared_ptr<const ChangesBlock> block;  // parsed
    size_t begin = 0;
    size_t end = 0;
  };

  ChangeSource(std::vector<Entry> entries, std::optional<Entry> trailing)
      : entries_(std::move(entries)), trailing_(std::move(trailing)) {}

  // The next block and change index, or none when every entry is done.
  std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> next();

 private:
  std::vector<Entry> entries_;
  size_t entry_ = 0;
  size_t index_ = 0;  // next index within the current entry (or the trailing one)
  bool started_ = false;
  std::optional<Entry> trailing_;
};

// The ops of one change that lie inside the counters start..end.
class ChangeOpsInSpan {
 public:
  ChangeOpsInSpan(std::shared_ptr<const ChangesBlock> block, size_t change, Counter start, Counter end)
      : block_(std::move(block)), change_(change), start_(start), end_(end) {}

  std::optional<RichOp> next();

 private:
  std::shared_ptr<const ChangesBlock> block_;
  size_t change_;
  Counter start_;
  Counter end_;
  size_t op_ = 0;
};

// The ops of every change of a source inside one span, then those of a trailing change.
class ChangeOpsInSpanFlatten {
 public:
  ChangeOpsInSpanFlatten(ChangeSource source, Counter start, Counter end)
      : source_(std::move(source)), start_(start), end_(end) {}
  ChangeOpsInSpanFlatten(ChangeSource source, Counter start, Counter end, ChangeOpsInSpan trailing)
      : source_(std::move(source)), start_(start), end_(end), trailing_(std::move(trailing)) {}

  std::optional<RichOp> next();

 private:
  ChangeSource source_;
  Counter start_;
  Counter end_;
  std::optional<ChangeOpsInSpan> current_;
  std::optional<ChangeOpsInSpan> trailing_;
  bool source_done_ = false;
};

}  // namespace yerl
