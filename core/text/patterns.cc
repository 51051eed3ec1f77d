#include "core/text/patterns.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace core {

namespace {

std::vector<text::Regex> compiled(std::initializer_list<std::string_view> sources) {
  std::vector<text::Regex> set;
  set.reserve(sources.size());
  for (std::string_view source : sources) set.emplace_back(source);
  return set;
}

// An emphasis whose opener finds no closer before the line ends (or a byte that is not UTF-8)
// leaves no later opener of its kind on that line a closer either, since a closer does not depend
// on its opener: "|.*+(*SKIP)(*FAIL)" then moves the search past the line instead of scanning it
// again from every opener. Patterns whose openers differ are kept apart for the same reason.

// A link's opener whose text runs to a byte the text cannot hold and then finds no closer leaves
// every later opener inside that run the same run and the same failure: "(*SKIP)" after a run
// that nothing after it can give back moves the search past it. An address that finds no ")"
// fails every opener inside it whose label closes before its end, so the search moves past the
// address's last "]". A heading's text ends before a blank, so its end is looked for only there,
// not at every blank of a long run.

// The maths span of typed text and of notes.
constexpr std::string_view kInlineMaths = R"re((?<![\\$])\$(?=\S)([^$\n]+?)(?<=\S)\$(?![\d$]))re";

}  // namespace

std::span<const text::Regex> formatting::line_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(^([ \t]*)[-*+][ \t]+\[([ xX])\][ \t]+(.*)$)re",
      R"re(^([ \t]*)[-*+][ \t]+(.*)$)re",
      R"re(^([ \t]*)(\d{1,9})[.)][ \t]+(.*)$)re",
      R"re(^(#{1,6})[ \t]++((?:.*[^ \t\n])?)[ \t]*+$)re",
      R"re(^>[ \t]?(.*)$)re",
      R"re(^[ \t]*\$\$(.+?)\$\$[ \t]*$)re",
  });
  return set;
}

std::span<const text::Regex> formatting::inline_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(`([^`]+)`)re",
      kInlineMaths,
      R"re(\[\[([^\]|#^]++)(*SKIP)(?:[#^][^\]|]*+(*SKIP))?(?:\|([^\]]*+)(*SKIP))?\]\])re",
      R"re(\[([^\]]++)(*SKIP)\]\(((?=[^)\s])(?:[^)\s]*\])?(*SKIP)[^)\s\]]*+)\))re",
      R"re(https?://[^\s<>()]+[^\s<>().,;:!?'\x22])re",
      R"re(\*\*(?=\S)(?:(.+?)(?<=\S)\*\*(?!\*)|.*+(*SKIP)(*FAIL)))re",
      R"re((?<![\p{L}\p{N}_])__(?=\S)(?:(.+?)(?<=\S)__(?![\p{L}\p{N}])|.*+(*SKIP)(*FAIL)))re",
      R"re((?<![*\p{L}\p{N}])\*(?=[^\s*])([^*]+?)(?<=\S)\*(?!\*)|(?<![\p{L}\p{N}_])_(?=\S)([^_]+?)(?<=\S)_(?![\p{L}\p{N}]))re",
      R"re(~~(?=\S)(?:(.+?)(?<=\S)~~|.*+(*SKIP)(*FAIL)))re",
      R"re(==(?=\S)(?:(.+?)(?<=\S)==|.*+(*SKIP)(*FAIL)))re",
  });
  return set;
}

std::span<const text::Regex> pages::markdown_hints() {
  static const std::vector<text::Regex> set = compiled({
      R"re(^#{1,6}\s+\S)re",
      R"re(^([-*+]|\d+[.)])\s+\S)re",
      R"re(^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?$)re",
  });
  return set;
}

std::span<const text::Regex> pages::span_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(^(#{1,6})\s)re",
      R"re(^>\s?)re",
      R"re(^\s*([-*+](\s\[[ xX]\])?|\d+[.)])\s)re",
      R"re((\*\*)(?=\S)(?:(.+?)(?<=\S)\*\*|.*+(*SKIP)(*FAIL)))re",
      R"re((__)(?=\S)(?:(.+?)(?<=\S)__|.*+(*SKIP)(*FAIL)))re",
      R"re((?<![\*\w])([*_])(?=\S)([^*_]+?)(?<=\S)\1(?![\*\w]))re",
      R"re((`+)([^`]+?)\1)re",
      R"re((\[)([^\]]++)(*SKIP)(\]\([^)]*+(*SKIP)\)))re",
      R"re((\[\[)([^\]]++)(*SKIP)(\]\]))re",
      R"re((?:^|(?<=\s))#[\p{L}\p{N}_/-]*[\p{L}_/-][\p{L}\p{N}_/-]*)re",
  });
  return set;
}

std::span<const text::Regex> links::link_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(\[\[([^\[\]\n]+)\]\])re",
      R"re(\]\(\s*<?([^)<>#\n]+?)>?(?:#[^)\n]*)?\s*\))re",
      R"re("file"\s*:\s*"((?:[^"\\]|\\.)*)")re",
  });
  return set;
}

const text::Regex& notes::tag_pattern() {
  static const text::Regex pattern(R"re((?:^|[\s(,])#([\p{L}\p{N}_/-]+))re");
  return pattern;
}

const text::Regex& notes::line_prefix() {
  static const text::Regex pattern(R"re(^(#{1,6}\s+|[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s+|>\s*)+)re");
  return pattern;
}

std::span<const text::Regex> notes::plain_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(!\[\[[^\]]*+(*SKIP)\]\])re",
      R"re(!\[[^\]]*+(*SKIP)\]\([^)]*+(*SKIP)\))re",
      R"re(\[\[([^\]|]*+)(*SKIP)\|([^\]]*+)(*SKIP)\]\])re",
      R"re(\[\[([^\]]*+)(*SKIP)\]\])re",
      R"re(\[([^\]]*+)(*SKIP)\]\([^)]*+(*SKIP)\))re",
      R"re((\*\*|__|==|~~|`))re",
      R"re((^|[^\p{L}\p{N}])[*_]+)re",
      R"re([*_]+([^\p{L}\p{N}]|$))re",
  });
  return set;
}

