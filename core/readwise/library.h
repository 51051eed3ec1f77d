// The local copy of the user's Readwise library, saved as highlights.json: the sources and
// highlights by id, the ids of highlights dropped because Readwise reported them deleted, and when
// an answer was last merged. The file is compact JSON with each record's keys in declaration order;
// readers take the object or the array form of every record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"

namespace core::json {
class Reader;
}

namespace core::readwise {

// A book, article, tweet, podcast or the like that highlights come from.
struct Source {
  int64_t id = 0;
  std::string title;
  std::optional<std::string> author;  // one text, however many people
  std::string category;               // Readwise's word, such as "books"; free text
  std::optional<std::string> via;     // the reading service it came through
  std::optional<std::string> cover;
  std::optional<std::string> url;
  std::optional<std::string> readwise_url;
  std::optional<std::string> asin;
  std::vector<std::string> tags;
  bool operator==(const Source&) const = default;
};

struct Highlight {
  int64_t id = 0;
  int64_t source = 0;  // the id of its source
  std::string text;
  std::optional<std::string> note;
  std::optional<int64_t> location;  // in the unit `location_type` names
  std::optional<std::string> location_type;
  std::vector<std::string> tags;
  std::optional<double> highlighted;  // seconds since 1970-01-01 00:00 UTC
  std::optional<double> updated;      // likewise
  std::optional<std::string> readwise_url;
  bool favorite = false;
  bool operator==(const Highlight&) const = default;
};

// One page of Readwise's export answer: what changed, what was deleted, and where the next page
// starts.
struct Page {
  std::vector<Source> sources;
  std::vector<Highlight> highlights;
  std::vector<int64_t> deleted_sources;
  std::vector<int64_t> deleted_highlights;
  std::optional<std::string> next;  // the cursor of the next page
  bool operator==(const Page&) const = default;
};

using Sources = std::map<int64_t, Source>;
using Highlights = std::map<int64_t, Highlight>;

struct Library {
  std::optional<double> asked;  // seconds since 1970-01-01 00:00 UTC of the last merge
  Sources sources;
  Highlights highlights;
  std::set<int64_t> deleted;
  bool operator==(const Library&) const = default;

  // Reads the saved copy; the first error ends the read and nothing of it is kept.
  static vova::Result<Library, json::Error> from_json(std::string_view text);
  // The compact saved form. A time that is not finite is written as null.
  std::string to_json() const;

  // The values of the three collection keys, read at the reader's position. A member name must be
  // an id in decimal; a repeated name replaces the earlier member.
  static bool read_sources(json::Reader& r, Sources& out);
  static bool read_highlights(json::Reader& r, Highlights& out);
  static bool read_deleted(json::Reader& r, std::set<int64_t>& out);
};

}  // namespace core::readwise
