/*
 * Turns one run of inline Markdown into HTML and holds the escaping, address and Base64 helpers
 * around that. to_html escapes the text once and then runs one pattern pass after another over the
 * same buffer. Finished HTML is put aside in a Stash with a numbered token left in its place, so
 * later passes cannot match inside it, and restore puts it back at the end. The tokens are built
 * from U+E000 and U+E001, so those characters are replaced in the input first. The order of the
 * passes shapes the result: code comes first, embeds and images before links, links before bare
 * addresses and tags.
 */
#include <openssl/evp.h>

#include <optional>

#include "core/formatting/tex.h"
#include "core/notes/open_links.h"
#include "core/store/paths.h"
#include "core/text/patterns.h"
#include "core/text/unicode.h"
#include "core/vault/note_html.h"
#include "core/web/chars.h"

namespace core::markdown {

namespace {

// Each value is an index into what inline_patterns() returns, so the two must keep the same order.
enum Pass {
  kMaths,
  kEmbed,
  kImage,
  kWiki,
  kLink,
  kWebAddress,
  kTag,
  kBold,
  kBoldUnderscores,
  kItalic,
  kItalicUnderscores,
  kStruck,
  kHighlight,
  kComment,
  kToken
};

constexpr std::string_view kTokenOpen = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kTokenClose = "\xEE\x80\x81";  // U+E001
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// True for either half of a token as well. The passes ask this before they use captured text as an
// address, a name, an attribute or TeX, where a token would later be filled with HTML tags.
bool holds_token(std::string_view text) {
  return text.find(kTokenOpen) != std::string_view::npos || text.find(kTokenClose) != std::string_view::npos;
}

// Keeps finished HTML out of reach of the later passes. A token is U+E000, the fragment's index in
// decimal and U+E001, so the first put answers a token with the number 0.
class Stash {
 public:
  std::string put(std::string fragment) {
    fragments_.push_back(std::move(fragment));
    return std::string(kTokenOpen) + std::to_string(fragments_.size() - 1) + std::string(kTokenClose);
  }

  // The text with every token replaced by its fragment, tokens inside fragments too. A fragment
  // only holds tokens made before it, so each is expanded once, in order.
  std::string restore(std::string text) {
    if (fragments_.empty()) return text;
    std::vector<std::string> expanded;
    expanded.reserve(fragments_.size());
    // While fragment i is expanded, `expanded` holds the fragments before it, already complete. A
    // code span inside a link label is filled in this way: the code is fragment 0, and the link,
    // fragment 1, holds its token.
    for (const std::string& fragment : fragments_) expanded.push_back(expand(fragment, expanded));
    return expand(text, expanded);
  }

 private:
  // Copies `text` and swaps each token for its entry in `done`. Inserted text is not scanned
  // again, so the entries must be fully expanded beforehand.
  static std::string expand(std::string_view text, const std::vector<std::string>& done) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (true) {
      size_t open = text.find(kTokenOpen, at);
      if (open == std::string_view::npos) break;
      size_t digits = open + kTokenOpen.size(), end = digits;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      // An opening mark without digits and a closing mark behind it is no token. The mark is
      // copied as text and the search goes on right after it.
      if (end == digits || !text.substr(end).starts_with(kTokenClose)) {
        out.append(text.substr(at, digits - at));
        at = digits;
        continue;
      }
      out.append(text.substr(at, open - at));
      std::string_view number = text.substr(digits, end - digits);
      // Nine digits fit any unsigned long, so stoul cannot throw. A longer number is given an
      // index past the end, and such a token is dropped from the output.
      size_t index = number.size() > 9 ? done.size() : std::stoul(std::string(number));
      if (index < done.size()) out += done[index];
      at = end + kTokenClose.size();
    }
    out.append(text.substr(at));
    return out;
  }

