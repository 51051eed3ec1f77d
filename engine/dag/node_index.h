// NodeIndex: the change graph's nodes by the ID of their first op, kept as sorted runs of flat
// arrays. A lookup is two binary searches over packed keys; an insertion anywhere (new changes at
// a peer's end, lazily loaded blocks at its front, cuts in the middle) shifts at most one run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/ids.h"
#include "engine/dag/dag_node.h"

namespace yerl {

class NodeIndex {
 public:
  using Slot = std::shared_ptr<AppDagNode>;
  // A place in the index. Insertions shift places, so a kept one may name another entry later or
  // none: check it with valid() and look at what it holds.
  struct Pos {
    uint32_t run = 0;
    uint32_t at = 0;
  };

  bool empty() const { return runs_.empty(); }
  size_t size() const {
    size_t n = 0;
    for (const Run& r : runs_) n += r.keys.size();
    return n;
  }

  bool valid(Pos p) const { return p.run < runs_.size() && p.at < runs_[p.run].keys.size(); }
  ID key(Pos p) const { return runs_[p.run].keys[p.at]; }
  Slot& slot(Pos p) { return runs_[p.run].nodes[p.at]; }
  const Slot& slot(Pos p) const { return runs_[p.run].nodes[p.at]; }

  // The entry with the greatest key not above `id`; false when every key is above it.
  bool floor(ID id, Pos& out) const {
    auto r = std::upper_bound(firsts_.begin(), firsts_.end(), id);
    if (r == firsts_.begin()) return false;
    out.run = static_cast<uint32_t>(r - firsts_.begin() - 1);
    const std::vector<ID>& keys = runs_[out.run].keys;
    out.at = static_cast<uint32_t>(std::upper_bound(keys.begin(), keys.end(), id) - keys.begin() - 1);
    return true;
  }

  // Steps to the entry after / before `p` (which must be valid); false at the end / start.
  bool next(Pos& p) const {
    if (p.at + 1 < runs_[p.run].keys.size()) {
      ++p.at;
      return true;
    }
    if (p.run + 1 >= runs_.size()) return false;
    ++p.run;
    p.at = 0;
    return true;
  }
  bool prev(Pos& p) const {
    if (p.at > 0) {
      --p.at;
      return true;
    }
    if (p.run == 0) return false;
    --p.run;
    p.at = static_cast<uint32_t>(runs_[p.run].keys.size() - 1);
    return true;
  }

  // Stores `node` under `key`, replacing an entry with that key.
  void put(ID key, Slot node) {
    if (runs_.empty()) {
      runs_.emplace_back();
      runs_.back().keys.push_back(key);
      runs_.back().nodes.push_back(std::move(node));
      firsts_.push_back(key);
      return;
    }
    // The run whose first key is the greatest not above `key`, or the first run.
    auto r = std::upper_bound(firsts_.begin(), firsts_.end(), key);
    const size_t ri = r == firsts_.begin() ? 0 : static_cast<size_t>(r - firsts_.begin() - 1);
    Run& run = runs_[ri];
    auto at = std::lower_bound(run.keys.begin(), run.keys.end(), key);
    const size_t ai = static_cast<size_t>(at - run.keys.begin());
    if (at != run.keys.end() && *at == key) {
      run.nodes[ai] = std::move(node);
      return;
    }
    run.keys.insert(at, key);
    run.nodes.insert(run.nodes.begin() + static_cast<std::ptrdiff_t>(ai), std::move(node));
    if (ai == 0) firsts_[ri] = key;
    if (run.keys.size() > kRunMax) split(ri);
  }

  template <class F>
  void for_each(F&& f) const {
    for (const Run& r : runs_) {
      for (const Slot& n : r.nodes) f(n);
    }
  }

 private:
  // Long enough that the list of runs stays short, short enough that shifting one is cheap.
  static constexpr size_t kRunMax = 128;

  struct Run {
    std::vector<ID> keys;
    std::vector<Slot> nodes;
  };

  void split(size_t ri) {
    Run right;
    Run& left = runs_[ri];
    const auto half = static_cast<std::ptrdiff_t>(left.keys.size() / 2);
    right.keys.assign(left.keys.begin() + half, left.keys.end());
    right.nodes.assign(std::make_move_iterator(left.nodes.begin() + half),
                       std::make_move_iterator(left.nodes.end()));
    left.keys.resize(static_cast<size_t>(half));
    left.nodes.resize(static_cast<size_t>(half));
    const ID first = right.keys.front();
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(ri) + 1, std::move(right));
    firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(ri) + 1, first);
  }

  std::vector<Run> runs_;
  std::vector<ID> firsts_;  // the first key of every run
};

}  // namespace yerl
