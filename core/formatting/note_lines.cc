/*
 * Cuts a text into lines, gives each line the kind of the first line pattern it matches, and
 * splits what is left of it into formatted runs. Inside a line the earliest inline match is taken
 * again and again, and a span's inner text is read the same way with its formatting handed down.
 * The raw runs are then cleaned in line_runs(), which drops empty ones and joins equal neighbours.
 * Lines between two "$$" fences skip all this and become one maths line.
 */
#include "core/formatting/note_lines.h"

#include <algorithm>

#include "core/text/patterns.h"
#include "core/text/unicode.h"

namespace core::formatting {

namespace {

// The formatting a span hands down to what it holds.
struct Style {
  bool bold = false;
  bool italic = false;
  bool struck = false;
  bool highlighted = false;
  bool code = false;
  bool maths = false;
  std::optional<std::string> link;
};

// Compares all but the text; the == of NoteRun would compare that too, and so say no for two runs
// that can be joined.
bool same_format(const NoteRun& a, const NoteRun& b) {
  return a.bold == b.bold && a.italic == b.italic && a.struck == b.struck && a.highlighted == b.highlighted &&
         a.code == b.code && a.maths == b.maths && a.link == b.link;
}

void push_run(std::vector<NoteRun>& runs, std::string_view text, const Style& style) {
  runs.push_back(NoteRun{std::string(text), style.bold, style.italic, style.struck, style.highlighted,
                         style.code, style.maths, style.link});
}

// The next match of each inline pattern in one text. A match found from an earlier place is still
// the next one from any place up to its start, so each pattern is searched again only once the
// walk has passed its match.
class NextMatches {
 public:
  explicit NextMatches(std::string_view text) : text_(text) {}

  // The earliest match at or after `from`, the lower kind on a tie.
  std::optional<std::pair<Inline, text::Match>> earliest(size_t from) {
    // Within one walk `from` must not go back: a slot keeps its match while that starts at or
    // after `from`. A match at 10 serves for 4 and is searched anew for 12. A pattern that found
    // nothing is not tried again, since less text lies ahead each time.
    auto patterns = inline_patterns();
    std::optional<std::pair<Inline, text::Match>> best;
    for (size_t kind = 0; kind < patterns.size(); ++kind) {
      Slot& slot = slots_[kind];
      if (!slot.exhausted && (!slot.match || slot.match->start < from)) {
        slot.match = patterns[kind].search(text_, from);
        slot.exhausted = !slot.match;
      }
      if (slot.exhausted) continue;
      if (!best || slot.match->start < best->second.start)
        best.emplace(static_cast<Inline>(kind), *slot.match);
    }
    return best;
  }