  std::vector<std::string> fragments_;
};

// Every match of `pattern` in `text`, left to right without overlap, replaced by what `replace`
// answers; a match it answers none for stays as it was. The new text is written into `spare`
// and the two are swapped, so that the passes over a long text reuse two buffers.
template <class Replace>
void replace_matches(const text::Regex& pattern, std::string& text, std::string& spare, Replace replace) {
  // Marks grow into tags; room for that up front spares copying a long text as it grows. The
  // spare buffer of the pass before is used again while it has room, as fresh memory costs more.
  std::string& out = spare;
  // clear() keeps the capacity in practice, which is what makes reusing the buffer worthwhile.
  out.clear();
  if (out.capacity() < text.size() + text.size() / 4) out.reserve(2 * text.size());
  // `at` is where the next search starts and `copied` is the end of the input already dealt with.
  // A match that is left alone moves `at` but not `copied`, so its text goes out with the next
  // stretch.
  size_t at = 0, copied = 0;
  while (at <= text.size()) {
    auto m = pattern.search(text, at);
    if (!m) break;
    // The callbacks read their captures from `text` through offsets in the match, so `text` must
    // not change before the swap at the end.
    std::optional<std::string> with = replace(*m);
    if (with) {
      out.append(text, copied, m->start - copied);
      out += *with;
      copied = m->end;
    }
    if (m->end > m->start) {
      at = m->end;
    } else {
      // After an empty match the search moves on by one whole character. Otherwise it would find
      // the same match forever, or start in the middle of a UTF-8 sequence.
      size_t length = 1;
      if (m->end < text.size()) text::decode_at(text, m->end, length);
      at = m->end + length;
    }
  }
  if (copied < text.size()) out.append(text, copied, std::string::npos);
  text.swap(out);
}

std::string group(const std::string& text, const text::Match& m, int which) {
  return std::string(m.group(text, which));
}

// `template_text` with "$1" and "$2" standing for the captures.
std::string filled(std::string_view template_text, const std::string& text, const text::Match& m) {
  std::string out;
  // Captured text goes straight to `out` and is not scanned for "$1" again, so a dollar sign in
  // the note cannot be taken for a place to fill.
  for (size_t i = 0; i < template_text.size(); ++i) {
    if (template_text[i] == '$' && i + 1 < template_text.size() &&
        (template_text[i + 1] == '1' || template_text[i + 1] == '2')) {
      out += m.group(text, template_text[i + 1] - '0');
      ++i;
    } else {
      out += template_text[i];
    }
  }
  return out;
}

// Reads an optional sign and decimal digits, with nothing else around them. Empty text, a sign
// alone and values outside int64_t give none.
std::optional<int64_t> signed_number(std::string_view text) {
  size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  __int128 value = 0;
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked at each digit so that a long run of digits cannot overflow even 128 bits. The limit
    // is 2^63 and not one less, because "-9223372036854775808" is valid; a positive 2^63 is turned
    // down after the sign is applied.
    if (value > (__int128{1} << 63)) return std::nullopt;
  }
  if (text[0] == '-') value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(value);
}

// `alt` must already be escaped, and `extra` is put into the tag as it is, so it has to start with
// a space when it is not empty.
std::string picture_element(const NotePicture& picture, const std::string& alt, const std::string& extra) {
  return "<img src=\"data:" + escape_html(picture.kind) + ";base64," + base64(picture.data) + "\" alt=\"" +
         alt + "\"" + extra + ">";
}

// Whether a link address is safe as an href: no scheme, or one that opens a page, a mail or one
// of our own places. The scheme is read as browsers read it.
bool safe_address(std::string_view address) {
  std::string cleaned;
  size_t first = 0;
  while (first < address.size() && static_cast<unsigned char>(address[first]) <= 0x20) ++first;
  // Browsers drop tabs and line breaks inside an address, so "java", a line feed and "script:x" is
  // read as the scheme "javascript" and answers false.
  for (char c : address.substr(first)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // A colon alone does not make a scheme. In "notes/a:b" the slash before the colon fits no
  // scheme, so the loop below answers true.
  size_t colon = cleaned.find(':');
  if (colon == std::string::npos || colon == 0) return true;
  auto alpha = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (!alpha(cleaned[0])) return true;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = cleaned[i];
    bool fits = alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!fits) return true;  // no scheme: a relative address
    scheme += static_cast<char>(alpha(c) ? c | 0x20 : c);
  }
  for (std::string_view allowed : {"http", "https", "mailto", "obsidian", "vovadavare", "zadoririv"}) {
    if (scheme == allowed) return true;
  }
  return false;
}

}  // namespace

