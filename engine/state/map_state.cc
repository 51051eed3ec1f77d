#include "engine/state/map_state.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/base/probed_erase.h"
#include "engine/state/mergeable.h"

namespace yerl {

namespace {

ResolvedMapValue resolve(const MapValue& v, const std::optional<ContainerID>& own_id,
                         const InternalString& key) {
  ResolvedMapValue out;
  out.idlp = v.idlp();
  if (v.value) {
    YerlValue value = own_id ? mergeable::translate_marker(*v.value, *own_id, key) : *v.value;
    out.value = ValueOrHandler::from_value(std::move(value));
  }
  return out;
}

}  // namespace

MapState::Large::Large(std::vector<Entry>&& sorted) : size_(sorted.size()) {
  if (!sorted.empty()) runs_.push_back(std::move(sorted));
}

size_t MapState::Large::run_for(std::string_view key) const {
  size_t lo = 0, hi = runs_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (runs_[mid].back().first.as_str() < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < runs_.size() ? lo : runs_.size() - 1;
}

namespace {

template <class Entry>
auto entry_at_or_after(std::vector<Entry>& run, std::string_view key) {
  return std::lower_bound(run.begin(), run.end(), key,
                          [](const Entry& e, std::string_view k) { return e.first.as_str() < k; });
}

}  // namespace

MapValue* MapState::Large::find(std::string_view key) {
  if (runs_.empty()) return nullptr;
  std::vector<Entry>& run = runs_[run_for(key)];
  auto it = entry_at_or_after(run, key);
  return it != run.end() && it->first.as_str() == key ? &it->second : nullptr;
}

std::pair<MapValue*, bool> MapState::Large::try_emplace(const InternalString& key, MapValue value) {
  if (runs_.empty()) {
    runs_.emplace_back().emplace_back(key, std::move(value));
    size_ = 1;
    return {&runs_[0][0].second, true};
  }
  size_t r = run_for(key);
  auto it = entry_at_or_after(runs_[r], key);
  if (it != runs_[r].end() && it->first == key) return {&it->second, false};
  size_t at = static_cast<size_t>(it - runs_[r].begin());
  if (runs_[r].size() >= kRun) {
    if (r + 1 == runs_.size() && at == runs_[r].size()) {
      // Past the last key a new run starts, so that keys written in order fill their runs.
      runs_.emplace_back();
      ++r;
      at = 0;
    } else {
      std::vector<Entry>& full = runs_[r];
      std::vector<Entry> right(std::make_move_iterator(full.begin() + kRun / 2),
                               std::make_move_iterator(full.end()));
      full.erase(full.begin() + kRun / 2, full.end());
      full.shrink_to_fit();
      runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(r) + 1, std::move(right));
      if (at > kRun / 2) {
        ++r;
        at -= kRun / 2;
      }
    }
  }
  std::vector<Entry>& run = runs_[r];
  // Grown by quarters: a run's slack stays small.
  if (run.size() == run.capacity())
    run.reserve(std::min(kRun, std::max<size_t>(4, run.size() + run.size() / 4)));
  run.insert(run.begin() + static_cast<ptrdiff_t>(at), Entry(key, std::move(value)));
  ++size_;
  return {&run[at].second, true};
}

std::optional<MapValue> MapState::Large::erase(std::string_view key) {
  if (runs_.empty()) return std::nullopt;
  const size_t r = run_for(key);
  std::vector<Entry>& run = runs_[r];
  auto it = entry_at_or_after(run, key);
  if (it == run.end() || !(it->first.as_str() == key)) return std::nullopt;
  std::optional<MapValue> out = std::move(it->second);
  run.erase(it);
  --size_;
  if (run.empty()) {
    runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(r));
  } else if (run.size() < run.capacity() / 4) {
    run.shrink_to_fit();
  }
  return out;
}

std::vector<MapState::Entry> MapState::Large::take_all() {
  std::vector<Entry> out;
  out.reserve(size_);
  for (std::vector<Entry>& run : runs_) {
    for (Entry& e : run) out.push_back(std::move(e));
  }
  runs_.clear();
  size_ = 0;
  return out;
}

MapState::MapState(const MapState& other)
    : small_(other.small_),
      extra_(other.extra_ ? std::make_unique<Extra>(*other.extra_) : nullptr),
      size_(other.size_),
      idx_(other.idx_) {}

MapState& MapState::operator=(const MapState& other) {
  if (this != &other) *this = MapState(other);
  return *this;
}

MapState::~MapState() = default;

size_t MapState::entry_count() const { return large() ? large()->size() : small_.size(); }

