/*
 * Builds the expected lines and runs by hand and compares them with what note_lines, line_runs and
 * has_formatting make of short texts. plain is the base that the other run helpers extend by one
 * flag, and line wraps runs into a line, so a case states only where it departs from the defaults.
 * The tables hold text and result side by side and print the text on a mismatch. A last test feeds
 * in very deep and very long texts.
 */
#include "core/formatting/note_lines.h"

#include <gtest/gtest.h>

namespace core::formatting {
namespace formatting_note_lines_test {

NoteRun plain(std::string text) {
  NoteRun run;
  run.text = std::move(text);
  return run;
}
NoteRun bold(std::string text) {
  NoteRun run = plain(std::move(text));
  run.bold = true;
  return run;
}
NoteRun maths(std::string text) {
  NoteRun run = plain(std::move(text));
  run.maths = true;
  return run;
}
NoteRun code(std::string text) {
  NoteRun run = plain(std::move(text));
  run.code = true;
  return run;
}
// Takes any finished run, so a link can be laid over bold text as well as plain text.
NoteRun linked(NoteRun run, std::string link) {
  run.link = std::move(link);
  return run;
}

NoteLine line(NoteLineKind kind, std::vector<NoteRun> runs) {
  NoteLine l;
  l.kind = kind;
  l.runs = std::move(runs);
  return l;
}

TEST(FormattingNoteLines, LinesAndTheirKinds) {
  auto task = line(NoteLineKind::Task, {plain("done")});
  task.depth = 1, task.done = true;
  auto deep = line(NoteLineKind::Bullet, {plain("item")});
  deep.depth = 3;
  // Copied from deep so that the two differ in depth alone. Two leading spaces give depth 1 and
  // three tabs depth 3, while the widest indent in the table is expected at 8.
  auto deepest = deep;
  deepest.depth = 8;
  auto numbered = line(NoteLineKind::Numbered, {plain("x")});
  numbered.number = 7;
  // A hash sign followed by a space is a heading even with nothing after it, and still carries one
  // empty run. The hash sign alone stays plain text.
  auto heading = line(NoteLineKind::Heading, {plain("")});
  heading.level = 1;
  // Empty brackets with no words after them do not make a task: the line stays a bullet and the
  // brackets are its text.
  auto open_box = line(NoteLineKind::Bullet, {plain("[ ]")});

  struct Case {
    const char* text;
    std::vector<NoteLine> lines;
  };
  const Case cases[] = {
      {"", {line(NoteLineKind::Plain, {plain("")})}},
      {"a **b** c", {line(NoteLineKind::Plain, {plain("a "), bold("b"), plain(" c")})}},
      {"  - [X] done", {task}},
      {"\t\t\t- item", {deep}},
      {"                    - item", {deepest}},
      {"007. x", {numbered}},
      {"# ", {heading}},
      {"#", {line(NoteLineKind::Plain, {plain("#")})}},
      {"####### seven", {line(NoteLineKind::Plain, {plain("####### seven")})}},
      {"- [ ]", {open_box}},
      {"> *quoted*", {line(NoteLineKind::Quote, {[] {
                             NoteRun r = plain("quoted");
                             r.italic = true;
                             return r;
                           }()})}},
      {"$$\na+b\n $$ ", {line(NoteLineKind::Maths, {maths("a+b")})}},
      {"$$\na+b", {line(NoteLineKind::Plain, {plain("$$")}), line(NoteLineKind::Plain, {plain("a+b")})}},
      {"$$\n- a\n$$\n", {line(NoteLineKind::Maths, {maths("- a")}), line(NoteLineKind::Plain, {plain("")})}},
      {"$$ x^2 $$", {line(NoteLineKind::Maths, {maths("x^2")})}},
      {"$$\n$$", {line(NoteLineKind::Maths, {maths("")})}},
      {"a\r\nb",
       {line(NoteLineKind::Plain, {plain("a")}), line(NoteLineKind::Plain, {plain("")}),
        line(NoteLineKind::Plain, {plain("b")})}},
      {"a\xE2\x80\xA8"
       "b\x0B",
       {line(NoteLineKind::Plain, {plain("a")}), line(NoteLineKind::Plain, {plain("b")}),
        line(NoteLineKind::Plain, {plain("")})}},
  };
  for (const Case& c : cases) EXPECT_EQ(note_lines(c.text), c.lines) << c.text;
}

TEST(FormattingLineRuns, SpansAndTheirFormatting) {
  // Nested marks end up as two flags on one run, not as two runs.
  NoteRun struck_bold = bold("both");
  struck_bold.struck = true;
  NoteRun high = plain("lit");
  high.highlighted = true;
  struct Case {
    const char* text;
    std::vector<NoteRun> runs;
  };
  // A link's target is repeated on each run inside it, a part after # is dropped from a note's
  // name, and the full stop after a bare address stays outside the link. Dollar signs that do not
  // form maths remain as typed.
  const Case cases[] = {
      {"\\$x$", {plain("\\$x$")}},
      {"[see **this**](target)", {linked(plain("see "), "target"), linked(bold("this"), "target")}},
      {"[[Note|shown]]", {linked(plain("shown"), "Note")}},
      {"[[Note#Part]]", {linked(plain("Note"), "Note")}},
      {"`$x$`", {code("$x$")}},
      {"$x$ and $y$", {maths("x"), plain(" and "), maths("y")}},
      {"$x$$y$", {plain("$x$$y$")}},
      {"go to https://example.org/a.",
       {plain("go to "), linked(plain("https://example.org/a"), "https://example.org/a"), plain(".")}},
      {"costs $5 and $6", {plain("costs $5 and $6")}},
      {"snake_case_name", {plain("snake_case_name")}},
      {"~~**both**~~ ==lit==", {struck_bold, plain(" "), high}},
      {"**a** **b**", {bold("a"), plain(" "), bold("b")}},
  };
  for (const Case& c : cases) EXPECT_EQ(line_runs(c.text), c.runs) << c.text;
}

TEST(FormattingHasFormatting, AnythingButPlainSingleRuns) {
  // An opening $$ that is never closed counts as plain lines, so only the closed block is
  // formatted.
  const std::pair<const char*, bool> cases[] = {
      {"", false},        {"plain words", false}, {"two\nplain lines", false}, {"a **b** c", true},
      {"- item", true},   {"`x`", true},          {"https://x.org", true},     {"$$\nx\n$$", true},
      {"$$\nx\n", false}, {"costs $5", false},
  };
  for (const auto& [text, formatted] : cases) EXPECT_EQ(has_formatting(text), formatted) << text;
}

TEST(FormattingLineRuns, DeepAndLongTextsFinish) {
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "[**~~";
  nested += "x";
  for (int i = 0; i < 5000; ++i) nested += "~~**](t)";
  EXPECT_FALSE(line_runs(nested).empty());
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "*a* `b` ";
  // Each repeat gives four runs: the italic a, a space, the code b and a space. 20000 repeats make
  // 80000, the last space included.
  EXPECT_EQ(line_runs(many).size(), 80000u);
}

}  // namespace formatting_note_lines_test
}  // namespace core::formatting
