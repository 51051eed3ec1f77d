/*
 * Builds a preview of a fetched page by searching its HTML with patterns, without a document tree,
 * and cleans up text cut from such pages. page_preview gathers the wanted meta tags in one walk,
 * lets meta_in answer each look-up from that list, falls back to the title element and makes
 * picture and icon addresses full. Tags travel as views into the HTML given, which must outlive
 * them, while attribute values and decoded texts are copies. The state shared between calls is
 * compiled patterns and name lists, built on first use and not changed after.
 */
#include "core/linkcards/page.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/linkcards/patterns.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"

namespace core::linkcards {

namespace {

using text::append_utf8;

// The word boundary keeps longer tag names from matching, so link does not find linker. The tag
// ends at the first closing bracket, wherever that stands.
std::string tag_source(std::string_view name) { return "(?i)<" + escape_pattern(name) + "\\b[^>]*>"; }

// White space must stand before the name, so content is not found inside data-content. A value in
// double quotes fills group 1 and one in single quotes group 2; the other kind of quote may then
// occur in it.
std::string attribute_source(std::string_view name) {
  return "(?i)\\s" + escape_pattern(name) + "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')";
}

// The compiled pattern for a name: the ones the readers use are built once, others per call.
template <size_t N>
const Pattern& named(std::string_view name, std::string (*source)(std::string_view),
                     const std::array<std::pair<std::string_view, const Pattern*>, N>& known,
                     std::unique_ptr<Pattern>& own) {
  for (const auto& [word, pattern] : known) {
    if (word == name) return *pattern;
  }
  // The new pattern lives in the caller's pointer, so the reference returned is good only as long
  // as that pointer. For a known name the pointer is left alone.
  own = std::make_unique<Pattern>(source(name));
  return *own;
}

const Pattern& tag_pattern(std::string_view name, std::unique_ptr<Pattern>& own) {
  static const Pattern meta(tag_source("meta"));
  static const Pattern link(tag_source("link"));
  static const Pattern title(tag_source("title"));
  static const std::array<std::pair<std::string_view, const Pattern*>, 3> known = {
      {{"meta", &meta}, {"link", &link}, {"title", &title}}};
  return named(name, tag_source, known, own);
}

const Pattern& attribute_pattern(std::string_view name, std::unique_ptr<Pattern>& own) {
  static const Pattern property(attribute_source("property"));
  static const Pattern name_(attribute_source("name"));
  static const Pattern content(attribute_source("content"));
  static const Pattern rel(attribute_source("rel"));
  static const Pattern href(attribute_source("href"));
  static const std::array<std::pair<std::string_view, const Pattern*>, 5> known = {
      {{"property", &property}, {"name", &name_}, {"content", &content}, {"rel", &rel}, {"href", &href}}};
  return named(name, attribute_source, known, own);
}

// A tag pattern `<...[^>]*>` only ever matches up to a ">", so nothing after the last one can be
// part of a match; searching only up to it keeps a page whose tags never close linear.
size_t tag_search_end(std::string_view html) {
  const size_t last = html.rfind('>');
  return last == std::string_view::npos ? 0 : last + 1;
}

// Every match of a tag pattern, in order, without overlaps.
template <class F>
void each_tag(std::string_view html, const Pattern& pattern, F&& each) {
  const size_t end = tag_search_end(html);
  size_t from = 0;
  while (from < end) {
    auto m = pattern.find(html, from, end);
    if (!m) break;
    const Span whole = (*m)[0];
    each(whole);
    from = *whole.at + std::max<size_t>(whole.length, 1);
  }
}

// The needle must not be empty: it would be found at the same place again and again, and the loop
// would not end.
std::string replace_all(std::string_view text, std::string_view needle, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(needle, from)) != std::string_view::npos; from = at + needle.size()) {
    out.append(text.substr(from, at - from)).append(with);
  }
  out.append(text.substr(from));
  return out;
}