size_t MapState::lower_bound(std::string_view key) const {
  size_t lo = 0, hi = small_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (small_[mid].first.as_str() < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

MapState::ChildTable::ChildTable(std::vector<ChildKey>&& pairs) : pairs_(std::move(pairs)) { grow(); }

size_t MapState::ChildTable::slot_of(const ContainerID& id) const {
  for (size_t i = home(id); slots_[i] != 0; i = (i + 1) & mask()) {
    if (pairs_[slots_[i] - 1].first == id) return i;
  }
  return slots_.size();
}

const InternalString* MapState::ChildTable::find(const ContainerID& id) const {
  const size_t i = slot_of(id);
  return i == slots_.size() ? nullptr : &pairs_[slots_[i] - 1].second;
}

void MapState::ChildTable::place(uint32_t index) {
  size_t i = home(pairs_[index].first);
  while (slots_[i] != 0) i = (i + 1) & mask();
  slots_[i] = index + 1;
}

void MapState::ChildTable::grow() {
  size_t n = 16;
  while (pairs_.size() + 1 > n / 8 * 7) n *= 2;
  slots_.assign(n, 0);
  for (size_t i = 0; i < pairs_.size(); ++i) place(static_cast<uint32_t>(i));
}

void MapState::ChildTable::insert_or_assign(const ContainerID& id, const InternalString& key) {
  if (const size_t i = slot_of(id); i != slots_.size()) {
    pairs_[slots_[i] - 1].second = key;
    return;
  }
  if (pairs_.size() >= UINT32_MAX - 1) internal_error("a map holds too many children to index");
  pairs_.emplace_back(id, key);
  if (pairs_.size() > slots_.size() / 8 * 7) {
    grow();
  } else {
    place(static_cast<uint32_t>(pairs_.size() - 1));
  }
}

void MapState::ChildTable::erase(const ContainerID& id) {
  const size_t i = slot_of(id);
  if (i == slots_.size()) return;
  const uint32_t index = slots_[i] - 1;
  erase_probed(slots_, i, [&](uint32_t slot) { return home(pairs_[slot - 1].first); });
  // The last pair takes the freed place, and its slot follows it.
  const uint32_t last = static_cast<uint32_t>(pairs_.size() - 1);
  if (index != last) {
    size_t j = home(pairs_[last].first);
    while (slots_[j] != last + 1) j = (j + 1) & mask();
    slots_[j] = index + 1;
    pairs_[index] = std::move(pairs_[last]);
  }
  pairs_.pop_back();
}

void MapState::add_child(const ContainerID& id, const InternalString& key) {
  Extra& extra = this->extra();
  if (!extra.children) extra.children.emplace();
  auto& small = extra.children->small;
  auto& large = extra.children->large;
  if (large) {
    large->insert_or_assign(id, key);
    return;
  }
  for (auto& [child, k] : small) {
    if (child == id) {
      k = key;
      return;
    }
  }
  if (small.size() < kSmallChildLimit) {
    small.emplace_back(id, key);
    return;
  }
  small.emplace_back(id, key);
  large.emplace(std::move(small));
  small = {};
}

void MapState::remove_child(const ContainerID& id) {
  Children* index = children();
  if (!index) return;
  if (index->large) {
    index->large->erase(id);
    return;
  }
  auto& small = index->small;
  for (size_t i = 0; i < small.size(); ++i) {
    if (small[i].first == id) {
      small[i] = std::move(small.back());
      small.pop_back();
      return;
    }
  }
}

static_assert(sizeof(std::pair<InternalString, MapValue>) == 40);
static_assert(sizeof(MapState) == 40);

std::optional<MapValue> MapState::insert(const InternalString& key, MapValue value) {
  if (value.value) {
    if (const ContainerID* child = value.value->as_container()) add_child(*child, key);
  }
  const bool present = value.value.has_value();
  std::optional<MapValue> old;
  if (Large* large = this->large()) {
    auto [at, inserted] = large->try_emplace(key, value);
    if (!inserted) old = std::exchange(*at, std::move(value));
  } else {
    size_t at = lower_bound(key);
    if (at < small_.size() && small_[at].first == key) {
      old = std::exchange(small_[at].second, std::move(value));
    } else if (small_.size() < kSmallLimit) {
      // Grown by halves rather than doubled: a record written key by key ends near its size.
      if (small_.size() == small_.capacity())
        small_.reserve(std::min(kSmallLimit, std::max<size_t>(2, small_.size() + small_.size() / 2)));
      small_.insert(small_.begin() + static_cast<ptrdiff_t>(at), Entry(key, std::move(value)));
    } else {
      std::vector<Entry> sorted;
      sorted.reserve(small_.size() + 1);
      for (size_t i = 0; i < small_.size(); ++i) {
        if (i == at) sorted.emplace_back(key, std::move(value));
        sorted.push_back(std::move(small_[i]));
      }
      if (at == small_.size()) sorted.emplace_back(key, std::move(value));
      small_.clear();
      small_.shrink_to_fit();
      extra().large.emplace(std::move(sorted));
    }
  }
  // size counts present values, also when a write turns a tombstone live or the reverse.
  const bool was_present = old && old->value.has_value();
  if (present && !was_present) ++size_;
  if (!present && was_present) --size_;
  if (was_present) {
    // The replaced child leaves the index unless the new value is that same child, or the child
    // is now held under another key.
    if (const ContainerID* child = old->value->as_container()) {
      const MapValue* current = get_entry(key);
      const ContainerID* kept = current && current->value ? current->value->as_container() : nullptr;
      if (!(kept && *kept == *child) && key_of_child(*child) == key) remove_child(*child);
    }
  }
  return old;
}

std::optional<MapValue> MapState::remove(const InternalString& key) {
  std::optional<MapValue> out;
  if (Large* large = this->large()) {
    out = large->erase(key);
    if (!out) return std::nullopt;
    if (large->size() <= kSmallLimit) {
      small_ = large->take_all();
      extra_->large.reset();
      if (!extra_->children) extra_.reset();
    }
  } else {
    size_t at = lower_bound(key);
    if (at >= small_.size() || !(small_[at].first == key)) return std::nullopt;
    out = std::move(small_[at].second);
    small_.erase(small_.begin() + static_cast<ptrdiff_t>(at));
  }
  if (out->value) {
    --size_;
    if (const ContainerID* child = out->value->as_container()) remove_child(*child);
  }
  return out;
}

const MapValue* MapState::get_entry(std::string_view key) const {
  if (const Large* large = this->large()) return large->find(key);
  size_t at = lower_bound(key);
  if (at < small_.size() && small_[at].first.as_str() == key) return &small_[at].second;
  return nullptr;
}

const YerlValue* MapState::get(std::string_view key) const {
  const MapValue* entry = get_entry(key);
  return entry && entry->value ? &*entry->value : nullptr;
}

std::optional<InternalString> MapState::key_of_child(const ContainerID& child) const {
  const Children* index = children();
  if (!index) return mergeable_key_of(child);
  if (index->large) {
    const InternalString* key = index->large->find(child);
    if (!key) return mergeable_key_of(child);
    return *key;
  }
  for (const auto& [id, key] : index->small) {
    if (id == child) return key;
  }
  return mergeable_key_of(child);
}

std::optional<InternalString> MapState::mergeable_key_of(const ContainerID& child) const {
  // A mergeable child is held as a marker, not a container value, so the index does not know it;
  // its name gives the key, and the marker there (checked against the parent the name gives)
  // tells that this map holds it.
  auto parsed = mergeable::parse(child);
  if (!parsed) return std::nullopt;
  const YerlValue* value = get(parsed->second.as_str());
  if (!value) return std::nullopt;
  const auto type = parse_mergeable_marker(*value, parsed->first, parsed->second.as_str());
  if (!type || *type != child.container_type()) return std::nullopt;
  return std::move(parsed->second);
}

void MapState::for_each(const std::function<void(const InternalString&, const MapValue&)>& visit) const {
  if (const Large* large = this->large()) {
    large->for_each([&](const Entry& e) { visit(e.first, e.second); });
  } else {
    for (const Entry& e : small_) visit(e.first, e.second);
  }
}

std::vector<ContainerID> MapState::apply_local_op(const InternalString& key, MapValue value,
                                                  std::optional<YerlValue>* replaced_binary) {
  std::optional<MapValue> old = insert(key, std::move(value));
  std::vector<ContainerID> deleted;
  if (old && old->value) {
    if (const ContainerID* child = old->value->as_container()) deleted.push_back(*child);
    if (replaced_binary && old->value->as_binary()) *replaced_binary = std::move(old->value);
  }
  return deleted;
}

Diff MapState::apply_diff_and_convert(const MapDiff& diff, const std::optional<ContainerID>& own_id,
                                      DiffMode mode) {
  ResolvedMapDelta delta;
  for (const auto& [key, write] : diff) {
    if (!write) {
      if (mode != DiffMode::Checkout) internal_error("assertion failed: key removal outside a checkout");
      remove(key);
      delta.updated.insert_or_assign(key, ResolvedMapValue{std::nullopt, IdLp(0, UINT32_MAX)});
      continue;
    }
    if (mode == DiffMode::Import || mode == DiffMode::ImportGreaterUpdates) {
      const MapValue* current = get_entry(key);
      if (current && current->idlp() > write->idlp()) continue;
    }
    insert(key, *write);
    delta.updated.insert_or_assign(key, resolve(*write, own_id, key));
  }
  return Diff(std::move(delta));
}

Diff MapState::to_diff(const std::optional<ContainerID>& own_id) const {
  ResolvedMapDelta delta;
  for_each([&](const InternalString& key, const MapValue& v) {
    delta.updated.emplace(key, resolve(v, own_id, key));
  });
  return Diff(std::move(delta));
}

YerlValue MapState::get_value() const {
  YerlMap out;
  out.reserve(size_);
  for_each([&](const InternalString& key, const MapValue& v) {
    if (v.value) out.emplace(std::string(key.as_str()), *v.value);
  });
  return YerlValue::map(std::move(out));
}

}  // namespace yerl