namespace {

// Where the next character that is not shown starts, and its length; the end when there is none.
size_t next_hidden(std::string_view text, size_t at, size_t& length) {
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Printable ASCII is always shown, so it is passed over without decoding.
    if (byte >= 0x20 && byte < 0x7F) {
      ++at;
      continue;
    }
    char32_t c = text::decode_at(text, at, length);
    // The mask in the last range test ignores the lowest bit and the plane, so it catches U+FFFE,
    // U+FFFF and the same pair in each higher plane, such as U+1FFFE.
    bool hidden = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') ||
                  (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE ||
                  c == 0xE000 || c == 0xE001;
    if (hidden) return at;
    at += length;
  }
  return text.size();
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // shown characters are copied in runs
  size_t length = 0;
  // Each round copies the run before a hidden character, writes U+FFFD for it and goes on behind
  // it.
  for (size_t at = next_hidden(text, 0, length); at < text.size(); at = next_hidden(text, copied, length)) {
    out.append(text.substr(copied, at - copied));
    out += kReplacement;
    copied = at + length;
  }
  out.append(text.substr(copied));
  return out;
}

bool all_shown(std::string_view text) {
  size_t length = 0;
  return next_hidden(text, 0, length) == text.size();
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t special = text.find_first_of("&<>\"", at);
    // When nothing special is left, `special` is npos and the count is huge. substr cuts it to the
    // rest of the text, and the next line ends the loop.
    out.append(text.substr(at, special - at));
    if (special == std::string_view::npos) break;
    at = special + 1;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "&quot;";
    }
  }
  return out;
}

std::string unescape_html(std::string_view text) {
  std::string out(text);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    std::string next;
    size_t at = 0;
    while (true) {
      size_t found = out.find(from, at);
      if (found == std::string::npos) break;
      next.append(out, at, found - at);
      next += to;
      at = found + from.size();
    }
    next.append(out, at, std::string::npos);
    out = std::move(next);
  };
  replace_all("&quot;", "\"");
  replace_all("&gt;", ">");
  replace_all("&lt;", "<");
  // The ampersand must come last. "&amp;lt;" then becomes "&lt;", as it was before escaping; done
  // first, it would end up as "<".
  replace_all("&amp;", "&");
  return out;
}

bool is_picture(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // A name that starts with its only dot, such as ".png", has no extension here. Only the last
  // segment counts, so a dot in a folder name has no effect.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension = text::lower(name.substr(dot + 1));
  for (std::string_view known :
       {"png", "jpg", "gif", "svg", "bmp", "tif", "jpeg", "webp", "heic", "tiff", "avif"}) {
    if (extension == known) return true;
  }
  return false;
}

std::string base64(std::string_view bytes) {
  // Four characters for each three bytes begun, and one more because EVP_EncodeBlock ends its
  // output with a zero byte that it does not count. Four bytes need 9, of which 8 are kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string bytes = web::percent_bytes(text);
  // If repairing the bytes would change them, they were not valid UTF-8. "%FF" therefore stays
  // "%FF".
  if (store::lossy_text(bytes) != bytes) return std::string(text);
  return bytes;
}

