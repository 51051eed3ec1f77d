/*
 * Turns the nodes of a sheet into a flat list of items and supplies the words used to show them.
 * `items` passes a node to `stroke_item` or `picture_item`, which choose the kind, texts and path
 * and work out a frame from the model; it then puts in the frame the application drew, if there is
 * one. The sort comes last because it reads those final frames. The disk is asked only to choose
 * between a picture's two file endings, and only when a folder is given. `cut_graphemes` bounds
 * labels and the words found in pictures without splitting a visible character.
 */
#include "core/store/things.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>

#include "core/store/paths.h"

namespace core::text {

namespace {

constexpr std::string_view kCutMark = "\xE2\x80\xA6";
// So many pictures or fewer are each looked for on their own.
constexpr size_t kFewPictures = 16;

// The newline goes in only between pieces, so the first piece gets none in front of it: "a" and
// then "b" give two lines, not three.
void add_line(std::string& text, std::string_view piece) {
  if (!text.empty()) text += '\n';
  text += piece;
}

// Whether the text is only white space, Unicode's (no-break and ideographic spaces included).
bool blank(std::string_view text) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // `U8_NEXT` gives a negative value for ill-formed bytes; they count as content, so such a text
    // isn't blank. An empty text is.
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

// The points are offsets from the node, and the box starts as the node's own position, which
// therefore lies inside it whatever the points are. With x = 10 and offsets 5 and 8, left is 10
// and the width 8, not 3. A stroke without points gets a frame of no size.
Frame frame_of_points(const doc::CoreNode& node, const doc::Stroke& stroke) {
  double left = node.x, right = node.x, bottom = node.y, top = node.y;
  for (const Spot& p : stroke.points) {
    left = std::min(left, node.x + p.x);
    right = std::max(right, node.x + p.x);
    bottom = std::min(bottom, node.y + p.y);
    top = std::max(top, node.y + p.y);
  }
  return Frame{left, bottom, right - left, top - bottom};
}

std::optional<Item> stroke_item(const doc::CoreNode& node, const doc::Stroke& stroke) {
  Item item;
  item.id = node.id;
  item.group = node.group;
  if (const auto* sticker = stroke.as<doc::Sticker>()) {
    item.kind = Kind::Sticker;
    item.path = "stickers/" + sticker->sticker + ".png";
    item.frame = frame_of_points(node, stroke);
  } else if (const auto* words = stroke.as<doc::Words>()) {
    // Empty words make no item and `items` skips the node, while an empty note or area stays in
    // the list.
    if (words->text.empty()) return std::nullopt;
    item.kind = Kind::Words;
    item.text = words->text;
    item.frame = frame_of_points(node, stroke);
  } else if (const auto* note = stroke.as<doc::Note>()) {
    item.kind = Kind::Note;
    item.text = note->text;
    // A note hangs down from its node, so its height is taken off to reach the bottom edge: y =
    // 100 and h = 30 give a frame from 70 to 100. Areas do the same; a picture's node is already
    // its bottom edge.
    item.frame = Frame{node.x, node.y - note->h, note->w, note->h};
  } else if (const auto* area = stroke.as<doc::Area>()) {
    item.kind = Kind::Area;
    item.text = area->text;
    item.frame = Frame{node.x, node.y - area->h, area->w, area->h};
  } else {
    return std::nullopt;
  }
  return item;
}

// Whether the picture `name` ("pictures/<id>.jpg") is in the sheet folder.
using PictureHere = std::function<bool(const std::string& name)>;

Item picture_item(const doc::CoreNode& node, const doc::Picture& picture, const PictureHere& here) {
  Item item;
  item.id = node.id;
  item.group = node.group;
  item.frame = Frame{node.x, node.y, picture.w, picture.h};
  item.title = picture.title;
  item.link = picture.link;
  // A card's own "pdf" or "quote" wins over a link; with another kind of card, or none, a link
  // makes the item a `Link`.
  if (!picture.card) {
    item.kind = picture.link ? Kind::Link : Kind::Picture;
  } else if (picture.card->kind == "pdf") {
    item.kind = Kind::Pdf;
  } else if (picture.card->kind == "quote") {
    item.kind = Kind::Quote;
  } else {
    item.kind = picture.link ? Kind::Link : Kind::Card;
  }

  std::string text;
  if (picture.card) {
    for (const auto& piece : {picture.card->byline, picture.card->summary, picture.card->detail}) {
      if (piece && !piece->empty()) add_line(text, *piece);
    }
  }
  if (picture.words && !blank(*picture.words)) {
    add_line(text, "Words in it:\n" + cut_graphemes(*picture.words, 2000, 2000));
  }
  // `text` stays unset rather than empty, so that `label` can fall through to the path.
  if (!text.empty()) item.text = std::move(text);

  if (picture.file) {
    // Only a plain picture becomes a `File`. A link or card with a file keeps its kind but still
    // takes the file's path and, if it has no title, its name.
    if (item.kind == Kind::Picture) item.kind = Kind::File;
    item.path = "files/" + *picture.file;
    // Without a slash `rfind` gives `npos`, and adding 1 wraps to 0, so the whole name is the
    // title; "a/b.txt" gives "b.txt".
    if (!item.title) item.title = picture.file->substr(picture.file->rfind('/') + 1);
  } else if (!picture.card) {
    // The image's name comes from the node's id. A card without a file gets no path at all.
    std::string name = "pictures/" + node.id.to_string();
    bool jpeg = here && here(name + ".jpg");
    item.path = name + (jpeg ? ".jpg" : ".png");
  }
  return item;
}

}  // namespace

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::Note:
      return "note";
    case Kind::Words:
      return "words";
    case Kind::Area:
      return "area";
    case Kind::Sticker:
      return "sticker";
    case Kind::Link:
      return "link";
    case Kind::Quote:
      return "quote";
    case Kind::Card:
      return "card";
    case Kind::Pdf:
      return "pdf";
    case Kind::File:
      return "file";
    case Kind::Picture:
      return "picture";
  }
  // Reached only by a value outside the enumeration, since every `Kind` has its case above.
  return "thing";
}