// A meta tag's key (property, else name, lower-cased) and its raw content.
struct Meta {
  std::string key;
  std::string content;
};

// The meta tags that can answer a look-up: those with a key and a non-empty content whose key is
// one of `wanted`.
std::vector<Meta> metas_of(std::string_view html, const std::vector<std::string>& wanted) {
  std::vector<Meta> metas;
  for (auto tag : tags_named(html, "meta")) {
    auto key = html_attribute(tag, "property");
    if (!key) key = html_attribute(tag, "name");
    if (!key) continue;
    std::string lower = web::unicode_lower(*key);
    // Tags with other keys are dropped before their content is read. The key is in lower case
    // here, so the wanted names must be too.
    if (std::find(wanted.begin(), wanted.end(), lower) == wanted.end()) continue;
    auto content = html_attribute(tag, "content");
    // A tag with empty content is passed over, which lets a later tag with the same key answer.
    if (!content || content->empty()) continue;
    metas.push_back({std::move(lower), std::move(*content)});
  }
  return metas;
}

// The first tag in document order whose key is one of `names`, decoded.
std::optional<std::string> meta_in(const std::vector<Meta>& metas, const std::vector<std::string>& names) {
  // The place in the page decides, not the order of names: a twitter:title that stands before
  // og:title wins. Entities are decoded only for the tag chosen.
  for (const auto& meta : metas) {
    if (std::find(names.begin(), names.end(), meta.key) != names.end())
      return unescape_entities(meta.content);
  }
  return std::nullopt;
}