 private:
  struct Slot {
    std::optional<text::Match> match;
    bool exhausted = false;
  };
  std::string_view text_;
  Slot slots_[kInlineKinds];
};

// Spans nest at most this deep; what lies deeper stays as it was typed. Each level searches its
// whole span again, so the bound is kept near the five kinds that can nest.
constexpr int kDeepest = 8;

void push_runs(std::vector<NoteRun>& runs, std::string_view text, const Style& style, int nesting) {
  NextMatches next(text);
  size_t at = 0;
  while (at < text.size()) {
    auto found = nesting < kDeepest ? next.earliest(at) : std::nullopt;
    if (!found) break;
    const auto& [kind, m] = *found;
    // Empty when the match starts right at `at`; line_runs() drops such runs later.
    push_run(runs, text.substr(at, m.start - at), style);
    // A pattern may capture its inner text in either of two groups, and the one that took part is
    // used.
    std::string_view inner = m.has(1) ? m.group(text, 1) : m.group(text, 2);
    Style inside = style;
    switch (kind) {
      case kCode:
        // Code goes out as one run without another search, so marks typed inside it stay as they
        // are.
        inside.code = true;
        push_run(runs, inner, inside);
        break;
      case kMaths:
        inside.maths = true;
        push_run(runs, text::trim_white(inner), inside);
        break;
      case kWikiLink:
        // Group 1 is the target, and also the text shown when there is no group 2.
        inside.link = std::string(m.group(text, 1));
        push_run(runs, m.has(2) ? m.group(text, 2) : m.group(text, 1), inside);
        break;
      case kLink:
        // Here group 2 is the target. The shown text may hold spans of its own, and a link among
        // those replaces this one for its stretch.
        inside.link = std::string(m.group(text, 2));
        push_runs(runs, m.group(text, 1), inside, nesting + 1);
        break;
      case kWebAddress:
        inside.link = std::string(m.group(text, 0));
        push_run(runs, m.group(text, 0), inside);
        break;
      case kBold:
      case kBoldUnderscores:
        inside.bold = true;
        push_runs(runs, inner, inside, nesting + 1);
        break;
      case kItalic:
        inside.italic = true;
        push_runs(runs, inner, inside, nesting + 1);
        break;
      case kStruck:
        inside.struck = true;
        push_runs(runs, inner, inside, nesting + 1);
        break;
      case kHighlighted:
        inside.highlighted = true;
        push_runs(runs, inner, inside, nesting + 1);
        break;
      case kInlineKinds:
        break;
    }
    // Every pattern consumes at least two bytes, so the walk moves on.
    at = m.end;
  }
  // What follows the last match, or the whole text when nothing matched or the nesting bound was
  // reached.
  push_run(runs, text.substr(std::min(at, text.size())), style);
}

uint8_t depth_of(std::string_view indent) {
  size_t width = 0;
  for (char c : indent) width += c == '\t' ? 2 : 1;
  // Two columns make one level, rounded up: one or two spaces or a tab give 1, three spaces give
  // 2. The cap comes before the cast, so a wide indent can't wrap in the byte.
  return static_cast<uint8_t>(std::min<size_t>((width + 1) / 2, 8));
}

NoteLine maths_line(std::string_view tex) {
  NoteLine line;
  line.kind = NoteLineKind::Maths;
  NoteRun run;
  run.text = std::string(text::trim_white(tex));
  run.maths = true;
  line.runs.push_back(std::move(run));
  return line;
}

// Tries no line pattern, yet bold, links and the like inside the line are still read.
NoteLine plain_line(std::string_view text) {
  NoteLine line;
  line.runs = line_runs(text);
  return line;
}

NoteLine one_line(std::string_view text) {
  auto patterns = line_patterns();
  // The first pattern that matches decides, so the order of these tests settles a line that
  // several of them accept.
  if (auto m = patterns[kDisplayMaths].search(text)) return maths_line(m->group(text, 1));
  NoteLine line;
  if (auto m = patterns[kTask].search(text)) {
    line.kind = NoteLineKind::Task;
    // Any mark but a single blank counts as ticked.
    line.done = m->group(text, 2) != " ";
    line.depth = depth_of(m->group(text, 1));
    line.runs = line_runs(m->group(text, 3));
  } else if (auto m = patterns[kBullet].search(text)) {
    line.kind = NoteLineKind::Bullet;
    line.depth = depth_of(m->group(text, 1));
    line.runs = line_runs(m->group(text, 2));
  } else if (auto m = patterns[kNumbered].search(text)) {
    line.kind = NoteLineKind::Numbered;
    // Built digit by digit: "12" gives 1, then 1 * 10 + 2 = 12.
    for (char digit : m->group(text, 2)) line.number = line.number * 10 + static_cast<uint32_t>(digit - '0');
    line.depth = depth_of(m->group(text, 1));
    line.runs = line_runs(m->group(text, 3));
  } else if (auto m = patterns[kHeading].search(text)) {
    line.kind = NoteLineKind::Heading;
    line.level = static_cast<uint8_t>(m->group(text, 1).size());
    line.runs = line_runs(m->group(text, 2));
  } else if (auto m = patterns[kQuote].search(text)) {
    line.kind = NoteLineKind::Quote;
    line.runs = line_runs(m->group(text, 1));
  } else {
    return plain_line(text);
  }
  return line;
}

}  // namespace

std::vector<NoteRun> line_runs(std::string_view text) {
  std::vector<NoteRun> raw;
  push_runs(raw, text, Style{}, 0);
  std::vector<NoteRun> runs;
  for (NoteRun& run : raw) {
    if (run.text.empty()) continue;
    // Testing only the new run for maths is enough: when just the earlier one is maths, the
    // formats differ anyway.
    if (!runs.empty() && !run.maths && same_format(runs.back(), run)) {
      runs.back().text += run.text;
    } else {
      runs.push_back(std::move(run));
    }
  }
  // An empty text still gets one plain run, which has_formatting() needs for its front().
  if (runs.empty()) runs.emplace_back();
  return runs;
}

std::vector<NoteLine> note_lines(std::string_view text) {
  std::vector<NoteLine> lines;
  // Set but empty means that a fence has opened and no line has followed yet.
  std::optional<std::vector<std::string_view>> block;  // display maths collected so far
  const std::vector<std::string_view> broken = text::break_lines(text);
  lines.reserve(broken.size());
  for (std::string_view line : broken) {
    bool fence = text::trim_white(line) == "$$";
    if (block) {
      if (fence) {
        std::string tex;
        for (size_t i = 0; i < block->size(); ++i) {
          if (i) tex += '\n';
          tex += (*block)[i];
        }
        lines.push_back(maths_line(tex));
        block.reset();
      } else {
        block->push_back(line);
      }
    } else if (fence) {
      block.emplace();
    } else {
      lines.push_back(one_line(line));
    }
  }
  // The last fence was never closed, so it and its lines are given back as plain lines, without
  // looking for lists or headings among them.
  if (block) {
    lines.push_back(plain_line("$$"));
    for (std::string_view line : *block) lines.push_back(plain_line(line));
  }
  return lines;
}

bool has_formatting(std::string_view text) {
  for (const NoteLine& line : note_lines(text)) {
    // Equal neighbours were joined, so two runs already mean that some formatting is there.
    if (line.kind != NoteLineKind::Plain || line.runs.size() > 1) return true;
    const NoteRun& run = line.runs.front();
    if (run.bold || run.italic || run.struck || run.highlighted || run.code || run.maths || run.link)
      return true;
  }
  return false;
}

}  // namespace core::formatting
