/*
 * Turns Readwise records into links, citation records and quote cards, and quote cards into the
 * payload for a new highlight. highlight_card draws on locator, via_name, site_host and
 * source_record; highlight_for works from the card's own fields. The two meet in card.readwise:
 * the first sets it and the second refuses a card that has it, so an imported highlight is not
 * sent back as a new one. Nothing is kept between calls but constant text, and grid stands apart,
 * working on sizes alone.
 */
#include "core/readwise/sources.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/cite/guess.h"
#include "core/cite/hosts.h"
#include "core/cite/item_types.h"
#include "core/readwise/answer_fields.h"
#include "core/records/card.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"
#include "core/web/url.h"

namespace core::readwise {

namespace {

const std::string& site() {
  static const std::string address = "https://" + std::string(cite::hosts::kReadwise);
  return address;
}

// The first `count` characters of `text`.
std::string cut(std::string_view text, size_t count) {
  // Counts code points, not bytes, and moves by whole ones, so a UTF-8 sequence is not split. Text
  // shorter than `count` comes back whole.
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) web::next_code_point(text, &at);
  return std::string(text.substr(0, at));
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as it would match at every step and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string title_cased(std::string_view via) {
  std::string out;
  bool start = true;
  web::for_each_code_point(via, [&](char32_t c, size_t, size_t) {
    // The underscore becomes a space before the white space test below, so it also starts a new
    // word: "my_service" gives "My Service".
    if (c == '_') c = ' ';
    const auto u = static_cast<UChar32>(c);
    text::append_utf8(out, static_cast<char32_t>(start ? u_toupper(u) : u_tolower(u)));
    start = web::is_white_space(c);
  });
  return out;
}

// The title without a trailing page mark: ",? p\. ?\d+" at its end.
std::string_view without_page(std::string_view title) {
  // Works backwards from the end. "Notes, p. 12" loses the digits, the space, "p." with the space
  // before it, then the comma, leaving "Notes". A title without final digits, or with other text
  // before them such as "Group 12", is returned whole.
  size_t end = title.size();
  while (end > 0 && title[end - 1] >= '0' && title[end - 1] <= '9') --end;
  if (end == title.size()) return title;
  if (end > 0 && title[end - 1] == ' ') --end;
  // The length test comes first because the others look up to three characters back. It also keeps
  // a title that is nothing but "p. 12".
  if (end < 3 || title.substr(end - 2, 2) != "p." || title[end - 3] != ' ') return title;
  end -= 3;
  if (end > 0 && title[end - 1] == ',') --end;
  return title.substr(0, end);
}

// Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
// 1234,567 and then 1,234,567. Meant for positive numbers, since a minus sign would count as a
// digit; locator lets only those through.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), 1, ',');
  return digits;
}

}  // namespace

std::string page_of(int64_t highlight) { return site() + "/open/" + std::to_string(highlight); }

// Presence alone decides, so a link that is set but empty is returned as it is.
std::string link_of(const Source& source) {
  if (source.url) return *source.url;
  if (source.readwise_url) return *source.readwise_url;
  return site() + "/bookreview/" + std::to_string(source.id);
}

std::optional<std::string> via_name(const Source& source) {
  if (!source.via || source.via->empty()) return std::nullopt;
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"kindle", "Kindle"},
      {"reader", "Reader"},
      {"ibooks", "Apple Books"},
      {"apple_books", "Apple Books"},
      {"instapaper", "Instapaper"},
      {"pocket", "Pocket"},
      {"kobo", "Kobo"},
      {"twitter", "Twitter"},
      {"medium", "Medium"},
      {"raindrop", "Raindrop"},
      {"hypothesis", "Hypothesis"},
      {"api_article", "the web"},
      {"web_clipper", "the web"},
      {"pdf", "a PDF"},
      {"podcast", "a podcast"},
      {"airr", "Airr"},
      {"snipd", "Snipd"},
      {"supplemental", "Readwise"},
      {"manual", "Readwise"},
      {"readwise", "Readwise"},
      {"goodreads", "Goodreads"},
      {"libby", "Libby"},
      {"google_play_books", "Google Play Books"},
      {"o_reilly", "O\u2019Reilly"},
      {"matter", "Matter"},
      {"omnivore", "Omnivore"},
  };
  // The table is compared in lower case, so its keys must be written that way. A service not
  // listed gets its own name in title case.
  const std::string lower = web::unicode_lower(*source.via);
  for (const auto& [via, name] : kNames) {
    if (via == lower) return std::string(name);
  }
  return title_cased(*source.via);
}