std::optional<std::string> title_element(std::string_view html) {
  static const Pattern rest("(?i)([^<]*)</title>");
  std::unique_ptr<Pattern> own;
  std::optional<std::string> title;
  // Each opening tag ends at its first ">", so the walk over opening tags without overlaps meets
  // every start the whole pattern could match from.
  const size_t end = tag_search_end(html);
  const Pattern& open = tag_pattern("title", own);
  for (size_t from = 0; from < end && !title;) {
    auto m = open.find(html, from, end);
    if (!m) break;
    const size_t after = *(*m)[0].at + (*m)[0].length;
    // The text ends at the next "<", which must open "</title>": only that far is searched, so a
    // page of titles that never close is not searched to its end from each of them.
    if (const size_t next = html.find('<', after); next != std::string_view::npos) {
      // The 8 is the length of the closing title tag. With a plain opening tag of 7 bytes at the
      // start and the title Hi, after is 7 and next is 9, so 10 bytes are taken: Hi and the
      // closing tag.
      const std::string_view candidate = html.substr(after, next - after + 8);
      if (auto text = rest.match_at(candidate, 0)) title = std::string((*text)[1].in(candidate));
    }
    from = after;
  }
  if (!title) return std::nullopt;
  std::string decoded = unescape_entities(web::trim_white(*title));
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

std::optional<std::string> resolved(const std::optional<web::Url>& page, std::string_view value) {
  if (!page) return std::nullopt;
  auto address = page->join(value);
  if (!address || !fetchable(*address)) return std::nullopt;
  return address->serialize();
}

bool trimmed_space(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::optional<uint32_t> reference_number(std::string_view digits, int radix) {
  uint64_t n = 0;
  for (char c : digits) {
    // The digits come from the reference pattern, so they are not checked here. Setting bit 0x20
    // lower-cases a letter: F becomes f, which gives 15.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    n = n * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // Tested after each digit, so n fits 32 bits before the next step and times 16 cannot overflow
    // 64.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

std::optional<std::string> entity(std::string_view body) {
  std::optional<uint32_t> code;
  if (body.size() > 1 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) {
    code = reference_number(body.substr(2), 16);
  } else if (!body.empty() && body[0] == '#') {
    code = reference_number(body.substr(1), 10);
  } else {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNames = {{
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
        {"ndash", "\u2013"},
        {"mdash", "\u2014"},
        {"hellip", "\u2026"},
    }};
    const std::string lower = web::unicode_lower(body);
    for (const auto& [name, text] : kNames) {
      if (lower == name) return std::string(text);
    }
    return std::nullopt;
  }
  // Surrogates and numbers above 0x10FFFF are no characters and have no valid UTF-8 form. With
  // nothing returned, unescape_entities leaves the reference as it was written.
  if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, *code);
  return out;
}

}  // namespace

bool fetchable(const web::Url& address) { return address.scheme() == "http" || address.scheme() == "https"; }

std::vector<std::string_view> tags_named(std::string_view html, std::string_view name) {
  std::unique_ptr<Pattern> own;
  const Pattern& pattern = tag_pattern(name, own);
  std::vector<std::string_view> tags;
  each_tag(html, pattern, [&](const Span& whole) { tags.push_back(whole.in(html)); });
  return tags;
}

std::optional<std::string> html_attribute(std::string_view tag, std::string_view name) {
  std::unique_ptr<Pattern> own;
  auto m = attribute_pattern(name, own).find(tag);
  if (!m) return std::nullopt;
  // Group 1 took part if the value was in double quotes, even with nothing between them, so an
  // empty value gives an empty text and not nothing.
  const Span value = (*m)[1].at ? (*m)[1] : (*m)[2];
  return replace_all(value.in(tag), "&amp;", "&");
}

std::optional<std::string> meta_content(std::string_view html, const std::vector<std::string>& names) {
  return meta_in(metas_of(html, names), names);
}

std::optional<std::pair<size_t, std::string>> icon_link(const std::vector<std::string_view>& wanted,
                                                        std::string_view tag) {
  const auto rel = html_attribute(tag, "rel");
  if (!rel) return std::nullopt;
  const std::string lower = web::unicode_lower(*rel);
  // The index is the rank of the match, and page_preview takes the lowest. The whole rel value is
  // compared, so shortcut icon needs its own entry beside icon.
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (lower != wanted[i]) continue;
    auto href = html_attribute(tag, "href");
    if (!href) return std::nullopt;
    return std::pair<size_t, std::string>(i, std::move(*href));
  }
  return std::nullopt;
}

std::optional<LinkPreview> page_preview(std::string_view html, std::string_view link) {
  const auto page = parse_link(link);
  const std::string site = page && !page->host().empty() ? strip_www(page->host()) : std::string(link);
  static const std::vector<std::string> kTitle = {"og:title", "twitter:title"};
  static const std::vector<std::string> kPicture = {"og:image", "og:image:url", "twitter:image"};
  static const std::vector<std::string> kType = {"og:type"};
  static const std::vector<std::string> kSummary = {"og:description", "twitter:description", "description"};
  // metas_of drops every key that is not in this union, so a name for a new look-up must be added
  // here too or it is never found.
  static const std::vector<std::string> kWanted = [] {
    std::vector<std::string> all;
    for (const auto* names : {&kTitle, &kPicture, &kType, &kSummary})
      all.insert(all.end(), names->begin(), names->end());
    return all;
  }();
  // One walk over the meta tags serves the four look-ups.
  const auto metas = metas_of(html, kWanted);

  std::optional<std::string> title = meta_in(metas, kTitle);
  if (!title) title = title_element(html);
  std::optional<std::string> picture;
  // Resolved before the test below, so a picture whose address is not http or https does not count
  // as something to show.
  if (auto value = meta_in(metas, kPicture)) picture = resolved(page, *value);
  if (!title && !picture) return std::nullopt;

  std::optional<std::string> icon;
  if (page) {
    std::optional<std::pair<size_t, std::string>> best;
    for (auto tag : tags_named(html, "link")) {
      auto found = icon_link({"apple-touch-icon", "icon", "shortcut icon"}, tag);
      // Strictly less, so among links of one rank the first in the page stays.
      if (found && (!best || found->first < best->first)) best = std::move(found);
    }
    if (best) icon = resolved(page, best->second);
    // Also reached when the best link did not resolve, not only when the page names none.
    if (!icon) icon = resolved(page, "/favicon.ico");
  }
  const auto type = meta_in(metas, kType);
  const bool video = type && type->starts_with("video");

  LinkPreview preview(video ? "video" : "page", title ? *title : site, site);
  preview.summary = meta_in(metas, kSummary);
  preview.picture = std::move(picture);
  preview.icon = std::move(icon);
  return preview;
}

std::string unescape_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  static const Pattern reference("(?i)&(#x[0-9a-f]+|#[0-9]+|[a-z]+);");
  std::string out;
  size_t from = 0;
  // One pass over the source text: what a reference decodes to is not read again, so a decoded
  // ampersand does not start a second reference.
  while (auto m = reference.find(text, from)) {
    const Span whole = (*m)[0];
    out.append(text.substr(from, *whole.at - from));
    if (auto decoded = entity((*m)[1].in(text))) {
      out += *decoded;
    } else {
      out.append(whole.in(text));
    }
    from = *whole.at + whole.length;
  }
  out.append(text.substr(from));
  return out;
}

