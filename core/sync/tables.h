// Walks over the sync engine's file tables, one path at a time in ascending path order, so that a
// caller can stop early without building a list first.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core::sync {

// The next path of `table` after `after` (from the first when none) that `held` does not hold.
template <class Entry>
std::optional<std::string> next_unheld(const std::map<std::string, Entry>& table,
                                       const std::set<std::string>& held,
                                       std::optional<std::string_view> after) {
  auto it = after ? table.upper_bound(std::string(*after)) : table.begin();
  for (; it != table.end(); ++it) {
    if (!held.contains(it->first)) return it->first;
  }
  return std::nullopt;
}

// The same, passing over the paths of two lists too.
template <class Entry>
std::optional<std::string> next_unheld(const std::map<std::string, Entry>& table,
                                       const std::set<std::string>& held,
                                       const std::vector<std::string>& first,
                                       const std::vector<std::string>& second,
                                       std::optional<std::string_view> after) {
  const auto listed = [](const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  std::optional<std::string> path = after ? std::optional<std::string>(*after) : std::nullopt;
  while ((path = next_unheld(table, held, path))) {
    if (!listed(first, *path) && !listed(second, *path)) return path;
  }
  return std::nullopt;
}

}  // namespace core::sync
