/*
 * Reads Zotero's JSON answers and formatted citations into plain structs. Answer text goes through
 * parsed, which turns unreadable bytes into a default value, and child_from_json then skips
 * elements that lack what they need. pdf and pdfs share the test in suits, while collection_paths
 * first gathers the entries of all pages, since a parent may stand on another page than its child.
 * cited works on HTML and uses no JSON.
 */
#include "core/cite/zotero_answers.h"

#include <algorithm>
#include <map>

#include "core/cite/quotes.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/text/unicode.h"

namespace core::cite::zotero {

namespace {

std::optional<std::string> string_of(const json::Value& v) {
  if (auto s = v.as_string()) return std::string(*s);
  return std::nullopt;
}

// Unlike string_of, which keeps an empty text as present, this counts it as absent.
std::optional<std::string> non_empty(const json::Value& v) {
  auto s = v.as_string();
  if (!s || s->empty()) return std::nullopt;
  return std::string(*s);
}

std::optional<Child> child_from_json(const json::Value& element) {
  auto key = element.get("key").as_string();
  const json::Value& data = element.get("data");
  auto type = data.get("itemType").as_string();
  if (!key || !type) return std::nullopt;
  if (*type == "note") {
    // A note without text is dropped, not returned empty.
    auto html = non_empty(data.get("note"));
    if (!html) return std::nullopt;
    return Note{std::string(*key), std::move(*html)};
  }
  if (*type != "attachment") return std::nullopt;
  Attachment a;
  a.key = *key;
  a.link_mode = string_of(data.get("linkMode"));
  a.filename = string_of(data.get("filename"));
  // Falls back from the title to the file name and then to a fixed word, so the file name must be
  // read before this line.
  a.title = non_empty(data.get("title")).value_or(a.filename.value_or("Attachment"));
  // An absent link mode equals none of these texts and leaves is_file false, as "linked_url" does.
  a.is_file = a.link_mode == "linked_file" || a.link_mode == "imported_url" || a.link_mode == "imported_file";
  a.kind = string_of(data.get("contentType"));
  a.link = non_empty(data.get("url"));
  a.parent = string_of(data.get("parentItem"));
  return a;
}

// An absent content type never suits. An absent link mode fails the web test, which asks for
// equality, but passes the desktop test, which only rules out "linked_url".
bool suits(const Attachment& a, bool web) {
  if (a.kind != "application/pdf") return false;
  if (web) return a.link_mode == "imported_file" || a.link_mode == "imported_url";
  return a.link_mode != "linked_url";
}

json::Value parsed(std::string_view answer) {
  auto value = json::parse(answer);
  return value ? std::move(*value) : json::Value();
}

// Drops every "<...>" that holds at least one character; a "<" without such an end stays.
std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t at = 0;
  for (;;) {
    const size_t open = html.find('<', at);
    if (open == std::string_view::npos) break;
    out.append(html, at, open - at);
    const size_t close = html.find('>', open + 1);
    // Something must stand between the marks, so "<>" stays as text: "<><i>x" gives "<>x".
    if (close != std::string_view::npos && close > open + 1) {
      at = close + 1;
    } else {
      out.push_back('<');
      at = open + 1;
    }
  }
  out.append(html, at);
  return out;
}

// `from` must not be empty, or `at` would never advance and the loop would not end. Replaced text
// is not scanned again, so "&amp;amp;" becomes "&amp;" in one call.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at).append(to);
    at = hit + from.size();
  }
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

std::string plain_citation(std::string_view html) {
  // Tags go before entities are decoded, so an escaped "&lt;i&gt;" ends up as the visible text
  // "<i>" and is not stripped.
  std::string text = strip_tags(html);
  // Ampersands first, so an escaped entity comes out decoded twice, as Zotero's readers expect.
  replace_all(text, "&amp;", "&");
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  replace_all(text, "&nbsp;", " ");
  std::string out;
  for (const std::string_view line : text::break_lines(text)) {
    const std::string_view trimmed = text::trim_white(line);
    if (trimmed.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(trimmed);
  }
  return out;
}

}  // namespace

