#include "engine/state/map_state.h"

#include <algorithm>

#include "engine/base/error.h"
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

MapState::MapState(const MapState& other)
    : small_(other.small_),
      large_(other.large_ ? std::make_unique<Large>(*other.large_) : nullptr),
      size_(other.size_),
      idx_(other.idx_) {
  if (other.children_) {
    children_ = std::make_unique<Children>();
    children_->small = other.children_->small;
    if (other.children_->large) {
      children_->large =
          std::make_unique<std::unordered_map<ContainerID, InternalString>>(*other.children_->large);
    }
  }
}

MapState& MapState::operator=(const MapState& other) {
  if (this != &other) *this = MapState(other);
  return *this;
}

MapState::~MapState() = default;

size_t MapState::entry_count() const { return large_ ? large_->size() : small_.size(); }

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

void MapState::add_child(const ContainerID& id, const InternalString& key) {
  if (!children_) children_ = std::make_unique<Children>();
  auto& small = children_->small;
  auto& large = children_->large;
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
  large = std::make_unique<std::unordered_map<ContainerID, InternalString>>(small.begin(), small.end());
  small.clear();
  small.shrink_to_fit();
  large->insert_or_assign(id, key);
}

void MapState::remove_child(const ContainerID& id) {
  if (!children_) return;
  if (children_->large) {
    children_->large->erase(id);
    return;
  }
  auto& small = children_->small;
  for (size_t i = 0; i < small.size(); ++i) {
    if (small[i].first == id) {
      small[i] = std::move(small.back());
      small.pop_back();
      return;
    }
  }
}

static_assert(sizeof(std::pair<InternalString, MapValue>) == 48);
static_assert(sizeof(MapState) == 56);

std::optional<MapValue> MapState::insert(const InternalString& key, MapValue value) {
  if (value.value) {
    if (const ContainerID* child = value.value->as_container()) add_child(*child, key);
  }
  const bool present = value.value.has_value();
  std::optional<MapValue> old;
  if (large_) {
    auto [it, inserted] = large_->try_emplace(key, value);
    if (!inserted) old = std::exchange(it->second, std::move(value));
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
      large_ = std::make_unique<Large>();
      for (Entry& e : small_) large_->emplace(std::move(e.first), std::move(e.second));
      small_.clear();
      small_.shrink_to_fit();
      large_->emplace(key, std::move(value));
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
  if (large_) {
    auto it = large_->find(key);
    if (it == large_->end()) return std::nullopt;
    out = std::move(it->second);
    large_->erase(it);
    if (large_->size() <= kSmallLimit) {
      small_.reserve(large_->size());
      for (auto& [k, v] : *large_) small_.push_back(Entry(k, std::move(v)));
      large_.reset();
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
  if (large_) {
    auto it = large_->find(key);
    return it == large_->end() ? nullptr : &it->second;
  }
  size_t at = lower_bound(key);
  if (at < small_.size() && small_[at].first.as_str() == key) return &small_[at].second;
  return nullptr;
}

const YerlValue* MapState::get(std::string_view key) const {
  const MapValue* entry = get_entry(key);
  return entry && entry->value ? &*entry->value : nullptr;
}

std::optional<InternalString> MapState::key_of_child(const ContainerID& child) const {
  if (!children_) return mergeable_key_of(child);
  if (children_->large) {
    auto it = children_->large->find(child);
    if (it == children_->large->end()) return mergeable_key_of(child);
    return it->second;
  }
  for (const auto& [id, key] : children_->small) {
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
  if (large_) {
    for (const auto& [k, v] : *large_) visit(k, v);
  } else {
    for (const Entry& e : small_) visit(e.first, e.second);
  }
}

std::vector<ContainerID> MapState::apply_local_op(const InternalString& key, MapValue value) {
  std::optional<MapValue> old = insert(key, std::move(value));
  std::vector<ContainerID> deleted;
  if (old && old->value) {
    if (const ContainerID* child = old->value->as_container()) deleted.push_back(*child);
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
