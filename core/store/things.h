// The things of a sheet as a flat list in reading order: what the sheet's Markdown, the notes of
// note vaults and the listings for the application and its agents show of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::text {

enum class Kind { Note, Words, Area, Sticker, Link, Quote, Card, Pdf, File, Picture };

// "sticky note", "words", "area", "sticker", "link", "quote", "card", "PDF", "file", "picture".
std::string_view display_name(Kind kind);
// The kind's one-word name, as sheet.md's comments and the service's things carry it.
std::string_view kind_word(Kind kind);

struct Item {
  std::optional<std::string> text;  // a note's or words' text, a card's texts, a picture's words
  std::optional<std::string> title;
  std::optional<std::string> link;
  std::optional<std::string> path;  // relative to the sheet folder
  Uuid id;
  Frame frame;  // y grows upward: the top edge is y + h
  std::optional<Uuid> group;
  Kind kind = Kind::Picture;

  // The display name of `kind`, then the first line of the title, text or path in curly quotes,
  // cut to 59 characters and "…" when longer than 60.
  static std::string label(const Item& item, Kind kind);
  // The first 8 hexadecimal digits of the sheet's id, lower case.
  static std::string short_id(const doc::CoreSheet& sheet);
};

// The things of `sheet` top to bottom, left to right. `boxes` holds the frames the application
// drew for things, by id, in place of the ones worked out here; `folder` is the sheet's folder,
// where a picture's file is looked for as .jpg before .png is assumed.
std::vector<Item> items(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                        const std::optional<std::string>& folder);

// Sorts `things` into reading order by the frame `frame_of` gives each (y grows upward): tops within
// 24 points of each other make a row, read left to right. The comparison is not transitive when top
// edges drift a little at a time, so a few things take the order of a stable insertion sort from the
// front; more take a merge sort, as an insertion sort of thousands of things would take the square
// of their number.
template <class Thing, class FrameOf>
void sort_reading_order(std::vector<Thing>& things, FrameOf frame_of) {
  auto before = [&](const Thing& a, const Thing& b) {
    const auto& fa = frame_of(a);
    const auto& fb = frame_of(b);
    double top_a = fa.y + fa.h;
    double top_b = fb.y + fb.h;
    if (std::abs(top_a - top_b) > 24) return top_a > top_b;
    return fa.x < fb.x;
  };
  if (things.size() > 20) {
    std::stable_sort(things.begin(), things.end(), before);
    return;
  }
  for (size_t i = 1; i < things.size(); ++i)
    for (size_t j = i; j > 0 && before(things[j], things[j - 1]); --j) std::swap(things[j], things[j - 1]);
}

// `text` cut to its first `keep` grapheme clusters followed by "…" when it has more than `limit`.
std::string cut_graphemes(std::string_view text, size_t limit, size_t keep);

}  // namespace core::text