std::vector<Child> children_of(const json::Value& items) {
  std::vector<Child> out;
  for (const json::Value& element : items.items()) {
    if (auto child = child_from_json(element)) out.push_back(std::move(*child));
  }
  return out;
}

std::vector<Child> children(std::string_view answer) { return children_of(parsed(answer)); }

std::optional<Pdf> pdf(const std::vector<Child>& children, bool web) {
  for (const Child& child : children) {
    const auto* a = std::get_if<Attachment>(&child);
    if (a && suits(*a, web)) return Pdf{a->key, a->filename};
  }
  return std::nullopt;
}

std::vector<Pdf> pdfs(const std::vector<std::string_view>& pages, const std::vector<std::string>& keys) {
  std::map<std::string, Pdf, std::less<>> first;
  for (const std::string_view page : pages) {
    for (const Child& child : children(page)) {
      const auto* a = std::get_if<Attachment>(&child);
      // try_emplace keeps the first suitable PDF of a parent, so the order of pages and of the
      // children in them decides.
      if (a && a->parent && suits(*a, true)) first.try_emplace(*a->parent, Pdf{a->key, a->filename});
    }
  }
  std::vector<Pdf> out;
  for (const std::string& key : keys) {
    if (auto it = first.find(key); it != first.end()) out.push_back(it->second);
  }
  return out;
}

std::vector<Collection> collection_paths(const std::vector<std::string_view>& pages,
                                         const std::vector<std::string>& keys) {
  struct Entry {
    std::string name;
    std::optional<std::string> parent;
  };
  std::map<std::string, Entry, std::less<>> entries;
  for (const std::string_view page : pages) {
    const json::Value answer = parsed(page);
    // A page that is not an array is skipped; the other pages still count.
    if (!answer.is_array()) continue;
    for (const json::Value& element : answer.items()) {
      auto key = element.get("key").as_string();
      const json::Value& data = element.get("data");
      auto name = data.get("name").as_string();
      if (!key || !name) continue;
      // When a key appears twice, the later entry replaces the earlier one.
      entries.insert_or_assign(std::string(*key),
                               Entry{std::string(*name), string_of(data.get("parentCollection"))});
    }
  }
  constexpr size_t kMostNames = 12;
  std::vector<Collection> out;
  for (const std::string& key : keys) {
    auto it = entries.find(key);
    if (it == entries.end()) continue;
    // Pointers into the map are enough, since `entries` no longer changes here.
    std::vector<const std::string*> names = {&it->second.name};
    // Climbs from the collection to its top. A parentCollection that is not a string, such as the
    // API's false for a top collection, ends the climb; the limit ends it when two collections
    // name each other as parent.
    while (it->second.parent && names.size() < kMostNames) {
      auto up = entries.find(*it->second.parent);
      // A parent found on none of the pages ends the path there, so it begins with the highest
      // known name.
      if (up == entries.end()) break;
      names.push_back(&up->second.name);
      it = up;
    }
    std::string path;
    // The names were gathered from the bottom up, so they are walked backwards to put the top
    // first.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      if (name != names.rbegin()) path += " \u25B8 ";
      path += **name;
    }
    out.push_back(Collection{key, std::move(path)});
  }
  // A stable sort, so collections with equal paths keep the order of `keys`.
  std::stable_sort(out.begin(), out.end(),
                   [](const Collection& a, const Collection& b) { return entry_order(a.path, b.path) < 0; });
  return out;
}

std::optional<Cited> cited(std::optional<std::string_view> bib, std::optional<std::string_view> citation) {
  // `citation` has its turn when `bib` is absent or holds no text, as "<div></div>" does.
  for (const auto& source : {bib, citation}) {
    if (!source) continue;
    std::string text = plain_citation(*source);
    if (!text.empty()) return Cited{std::move(text), std::string(*source)};
  }
  return std::nullopt;
}

}  // namespace core::cite::zotero