std::span<const text::Regex> markdown::inline_patterns() {
  static const std::vector<text::Regex> set = compiled({
      kInlineMaths,
      R"re(!\[\[([^\]|]++)(*SKIP)(?:\|([^\]]*+)(*SKIP))?\]\])re",
      R"re(!\[([^\]]*+)(*SKIP)\]\(((?=[^)\s])(?:[^)\s]*\])?(*SKIP)[^)\s\]]*+)(?:\s+"[^"]*")?\))re",
      R"re(\[\[([^\]|#^]*+)(*SKIP)((?:[#^][^\]|]*+(*SKIP))?)(?:\|([^\]]*+)(*SKIP))?\]\])re",
      R"re(\[([^\]]++)(*SKIP)\]\(((?=[^)\s])(?:[^)\s]*\])?(*SKIP)[^)\s\]]*+)(?:\s+"[^"]*")?\))re",
      R"re((^|[\s(])(https?://[^\s<>()]+[^\s<>().,;:!?'"]))re",
      R"re((^|[\s(,])#([\p{L}\p{N}_/-]*[\p{L}_/-][\p{L}\p{N}_/-]*))re",
      R"re(\*\*(?=\S)(?:(.+?)\*\*|.*+(*SKIP)(*FAIL)))re",
      R"re((^|[^\p{L}\p{N}_])__(?=\S)(?:(.+?)__(?![\p{L}\p{N}])|.*+(*SKIP)(*FAIL)))re",
      R"re(\*(?=\S)([^*]+?)\*)re",
      R"re((^|[^\p{L}\p{N}_])_(?=\S)([^_]+?)_(?![\p{L}\p{N}]))re",
      R"re(~~(?=\S)(?:(.+?)~~|.*+(*SKIP)(*FAIL)))re",
      R"re(==(?=\S)(?:(.+?)==|.*+(*SKIP)(*FAIL)))re",
      R"re(%%(?:.*?%%|.*+(*SKIP)(*FAIL)))re",
      "\xEE\x80\x80(\\d+)\xEE\x80\x81",
  });
  return set;
}

std::span<const text::Regex> markdown::block_patterns() {
  static const std::vector<text::Regex> set = compiled({
      R"re(^(#{1,6})\s++((?:.*?\S)??)(?:\s++#++)?\s*+$)re",
      R"re(^([-*_])(\s*\1){2,}$)re",
      R"re(^#{1,6}\s)re",
      R"re(^\[!([\w-]+)\]([+-]?)\s*(.*)$)re",
      R"re(^([ \t]*)([-*+]|(\d{1,9})[.)])[ \t]+(.*)$)re",
      R"re(^\[([ xX/-])\][ \t]+)re",
      R"re(^:?-+:?$)re",
  });
  return set;
}

}  // namespace core