std::string_view display_name(Kind kind) {
  switch (kind) {
    case Kind::Note:
      return "sticky note";
    case Kind::Words:
      return "words";
    case Kind::Area:
      return "area";
    case Kind::Sticker:
      return "sticker";
    case Kind::Link:
      return "link";
    case Kind::Quote:
      return "quote";
    case Kind::Card:
      return "card";
    case Kind::Pdf:
      return "PDF";
    case Kind::File:
      return "file";
    case Kind::Picture:
      return "picture";
  }
  return "thing";
}

std::string cut_graphemes(std::string_view text, size_t limit, size_t keep) {
  // Every cluster takes at least a byte: a text no longer than `limit` bytes is never cut.
  if (text.size() <= limit) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Declared before the iterator's holder so that it is destroyed after it: the iterator still
  // refers to this text. A null pointer is not passed to the closing function.
  std::unique_ptr<UText, UText* (*)(UText*)> hold_text(utext, utext_close);
  UBreakIterator* clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> hold_clusters(clusters, ubrk_close);
  // ICU calls do nothing once the status is a failure, so one check covers both opens. On failure
  // the text comes back whole, longer than `limit` perhaps.
  if (U_FAILURE(status)) return std::string(text);
  ubrk_setUText(clusters, utext, &status);
  if (U_FAILURE(status)) return std::string(text);

  // Offsets come back in bytes, since the text is UTF-8.
  size_t count = 0;
  int32_t end_of_kept = 0;
  for (int32_t at = ubrk_next(clusters); at != UBRK_DONE; at = ubrk_next(clusters)) {
    ++count;
    // The boundary after `keep` clusters is remembered on the way, and the cut waits until one
    // cluster past `limit` is seen. With 60 and 59, a text of 60 clusters stays whole and one of
    // 61 becomes 59 and the mark. `keep` must not be above `limit`, or no boundary is known yet at
    // the cut.
    if (count == keep) end_of_kept = at;
    if (count > limit)
      return std::string(text.substr(0, keep == 0 ? 0 : end_of_kept)) + std::string(kCutMark);
  }
  return std::string(text);
}

std::string Item::label(const Item& item, Kind kind) {
  std::string_view source;
  // The first field that is set wins, even when it is empty; an empty line then gives the display
  // name without quotes.
  if (item.title)
    source = *item.title;
  else if (item.text)
    source = *item.text;
  else if (item.path)
    source = *item.path;
  std::string_view line = source.substr(0, source.find('\n'));
  // The line is shorter than the source only when a newline was found, so a carriage return is
  // dropped only as part of a line ending.
  if (line.size() < source.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string shown = cut_graphemes(line, 60, 59);
  std::string out(display_name(kind));
  if (!shown.empty()) out += " \xE2\x80\x9C" + shown + "\xE2\x80\x9D";
  return out;
}

std::string Item::short_id(const doc::CoreSheet& sheet) {
  std::string id = sheet.id.to_string().substr(0, 8);
  for (char& c : id) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

std::vector<Item> items(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                        const std::optional<std::string>& folder) {
  std::vector<Item> found;
  // Many pictures are looked for in one reading of their folder, a few each on its own.
  PictureHere here;
  if (folder) {
    size_t pictures = 0;
    for (const doc::CoreNode& node : sheet.nodes) pictures += node.picture() != nullptr;
    std::optional<std::unordered_set<std::string>> listed;
    // While `listed` holds nothing, the lookup below asks for each name on its own.
    if (pictures > kFewPictures) listed = store::entry_names(store::join(*folder, "pictures"));
    // `folder` is held by reference, which is enough because the function object doesn't outlive
    // this call. The listing has bare entry names, so "pictures/" is taken off before the search.
    here = [listed = std::move(listed), &folder](const std::string& name) {
      if (listed) return listed->count(name.substr(name.find('/') + 1)) > 0;
      return store::entry_exists(store::join(*folder, name));
    };
  }
  for (const doc::CoreNode& node : sheet.nodes) {
    std::optional<Item> item;
    if (const auto* stroke = node.stroke()) {
      item = stroke_item(node, *stroke);
    } else {
      item = picture_item(node, *node.picture(), here);
    }
    if (!item) continue;
    // Must come before the sort, so that the order follows what is drawn.
    if (auto box = boxes.find(item->id); box != boxes.end()) item->frame = box->second;
    found.push_back(std::move(*item));
  }
  sort_reading_order(found, [](const Item& item) -> const Frame& { return item.frame; });
  return found;
}

}  // namespace core::text