std::string note_link(std::string_view name) {
  static constexpr std::string_view kEncoded = " \"#%<>[\\]^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "zadoririv://open?name=";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Works on bytes, so a character outside ASCII becomes several escapes: "é" gives %C3%A9. The
    // percent sign is encoded too, or a name that holds "%20" would come back with a space.
    if (c < 0x20 || c >= 0x7F || kEncoded.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> note_link_name(std::string_view url) {
  if (!url.starts_with("zadoririv://")) return std::nullopt;
  size_t question = url.find('?', 12);
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  // A fragment after "#" is cut off before the query is read.
  return notes::query_value(query.substr(0, query.find('#')), "name");
}

std::string to_html(std::string_view input, NoteVault& vault) {
  auto patterns = inline_patterns();
  Stash stash;

  // Text already shown (a note's lines are) is not copied again.
  std::string shown;
  // `source` is a view of either `input` or `shown`, so `shown` is declared outside the expression
  // to outlive it.
  const std::string_view source = all_shown(input) ? input : std::string_view(shown = shown_text(input));
  std::string work, spare;
  work.reserve(source.size() + source.size() / 4);
  // Code spans are taken out before all else, so marks inside them stay literal. The rest is
  // escaped here, once, and each later pass works on escaped text: it unescapes what it hands to
  // the vault or the TeX reader and escapes what comes back as text.
  for (size_t at = 0; at <= source.size();) {
    size_t open = source.find('`', at);
    if (open == std::string::npos) {
      work += escape_html(source.substr(at));
      break;
    }
    work += escape_html(source.substr(at, open - at));
    size_t close = source.find('`', open + 1);
    // A backtick without a partner is ordinary text.
    if (close == std::string::npos) {
      work += '`';
      at = open + 1;
      continue;
    }
    work += stash.put("<code>" + escape_html(source.substr(open + 1, close - open - 1)) + "</code>");
    at = close + 1;
  }

  // Maths runs before the other passes so that "_" and "*" in a formula are not read as emphasis.
  // A formula that tex_to_mathml gives nothing for stays in the text as it was.
  if (work.find("$") != std::string::npos)
    replace_matches(patterns[kMaths], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      // Maths around a code span would cut its placeholder into pieces that no longer restore.
      if (holds_token(m.group(work, 1))) return std::nullopt;
      auto mathml = formatting::tex_to_mathml(unescape_html(m.group(work, 1)), false);
      if (!mathml) return std::nullopt;
      return stash.put(*mathml);
    });

  // Embeds come before images and wiki links because "![[a]]" also holds the openings "![" and
  // "[[" of those two.
  if (work.find("![[") != std::string::npos)
    replace_matches(patterns[kEmbed], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      std::string target = unescape_html(m.group(work, 1));
      if (holds_token(target)) return std::nullopt;
      if (is_picture(target)) {
        auto picture = vault.picture(target);
        if (!picture) return stash.put("<span class=\"missing\">" + escape_html(target) + "</span>");
        std::string width;
        if (m.has(2)) {
          // The number is parsed and printed again, so the captured text itself never reaches the
          // attribute. If it is not a whole number, the picture is written without a width.
          if (auto n = signed_number(m.group(work, 2))) width = " width=\"" + std::to_string(*n) + "\"";
        }
        return stash.put(picture_element(*picture, escape_html(target), width));
      }
      return stash.put("<a class=\"internal embed\" href=\"" + escape_html(note_link(target)) +
                       "\">\xE2\x86\xB3 " + escape_html(target) + "</a>");
    });

  // Must run before the link pass, as "![a](b)" contains "[a](b)".
  if (work.find("![") != std::string::npos)
    replace_matches(patterns[kImage], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      std::string alt = group(work, m, 1);
      std::string address = unescape_html(m.group(work, 2));
      // Both end up in attributes, where the tags of a restored fragment would break the element.
      if (holds_token(alt) || holds_token(address)) return std::nullopt;
      if (address.starts_with("http://") || address.starts_with("https://")) {
        // `alt` comes from text that is already escaped and is used as it is; `address` was
        // unescaped above and has to be escaped again.
        return stash.put("<img src=\"" + escape_html(address) + "\" alt=\"" + alt + "\">");
      }
      std::string path = percent_decoded(address);
      auto picture = vault.picture(path);
      if (!picture) return stash.put("<span class=\"missing\">" + escape_html(path) + "</span>");
      return stash.put(picture_element(*picture, alt, ""));
    });

  if (work.find("[[") != std::string::npos)
    replace_matches(patterns[kWiki], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      std::string name(text::trim_spaces(unescape_html(m.group(work, 1))));
      std::string anchor = group(work, m, 2);
      std::string label;
      if (m.has(3)) {
        label = group(work, m, 3);
      } else if (name.empty()) {
        // substr(1) drops the anchor's leading mark from the label. It needs a non-empty anchor,
        // which this branch and the one below have checked.
        label = anchor.empty() ? std::string() : anchor.substr(1);
      } else if (anchor.empty()) {
        label = escape_html(name);
      } else {
        label = escape_html(name) + " \xE2\x80\xBA " + anchor.substr(1);
      }
      // Without a name the link has no other note to open, so it becomes a span with just its
      // label.
      if (name.empty()) return stash.put("<span class=\"internal\">" + label + "</span>");
      // Checked for the name, which goes into the href, but not for the label: a code span in a
      // label is restored inside the link.
      if (holds_token(name)) return std::nullopt;
      std::string missing = vault.has_note(name) ? "" : " missing";
      return stash.put("<a class=\"internal" + missing + "\" href=\"" + escape_html(note_link(name)) + "\">" +
                       label + "</a>");
    });

  if (work.find("](") != std::string::npos)
    replace_matches(patterns[kLink], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      std::string label = group(work, m, 1);
      std::string address = group(work, m, 2);
      if (holds_token(address)) return std::nullopt;
      std::string plain = unescape_html(address);
      // An address without a colon that ends in ".md" counts as a note. "Plan%20A.md" is decoded
      // to "Plan A.md" and encoded again by note_link, so it does not end up as "%2520".
      if (address.find(':') == std::string::npos && text::lower(plain).ends_with(".md")) {
        return stash.put("<a href=\"" + escape_html(note_link(percent_decoded(plain))) +
                         "\" class=\"internal\">" + label + "</a>");
      }
      // A script or file address stays out of the page; its label stands alone.
      if (!safe_address(plain)) return label;
      // `address` is still in its escaped form, and escaping it again would turn "&amp;" into
      // "&amp;amp;".
      return stash.put("<a href=\"" + address + "\">" + label + "</a>");
    });

  // Runs after the link pass, whose addresses are behind tokens by now and so are not linked a
  // second time.
  if (work.find("http") != std::string::npos)
    replace_matches(patterns[kWebAddress], work, spare,
                    [&](const text::Match& m) -> std::optional<std::string> {
                      std::string address = group(work, m, 2);
                      if (holds_token(address)) return std::nullopt;
                      // The first group is put back outside the link, as it is part of the match
                      // but not of the address.
                      return group(work, m, 1) + stash.put("<a href=\"" + address + "\">" + address + "</a>");
                    });

  // Comes after the address passes so that a "#" inside a linked address does not turn into a tag.
  if (work.find("#") != std::string::npos)
    replace_matches(patterns[kTag], work, spare, [&](const text::Match& m) -> std::optional<std::string> {
      return group(work, m, 1) + stash.put("<span class=\"tag\">#" + group(work, m, 2) + "</span>");
    });

  // Each pass needs its mark in the text; most lines have few, and skipping saves a search and a copy.
  const std::pair<Pass, std::string_view> emphasis[] = {
      {kBold, "<strong>$1</strong>"}, {kBoldUnderscores, "$1<strong>$2</strong>"},
      {kItalic, "<em>$1</em>"},       {kItalicUnderscores, "$1<em>$2</em>"},
      {kStruck, "<del>$1</del>"},     {kHighlight, "<mark>$1</mark>"},
  };
  for (const auto& step : emphasis) {
    // The last branch answers "==" for any step not named above, so a new step needs its own mark
    // here.
    std::string_view mark = step.first == kBold                ? "**"
                            : step.first == kBoldUnderscores   ? "__"
                            : step.first == kItalic            ? "*"
                            : step.first == kItalicUnderscores ? "_"
                            : step.first == kStruck            ? "~~"
                                                               : "==";
    if (work.find(mark) == std::string::npos) continue;
    replace_matches(
        patterns[step.first], work, spare,
        [&](const text::Match& m) -> std::optional<std::string> { return filled(step.second, work, m); });
  }
  // Comments are removed after the other passes, so a token inside one goes with it and its
  // fragment is not shown. The vault has been asked about links and pictures in the comment by
  // then.
  if (work.find("%%") != std::string::npos)
    replace_matches(patterns[kComment], work, spare,
                    [](const text::Match&) -> std::optional<std::string> { return std::string(); });
  // Must stay last: a pass that ran after it would find marks inside the restored addresses and
  // code.
  return stash.restore(std::move(work));
}

}  // namespace core::markdown
