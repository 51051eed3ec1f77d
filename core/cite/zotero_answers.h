// Readers of the Zotero API's answers that need no item records: the children of an item (notes
// and attachments) with the choice of its PDF, the paths of collections, and the plain text of a
// formatted citation. Reading is tolerant: a missing key or one of another JSON type counts as
// absent, an element that lacks what it needs is skipped, bytes that are not JSON give nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::json {
class Value;
}

namespace core::cite::zotero {

struct Note {
  std::string key;
  std::string html;  // as stored
  bool operator==(const Note&) const = default;
};

struct Attachment {
  std::string key;
  std::string title;
  std::optional<std::string> kind;  // the content type
  std::optional<std::string> link;
  bool is_file = false;  // a file lies behind it
  // Read for choosing the PDF; they do not leave the core.
  std::optional<std::string> link_mode;
  std::optional<std::string> filename;
  std::optional<std::string> parent;  // the key of the item it belongs to
  bool operator==(const Attachment&) const = default;
};

using Child = std::variant<Note, Attachment>;

struct Pdf {
  std::string key;
  std::optional<std::string> filename;
  bool operator==(const Pdf&) const = default;
};

struct Collection {
  std::string key;
  std::string path;  // names from the top down, joined with " ▸ "
  bool operator==(const Collection&) const = default;
};

struct Cited {
  std::string text;  // plain
  std::string html;  // the source it came from, unchanged
  bool operator==(const Cited&) const = default;
};

// The notes and attachments of a children answer (a JSON array), in answer order.
std::vector<Child> children(std::string_view answer);
std::vector<Child> children_of(const json::Value& items);

// The first attachment that is a PDF the source can hand over: with the web API one stored with
// Zotero, with the desktop any but a linked URL.
std::optional<Pdf> pdf(const std::vector<Child>& children, bool web);

// For each key in order, the first stored PDF (the web rule) among the children, in all pages,
// whose parent item is that key; keys without one give nothing.
std::vector<Pdf> pdfs(const std::vector<std::string_view>& pages, const std::vector<std::string>& keys);

// The paths of the asked collections, from pages of a collections answer, sorted naturally by path.
// A path holds at most 12 names, which also ends a loop of parents.
std::vector<Collection> collection_paths(const std::vector<std::string_view>& pages,
                                         const std::vector<std::string>& keys);

// The first of `bib` and `citation` that gives text once tags are stripped, entities decoded and
// lines joined; none when neither does.
std::optional<Cited> cited(std::optional<std::string_view> bib, std::optional<std::string_view> citation);

}  // namespace core::cite::zotero
