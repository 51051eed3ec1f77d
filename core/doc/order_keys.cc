/*
 * Makes and parses the keys that carry drawing order, and keeps a table of them by id. Key making
 * is left to the engine's fractional index, with keys converted on the way in and out; assign_keys
 * builds on keys_evenly to rekey as few places of a list as it can. Separately, settle folds the
 * queued changes in waiting_ into sorted_, which stays ascending by id with one entry per id, as
 * its binary search and merge both need.
 */
#include "core/doc/order_keys.h"

#include <algorithm>

#include "engine/tree/fractional_index.h"

namespace core::order {

namespace {

yerl::FractionalIndex to_index(const OrderKey& key) { return yerl::FractionalIndex::from_bytes(key.bytes()); }

OrderKey from_index(const yerl::FractionalIndex& index) { return OrderKey(index.bytes()); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<OrderKey> new_key(const OrderKey* lower, const OrderKey* upper) {
  // The converted bounds live in these locals because the engine takes pointers; a null pointer
  // leaves that side open.
  std::optional<yerl::FractionalIndex> lo, hi;
  if (lower) lo = to_index(*lower);
  if (upper) hi = to_index(*upper);
  auto key = yerl::FractionalIndex::make(lo ? &*lo : nullptr, hi ? &*hi : nullptr);
  if (!key) return std::nullopt;
  return from_index(*key);
}

std::optional<std::vector<OrderKey>> keys_evenly(const OrderKey* lower, const OrderKey* upper, size_t n) {
  std::optional<yerl::FractionalIndex> lo, hi;
  if (lower) lo = to_index(*lower);
  if (upper) hi = to_index(*upper);
  auto made = yerl::FractionalIndex::generate_n_evenly(lo ? &*lo : nullptr, hi ? &*hi : nullptr, n);
  if (!made) return std::nullopt;
  std::vector<OrderKey> out;
  out.reserve(made->size());
  for (const yerl::FractionalIndex& key : *made) out.push_back(from_index(key));
  return out;
}

std::string key_text(const OrderKey& key) { return to_index(key).to_string(); }

std::optional<OrderKey> read_key_text(std::string_view text) {
  // An even length also keeps text[i + 1] in range below.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "80" gives 8 << 4 | 0 = 128.
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  // Bytes are not checked for the terminator, so such keys can reach assign_keys.
  return OrderKey(std::move(bytes));
}

std::vector<std::pair<size_t, OrderKey>> assign_keys(std::span<const std::optional<OrderKey>> keys) {
  const size_t n = keys.size();
  constexpr size_t kNone = static_cast<size_t>(-1);

  // Longest strictly rising run: tails[j] ends the best run of length j + 1 found so far.
  std::vector<size_t> tails;
  std::vector<size_t> link(n, kNone);
  for (size_t p = 0; p < n; ++p) {
    if (!keys[p]) continue;
    const OrderKey& k = *keys[p];
    // Keys at tails rise strictly, so a binary search works. For 80, 90, 85, A0 the 85 takes the
    // slot of 90, A0 then links to 85, and places 0, 2 and 3 are kept; place 1 gets a key between
    // 80 and 85. An equal key replaces its twin instead of extending the run, so duplicates are
    // never both kept.
    const auto below =
        std::partition_point(tails.begin(), tails.end(), [&](size_t t) { return *keys[t] < k; });
    const size_t c = static_cast<size_t>(below - tails.begin());
    if (c > 0) link[p] = tails[c - 1];
    if (c == tails.size()) {
      tails.push_back(p);
    } else {
      tails[c] = p;
    }
  }
  std::vector<bool> kept(n, false);
  // Links run backwards from the end of the longest run; kNone marks its first place.
  for (size_t p = tails.empty() ? kNone : tails.back(); p != kNone; p = link[p]) kept[p] = true;

  std::vector<std::pair<size_t, OrderKey>> out;
  std::vector<size_t> gap;
  const OrderKey* before = nullptr;
  auto fill_gap = [&](const OrderKey* after) {
    if (gap.empty()) return true;
    auto made = keys_evenly(before, after, gap.size());
    if (!made) return false;
    for (size_t i = 0; i < gap.size(); ++i) out.emplace_back(gap[i], (*made)[i]);
    gap.clear();
    return true;
  };
  bool spread = true;
  for (size_t p = 0; p < n && spread; ++p) {
    if (!kept[p]) {
      gap.push_back(p);
      continue;
    }
    // The gap must be filled before `before` moves on, since it is the gap's lower bound.
    spread = fill_gap(&*keys[p]);
    before = &*keys[p];
  }
  // Places after the last kept key have no upper bound; if nothing was kept, this one gap is the
  // whole list.
  if (spread) spread = fill_gap(nullptr);
  if (spread) return out;

  // Only keys written elsewhere (not ending with the terminator) can leave no room between kept
  // keys; a sheet must stay saveable, so every place gets a fresh key.
  out.clear();
  auto fresh = keys_evenly(nullptr, nullptr, n);
  for (size_t p = 0; p < n; ++p) out.emplace_back(p, (*fresh)[p]);
  return out;
}

}  // namespace core::order

namespace core::doc {

void OrderKeys::settle() const {
  if (waiting_.empty()) return;
  const auto before = [](const Entry& e, const Uuid& id) { return e.first < id; };
  if (waiting_.size() <= 8) {
    // A few changes, as a drawn line makes: each is put in its place.
    for (auto& [id, key] : waiting_) {
      auto at = std::lower_bound(sorted_.begin(), sorted_.end(), id, before);
      const bool there = at != sorted_.end() && at->first == id;
      if (key && there) {
        at->second = std::move(*key);
      } else if (key) {
        // A full sheet's table grows by an eighth, not twice over.
        if (sorted_.size() == sorted_.capacity()) {
          // reserve may move the table and invalidate `at`, so the position is carried over as an
          // offset. A full table of 800 grows to 800 + 100 + 16 = 916.
          const auto place = at - sorted_.begin();
          sorted_.reserve(sorted_.size() + sorted_.size() / 8 + 16);
          at = sorted_.begin() + place;
        }
        sorted_.emplace(at, id, std::move(*key));
      } else if (there) {
        // A change without a key removes the id; if the id is not in the table, nothing happens.
        sorted_.erase(at);
      }
    }
    waiting_.clear();
    return;
  }
  // Many: sorted by id, a later change of an id after an earlier one, and merged in one pass.
  std::stable_sort(waiting_.begin(), waiting_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> merged;
  merged.reserve(sorted_.size() + waiting_.size());
  auto old = sorted_.begin();
  for (auto change = waiting_.begin(); change != waiting_.end();) {
    const Uuid id = change->first;
    auto last = change;
    while (change != waiting_.end() && change->first == id) last = change++;
    for (; old != sorted_.end() && old->first < id; ++old) merged.push_back(std::move(*old));
    // The old entry is skipped whether the change replaces it or removes it.
    if (old != sorted_.end() && old->first == id) ++old;
    if (last->second) merged.emplace_back(id, std::move(*last->second));
  }
  for (; old != sorted_.end(); ++old) merged.push_back(std::move(*old));
  merged.shrink_to_fit();
  sorted_ = std::move(merged);
  // A sheet's worth of waiting changes would otherwise keep its room.
  std::vector<std::pair<Uuid, std::optional<OrderKey>>>().swap(waiting_);
}

}  // namespace core::doc