std::optional<std::string> site_host(std::string_view link) {
  auto url = web::Url::parse(link);
  if (!url || !url->has_host() || url->host().empty()) return std::nullopt;
  std::string host = url->host();
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// The type has to be settled first, because the names of the title and site fields and the role of
// the people all depend on it.
cite::Record source_record(const Source& source) {
  cite::Record r;
  // A link that does not parse suggests no type and no site, yet its text is still stored in the
  // "url" field below.
  const auto url = source.url ? web::Url::parse(*source.url) : std::nullopt;
  if (source.category == "podcasts") {
    r.type = "podcast";
  } else if (source.category == "tweets") {
    r.type = "forumPost";
  } else if (source.category == "books") {
    r.type = "book";
  } else {
    // Any other category: what the link's site suggests, else a web page; without a link a document.
    r.type = url ? cite::guess::type_for_link(*source.url).value_or("webpage") : "document";
  }
  r.fields[cite::type_field_or(r.type, "title")] = source.title;
  if (source.url) r.fields["url"] = *source.url;
  if (url && url->has_host()) {
    auto field = cite::own_field(r.type, "publicationTitle");
    auto host = site_host(*source.url);
    // The site is recorded only when the type has a field of its own for it.
    if (field && host) r.fields[*field] = *host;
  }
  std::string author = source.author.value_or("");
  // The longer pattern must go first. With " and " replaced first, "A, B, and C" would become "A,
  // B,, C" and the second piece would keep a comma.
  replace_all(author, ", and ", ", ");
  replace_all(author, " and ", ", ");
  // The pieces are views into `author`, which must stay unchanged until author_people has run. An
  // empty author yields one empty piece, not an empty list.
  std::vector<std::string_view> pieces;
  for (size_t at = 0;;) {
    const size_t comma = author.find(", ", at);
    pieces.push_back(
        std::string_view(author).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  r.people = author_people(pieces, cite::primary_role(r.type));
  r.tags = source.tags;
  return r;
}

std::optional<std::string> locator(const Highlight& h) {
  if (!h.location || *h.location <= 0 || !h.location_type) return std::nullopt;
  const int64_t n = *h.location;
  if (*h.location_type == "page") return "p. " + std::to_string(n);
  if (*h.location_type == "location") return std::string("loc. ").append(grouped(n));
  if (*h.location_type == "time_offset") {
    // Minutes are not folded into hours: 754 gives "12:34", 605 gives "10:05" and 3725 gives
    // "62:05".
    const int64_t seconds = n % 60;
    return std::to_string(n / 60) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
  }
  return std::nullopt;
}

Card highlight_card(const Highlight& highlight, const Source& source) {
  Card card;
  card.kind = "quote";
  card.size = "card";
  card.title = source.title;
  const auto name = via_name(source);
  const auto host = source.url ? site_host(*source.url) : std::nullopt;
  // The link's host comes first, then the service's name, then the fixed word, so the site is
  // filled even for a source with neither.
  card.site = host ? *host : name ? *name : "Readwise";
  card.summary = highlight.text;
  card.byline = source.author;
  std::string detail = locator(highlight).value_or("");
  // The service is named only for a source without a link, joined to the locator if there is one:
  // "p. 12 · Kindle", or just "Kindle".
  if (!source.url && name) detail += (detail.empty() ? "" : " \u00B7 ") + *name;
  if (!detail.empty()) card.detail = std::move(detail);
  card.note = highlight.note;
  card.readwise = highlight.id;
  card.record = source_record(source).serialize();
  return card;
}

std::optional<json::Value> highlight_for(const Card& card, std::string_view picture_id,
                                         std::optional<std::string_view> link, bool from_obsidian,
                                         std::optional<std::string_view> back) {
  if (card.kind != "quote" || from_obsidian || card.readwise || !card.summary) return std::nullopt;
  const std::string_view words = text::trim_white(*card.summary);
  if (words.empty()) return std::nullopt;
  json::Object out;
  out.set("text", cut(words, 8191));
  out.set("source_type", "vovadavare");
  std::optional<std::string> title;
  // The title in the citation record wins over the card's own. A record that cannot be read or has
  // no title falls back to the card's.
  if (card.record) {
    if (auto record = cite::Record::from_value(*card.record)) {
      if (auto value = cite::field(*record, "title")) title = std::string(*value);
    }
  }
  // without_page returns a view into a temporary string, so it is copied within the same
  // statement, before that string is gone.
  const std::string shown(without_page(title.value_or(card.title)));
  if (!shown.empty()) out.set("title", cut(shown, 511));
  if (card.byline && !card.byline->empty()) out.set("author", cut(*card.byline, 1024));
  bool linked = false;
  if (link && !link->empty()) {
    auto url = web::Url::parse(*link);
    // Only a web link with a host counts as a source link. With any other, "source_url" is left
    // out and the category below becomes "books".
    if (url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty()) {
      out.set("source_url", cut(*link, 2047));
      linked = true;
    }
  }
  out.set("category", linked ? "articles" : "books");
  if (card.note && !card.note->empty()) out.set("note", cut(*card.note, 8191));
  if (card.page) {
    out.set("location", *card.page);
    out.set("location_type", "page");
  }
  // The parameter is joined with "&", so `back` must already carry a query.
  if (back) out.set("highlight_url", std::string(*back) + "&card=" + web::ascii_lower(picture_id));
  return json::Value(std::move(out));
}

// All columns share the widest card's width, while each row takes the height of its own tallest
// card. Four cards of 100 by 50 with a gap of 10 around (0, 0) give rows at y 30 and -30 and
// columns at x -110, 0 and 110; the fourth card stands at -110, as a short last row fills from the
// left.
std::vector<Spot> grid(const std::vector<Extent>& sizes, Spot center, double gap) {
  std::vector<Spot> out;
  if (sizes.empty()) return out;
  const size_t k = std::min<size_t>(sizes.size(), 3);
  double widest = 0;
  for (const Extent& e : sizes) widest = std::max(widest, e.w);
  std::vector<double> heights;
  for (size_t row = 0; row * k < sizes.size(); ++row) {
    double tallest = 0;
    for (size_t i = row * k; i < std::min(sizes.size(), (row + 1) * k); ++i)
      tallest = std::max(tallest, sizes[i].h);
    heights.push_back(tallest + gap);
  }
  double total = 0;
  for (const double h : heights) total += h;
  // y grows upwards here: the top edge lies half the total height above the centre, and each row
  // is taken off it.
  double top = center.y + total / 2;
  for (size_t row = 0; row < heights.size(); ++row) {
    for (size_t i = 0; i < k && row * k + i < sizes.size(); ++i) {
      // Offsets are symmetric around the middle column: -1, 0, 1 for three columns and -0.5, 0.5
      // for two. k is at least 1, as an empty input has already returned.
      const double x = center.x + (static_cast<double>(i) - static_cast<double>(k - 1) / 2) * (widest + gap);
      out.push_back(Spot{x, top - heights[row] / 2});
    }
    top -= heights[row];
  }
  return out;
}

}  // namespace core::readwise
