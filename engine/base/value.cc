#include "engine/base/value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/internal_string.h"
#include "engine/codec/hash.h"

namespace yerl {

size_t YerlKeyHash::operator()(std::string_view s) const noexcept { return hash_str(s); }

std::string YerlStringValue::unwrap() && {
  // With no weak references, a count of one cannot rise under us: nobody else holds the payload.
  std::shared_ptr<std::string> p = std::move(p_);
  p_ = std::make_shared<std::string>();
  if (p.use_count() == 1) return std::move(*p);
  return *p;
}

namespace {

// The payloads the outermost freeing on this thread has still to free; null when none is running.
thread_local std::vector<std::shared_ptr<const void>>* pending_payloads = nullptr;

// Frees a payload held by nobody else: its nested payloads join the stack instead of freeing
// inside it. It runs in destructors, so it must not need memory it cannot get: the outermost
// freeing takes none, and a payload the stack has no room for is freed in place, nesting on the
// call stack only as deep as memory stays short.
void release_payload(std::shared_ptr<const void> p) noexcept {
  if (!p || p.use_count() != 1) return;
  if (pending_payloads) {
    try {
      pending_payloads->push_back(std::move(p));
      return;
    } catch (...) {
      // push_back left `p` as it was.
    }
    p.reset();
    return;
  }
  std::vector<std::shared_ptr<const void>> pending;
  pending_payloads = &pending;
  p.reset();
  while (!pending.empty()) {
    std::shared_ptr<const void> last = std::move(pending.back());
    pending.pop_back();
    last.reset();
  }
  pending_payloads = nullptr;
}

}  // namespace

YerlListValue::~YerlListValue() { release_payload(std::move(p_)); }
YerlMapValue::~YerlMapValue() { release_payload(std::move(p_)); }

YerlListValue::YerlListValue() : p_(std::make_shared<YerlList>()) {}
YerlListValue::YerlListValue(YerlList items) : p_(std::make_shared<YerlList>(std::move(items))) {}
size_t YerlListValue::size() const { return p_->size(); }

YerlList YerlListValue::unwrap() && {
  std::shared_ptr<YerlList> p = std::move(p_);
  p_ = std::make_shared<YerlList>();
  if (p.use_count() == 1) return std::move(*p);
  return *p;
}

YerlMapValue::YerlMapValue() : p_(std::make_shared<YerlMap>()) {}
YerlMapValue::YerlMapValue(YerlMap entries) : p_(std::make_shared<YerlMap>(std::move(entries))) {}
size_t YerlMapValue::size() const { return p_->size(); }
const YerlMap& YerlMapValue::entries() const { return *p_; }

namespace {

// Whether the two values are equal on their own level; a list's or map's items are compared by
// the caller, their pairs appended to `below`.
bool eq_level(const YerlValue& a, const YerlValue& b,
              std::vector<std::pair<const YerlValue*, const YerlValue*>>& below) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case YerlValue::Kind::Null:
      return true;
    case YerlValue::Kind::Bool:
      return *a.as_bool() == *b.as_bool();
    case YerlValue::Kind::I64:
      return *a.as_i64() == *b.as_i64();
    case YerlValue::Kind::Double: {
      const double x = *a.as_double(), y = *b.as_double();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case YerlValue::Kind::Binary: {
      const auto &x = *a.as_binary(), &y = *b.as_binary();
      return x.same_payload(y) || x.bytes() == y.bytes();
    }
    case YerlValue::Kind::String: {
      const auto &x = *a.as_string(), &y = *b.as_string();
      return x.same_payload(y) || x.str() == y.str();
    }
    case YerlValue::Kind::List: {
      const auto &x = *a.as_list(), &y = *b.as_list();
      if (x.same_payload(y)) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) below.emplace_back(&x.items()[i], &y.items()[i]);
      return true;
    }
    case YerlValue::Kind::Map: {
      const auto &x = *a.as_map(), &y = *b.as_map();
      if (x.same_payload(y)) return true;
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x.entries()) {
        auto it = y.entries().find(key);
        if (it == y.entries().end()) return false;
        below.emplace_back(&value, &it->second);
      }
      return true;
    }
    case YerlValue::Kind::Container:
      return *a.as_container() == *b.as_container();
  }
  return false;
}

}  // namespace