std::string squash_spaces(std::string_view text) {
  // Decoding comes first so that white space written as references joins the runs.
  const std::string decoded = unescape_entities(text);
  std::string out;
  out.reserve(decoded.size());
  bool in_run = false;
  for (char c : decoded) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  // Trimming goes by code points and takes more than the loop above: a no-break space at either
  // end goes too, while one inside stays. Both offsets are in bytes: for a space, a, a space, b
  // and a space, begin is 1 and end is 4.
  size_t begin = 0, end = 0;
  bool seen = false;
  web::for_each_code_point(out, [&](char32_t c, size_t at, size_t length) {
    if (trimmed_space(c)) return;
    if (!seen) begin = at, seen = true;
    end = at + length;
  });
  return seen ? out.substr(begin, end - begin) : std::string();
}

std::string html_to_text(std::string_view html) {
  static const Pattern br("<br ?/?>");
  static const Pattern tag("<[^>]+>");
  std::string lines;
  size_t from = 0;
  // Line breaks go first, since the tag pattern below would match them too and leave a space
  // instead of a new line.
  while (auto m = br.find(html, from)) {
    lines.append(html.substr(from, *(*m)[0].at - from)).append("\n");
    from = *(*m)[0].at + (*m)[0].length;
  }
  lines.append(html.substr(from));

  std::string out;
  const size_t end = tag_search_end(lines);
  from = 0;
  // A space takes the place of each tag, so that words in neighbouring elements do not run
  // together. Entities and runs of spaces stay as they are.
  while (auto m = tag.find(lines, from, end)) {
    out.append(std::string_view(lines).substr(from, *(*m)[0].at - from)).append(" ");
    from = *(*m)[0].at + (*m)[0].length;
  }
  out.append(std::string_view(lines).substr(from));
  return out;
}

std::optional<std::string> text_between(std::string_view open, std::string_view close,
                                        std::string_view text) {
  const size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + open.size();
  // The open marker may be just the start of a tag, with its attributes left off; the text then
  // begins behind the bracket that closes that tag.
  if (!open.ends_with(">")) {
    if (const size_t gt = text.find('>', start); gt != std::string_view::npos) start = gt + 1;
  }
  const size_t stop = text.find(close, start);
  if (stop == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, stop - start));
}

std::vector<std::string> texts_between(std::string_view open, std::string_view close, std::string_view text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t at = text.find(open, from);
    if (at == std::string_view::npos) break;
    const size_t stop = text.find(close, at + open.size());
    if (stop == std::string_view::npos) break;
    out.push_back(squash_spaces(text.substr(at + open.size(), stop - at - open.size())));
    // Two empty markers would find themselves again at the same place forever.
    if (stop + close.size() == from) break;
    // Going on behind the close marker means an open marker inside a piece does not start another:
    // with [ and ] as markers, [a[b] [c] gives a[b and c.
    from = stop + close.size();
  }
  return out;
}

}  // namespace core::linkcards
