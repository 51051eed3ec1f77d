/*
 * Turns the contents of one sheet, and the handwriting recognised on it, into records the search
 * index can take. sheet_findables hands strokes and pictures to of_stroke and of_picture, which
 * give none where there is nothing to search for; handwriting_findables applies the same rule to
 * writings. All of them start a record through made, with the sheet's modified time as its date.
 * No state is kept between calls.
 */
#include "core/search/findables.h"

#include <unicode/unistr.h>

#include "core/text/unicode.h"

namespace core::search {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

bool blank(std::string_view text) { return text::trim_white(text).empty(); }

Kind card_kind(std::string_view kind) {
  if (kind == "pdf") return Kind::Pdf;
  if (kind == "post") return Kind::Post;
  if (kind == "repo") return Kind::Repo;
  if (kind == "quote") return Kind::Quote;
  if (kind == "paper") return Kind::Paper;
  if (kind == "video") return Kind::Video;
  if (kind == "obsidian") return Kind::Obsidian;
  if (kind == "markdown") return Kind::Page;
  // A kind not named above still makes a record, filed as a link.
  return Kind::Link;
}

// ICU maps by Unicode rules, not byte by byte, so the result can differ in length: "ß" becomes
// "SS".
std::string upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper()
      .toUTF8String(out);
  return out;
}

FindableThing made(const Uuid& thing, Kind kind, double date) {
  FindableThing out;
  out.thing = thing;
  out.findable.kind = std::string(kind_word(kind));
  out.findable.date = date;
  return out;
}

// `text` stays null for a stroke that is neither words, note nor area, and for a note or area
// without text, so all of these leave at one test. An area with text keeps the kind Words.
std::optional<FindableThing> of_stroke(const doc::CoreNode& node, const doc::Stroke& stroke, double date) {
  const std::string* text = nullptr;
  Kind kind = Kind::Words;
  std::optional<Rgba> paper;
  if (auto* words = stroke.as<doc::Words>()) {
    text = &words->text;
  } else if (auto* note = stroke.as<doc::Note>()) {
    text = note->text ? &*note->text : nullptr;
    kind = Kind::Note;
    paper = note->paper;
  } else if (auto* area = stroke.as<doc::Area>()) {
    text = area->text ? &*area->text : nullptr;
  }
  if (!text || blank(*text)) return std::nullopt;
  FindableThing out = made(node.id, kind, date);
  out.findable.text = *text;
  out.paper = paper;
  return out;
}

// The first of card, file and link that is present decides the record; a plain picture comes last.
std::optional<FindableThing> of_picture(const doc::CoreNode& node, const doc::Picture& picture, double date) {
  std::optional<std::string> words = has_text(picture.words) ? picture.words : std::nullopt;
  if (const Card* card = picture.card ? &*picture.card : nullptr) {
    FindableThing out = made(node.id, card_kind(card->kind), date);
    Findable& record = out.findable;
    record.title = card->title;
    record.byline = card->byline;
    // A site beginning with "http" is left unset; field_text in the index then falls back on the
    // host of the link.
    if (!(card->site.size() >= 4 && card->site.starts_with("http"))) record.site = card->site;
    std::optional<std::string> summary = has_text(card->summary) ? card->summary : std::nullopt;
    if (summary && words) {
      record.text = *summary + "\n" + *words;
    } else {
      record.text = summary ? summary : words;
    }
    record.detail = card->detail;
    record.link = picture.link;
    // year_in takes the first year it meets, so the order counts: a detail of "2019" wins over a
    // title with 1984.
    std::vector<std::string> texts;
    for (const auto* text : {&card->detail, &card->byline}) {
      if (*text) texts.push_back(**text);
    }
    texts.push_back(card->title);
    record.year = year_in(texts);
    out.thumbnail = card->picture ? card->picture : card->icon;
    out.page = card->page;
    return out;
  }
  if (picture.file) {
    FindableThing out = made(node.id, Kind::File, date);
    std::string_view path = *picture.file;
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    out.findable.title = picture.title ? *picture.title : std::string(name);
    // The extension follows the last dot: "a/x.tar.gz" gives "GZ", while ".env" and "readme" give
    // an empty detail.
    size_t dot = name.rfind('.');
    out.findable.detail =
        dot == std::string_view::npos || dot == 0 ? std::string() : upper(name.substr(dot + 1));
    out.findable.text = words;
    out.findable.link = picture.link;
    return out;
  }
  if (picture.link) {
    FindableThing out = made(node.id, Kind::Link, date);
    out.findable.title = picture.title;
    out.findable.link = picture.link;
    return out;
  }
  if (!words && !has_text(picture.title)) return std::nullopt;
  FindableThing out = made(node.id, Kind::Picture, date);
  out.findable.title = picture.title;
  out.findable.text = words;
  out.thumbnail = node.id;
  return out;
}

}  // namespace

std::vector<FindableThing> sheet_findables(const doc::CoreSheet& sheet) {
  std::vector<FindableThing> out;
  for (const doc::CoreNode& node : sheet.nodes) {
    if (const doc::Stroke* stroke = node.stroke()) {
      if (auto record = of_stroke(node, *stroke, sheet.modified)) out.push_back(std::move(*record));
    }
  }
  // A second walk keeps pictures behind strokes: nodes stroke A, picture B, stroke C give A, C, B.
  for (const doc::CoreNode& node : sheet.nodes) {
    if (const doc::Picture* picture = node.picture()) {
      if (auto record = of_picture(node, *picture, sheet.modified)) out.push_back(std::move(*record));
    }
  }
  return out;
}

std::vector<FindableThing> handwriting_findables(const doc::CoreSheet& sheet,
                                                 const std::vector<Writing>& writings) {
  std::vector<FindableThing> out;
  for (const Writing& writing : writings) {
    // front() below needs at least one stroke, so the empty case must leave first.
    if (writing.strokes.empty() || blank(writing.words)) continue;
    FindableThing record = made(writing.strokes.front(), Kind::Handwriting, sheet.modified);
    record.findable.text = writing.words;
    out.push_back(std::move(record));
  }
  return out;
}

std::optional<int32_t> year_in(const std::vector<std::string>& texts) {
  // An underscore is no boundary, so "v_1999" holds no year.
  auto free = [](char32_t c) { return c != '_' && !is_word_char(c); };
  for (const std::string& text : texts) {
    std::u32string points = code_points(text);
    // Adding to `at` rather than subtracting from the size keeps texts under four characters from
    // wrapping round.
    for (size_t at = 0; at + 4 <= points.size(); ++at) {
      int32_t value = 0;
      bool digits = true;
      for (size_t i = at; i < at + 4 && digits; ++i) {
        digits = points[i] >= '0' && points[i] <= '9';
        // After a non-digit this sum is meaningless, but `digits` is false then and the value goes
        // unread.
        value = value * 10 + static_cast<int32_t>(points[i] - '0');
      }
      if (!digits || (at > 0 && !free(points[at - 1])) || (at + 4 < points.size() && !free(points[at + 4])))
        continue;
      // A number out of range does not end the search: "1750 1850" gives 1850.
      if (value >= 1800 && value <= 2100) return value;
    }
  }
  return std::nullopt;
}

}  // namespace core::search