bool YerlValue::eq(const YerlValue& other) const {
  std::vector<std::pair<const YerlValue*, const YerlValue*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (!eq_level(*a, *b, pending)) return false;
  }
  return true;
}

YerlValue container_default_value(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::Text:
      return YerlValue::string("");
    case ContainerType::Kind::Map:
      return YerlValue::map({});
    case ContainerType::Kind::List:
    case ContainerType::Kind::MovableList:
    case ContainerType::Kind::Tree:
      return YerlValue::list({});
    case ContainerType::Kind::Counter:
      return YerlValue::f64(0.0);
    case ContainerType::Kind::Unknown:
      break;
  }
  return YerlValue::null();
}

namespace {

// A value that holds no list or map below it.
std::string scalar_debug_string(const YerlValue& v) {
  switch (v.kind()) {
    case YerlValue::Kind::Null:
      return "null";
    case YerlValue::Kind::Bool:
      return *v.as_bool() ? "true" : "false";
    case YerlValue::Kind::Double: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", *v.as_double());
      return buf;
    }
    case YerlValue::Kind::I64:
      return std::to_string(*v.as_i64());
    case YerlValue::Kind::Binary: {
      std::string out = "b[";
      char buf[4];
      for (size_t i = 0; i < v.as_binary()->size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", v.as_binary()->bytes()[i]);
        out += buf;
      }
      return out + "]";
    }
    case YerlValue::Kind::String:
      return quote_debug(v.as_string()->str());
    case YerlValue::Kind::Container:
      return to_string(*v.as_container());
    case YerlValue::Kind::List:
    case YerlValue::Kind::Map:
      break;
  }
  return "?";
}

}  // namespace

std::string debug_string(const YerlValue& v) {
  // One open list or map per level, each with its items in the order they are written.
  struct Open {
    std::vector<std::pair<const std::string*, const YerlValue*>> items;  // no key in a list
    size_t next = 0;
    char close;
  };
  std::string out;
  std::vector<Open> open;
  auto write = [&](const YerlValue& value) {
    if (const YerlListValue* list = value.as_list()) {
      Open o{{}, 0, ']'};
      o.items.reserve(list->size());
      for (const YerlValue& item : list->items()) o.items.emplace_back(nullptr, &item);
      out += '[';
      open.push_back(std::move(o));
    } else if (const YerlMapValue* map = value.as_map()) {
      Open o{{}, 0, '}'};
      o.items.reserve(map->size());
      for (const auto& [key, item] : map->entries()) o.items.emplace_back(&key, &item);
      std::sort(o.items.begin(), o.items.end(),
                [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      open.push_back(std::move(o));
    } else {
      out += scalar_debug_string(value);
    }
  };
  write(v);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.items.size()) {
      out += top.close;
      open.pop_back();
      continue;
    }
    const auto [key, item] = top.items[top.next];
    if (top.next++ > 0) out += ", ";
    if (key) out += quote_debug(*key) + ": ";
    write(*item);
  }
  return out;
}

// A wrapper shares its payload with the value built from it, so these copy nothing.
std::string debug_string(const YerlBinaryValue& v) {
  return "YerlBinaryValue(" + debug_string(YerlValue(v)) + ")";
}
std::string debug_string(const YerlStringValue& v) {
  return "YerlStringValue(" + debug_string(YerlValue(v)) + ")";
}
std::string debug_string(const YerlListValue& v) {
  return "YerlListValue(" + debug_string(YerlValue(v)) + ")";
}
std::string debug_string(const YerlMapValue& v) { return "YerlMapValue(" + debug_string(YerlValue(v)) + ")"; }

}  // namespace yerl
