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

bool YerlValue::eq(const YerlValue& other) const {
  if (v_.index() != other.v_.index()) return false;
  switch (kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return *as_bool() == *other.as_bool();
    case Kind::I64:
      return *as_i64() == *other.as_i64();
    case Kind::Double: {
      const double a = *as_double(), b = *other.as_double();
      return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Kind::Binary: {
      const auto &a = *as_binary(), &b = *other.as_binary();
      return a.same_payload(b) || a.bytes() == b.bytes();
    }
    case Kind::String: {
      const auto &a = *as_string(), &b = *other.as_string();
      return a.same_payload(b) || a.str() == b.str();
    }
    case Kind::List: {
      const auto &a = *as_list(), &b = *other.as_list();
      if (a.same_payload(b)) return true;
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!a.items()[i].eq(b.items()[i])) return false;
      }
      return true;
    }
    case Kind::Map: {
      const auto &a = *as_map(), &b = *other.as_map();
      if (a.same_payload(b)) return true;
      if (a.size() != b.size()) return false;
      for (const auto& [key, value] : a.entries()) {
        auto it = b.entries().find(key);
        if (it == b.entries().end() || !value.eq(it->second)) return false;
      }
      return true;
    }
    case Kind::Container:
      return *as_container() == *other.as_container();
  }
  return false;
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

std::string debug_string(const YerlValue& v) {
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
    case YerlValue::Kind::List: {
      std::string out = "[";
      for (const auto& item : v.as_list()->items()) {
        if (out.size() > 1) out += ", ";
        out += debug_string(item);
      }
      return out + "]";
    }
    case YerlValue::Kind::Map: {
      std::vector<const YerlMap::value_type*> entries;
      for (const auto& e : v.as_map()->entries()) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      std::string out = "{";
      for (const auto* e : entries) {
        if (out.size() > 1) out += ", ";
        out += quote_debug(e->first) + ": " + debug_string(e->second);
      }
      return out + "}";
    }
    case YerlValue::Kind::Container:
      return to_string(*v.as_container());
  }
  return "?";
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
