// Typed text against cmark-gfm on the Markdown both understand: the same blocks and the same runs.
#include <gtest/gtest.h>
#include "common/testing/command_output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/formatting/note_lines.h"

namespace core::formatting {
namespace formatting_commonmark_test {

namespace fs = std::filesystem;

using vova_testing::command_output;

// Turns XML entities back into characters in one pass. Reading goes on after the semicolon, so a
// decoded ampersand isn't read again: "&amp;lt;" gives "&lt;", not "<".
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    size_t end = text.find(';', i);
    std::string_view entity = text.substr(i, end - i + 1);
    out += entity == "&amp;"    ? "&"
           : entity == "&lt;"   ? "<"
           : entity == "&gt;"   ? ">"
           : entity == "&quot;" ? "\""
                                : "'";
    i = end;
  }
  return out;
}

std::string attribute(std::string_view tag, std::string_view name) {
  // The leading space makes the whole attribute name match, not the tail of a longer one. An
  // attribute that is absent gives an empty string.
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return unescaped(tag.substr(at, tag.find('"', at) - at));
}

// The first block of cmark-gfm's XML as one of our lines.
NoteLine line_of(std::string_view xml) {
  NoteLine line;
  std::vector<NoteRun> runs;
  // Works as a stack: an opening element pushes a copy of the top with its own change, so italic
  // inside bold is both. The plain entry at the bottom serves text outside any formatting.
  std::vector<NoteRun> formats{NoteRun{}};  // the formatting each open element hands down
  std::string list_type, list_start;
  size_t at = xml.find("<document");
  while ((at = xml.find('<', at + 1)) != std::string_view::npos) {
    size_t close = xml.find('>', at);
    std::string_view tag = xml.substr(at, close - at + 1);
    bool ending = tag[1] == '/';
    bool empty = tag[tag.size() - 2] == '/';
    size_t from = ending ? 2 : 1;
    std::string name(tag.substr(from, tag.find_first_of(" />", from) - from));
    if (ending) {
      // Only the four elements that push a format may pop one; popping for a paragraph's end would
      // lose the outer formatting.
      if (name == "strong" || name == "emph" || name == "strikethrough" || name == "link") formats.pop_back();
      continue;
    }
    NoteRun format = formats.back();
    if (name == "heading") {
      line.kind = NoteLineKind::Heading;
      line.level = static_cast<uint8_t>(std::stoi(attribute(tag, "level")));
    } else if (name == "list") {
      // Kept for the item elements that follow, which are read by way of their list's type and
      // start. "7) seventh" gets its number 7 from here.
      list_type = attribute(tag, "type");
      list_start = attribute(tag, "start");
    } else if (name == "item" || name == "tasklist") {
      line.kind = list_type == "ordered" ? NoteLineKind::Numbered : NoteLineKind::Bullet;
      if (list_type == "ordered") line.number = static_cast<uint32_t>(std::stoul(list_start));
      if (name == "tasklist") {
        line.kind = NoteLineKind::Task;
        line.done = attribute(tag, "completed") == "true";
      }
    } else if (name == "block_quote") {
      line.kind = NoteLineKind::Quote;
    } else if (name == "strong" || name == "emph" || name == "strikethrough" || name == "link") {
      if (name == "strong") format.bold = true;
      if (name == "emph") format.italic = true;
      if (name == "strikethrough") format.struck = true;
      if (name == "link") format.link = attribute(tag, "destination");
      formats.push_back(format);
    } else if ((name == "text" || name == "code") && !empty) {
      // Text inside the element is escaped, so the next matching closing tag is its real end.
      size_t end = xml.find("</" + name + ">", close);
      NoteRun run = format;
      run.text = unescaped(xml.substr(close + 1, end - close - 1));
      run.code = name == "code";
      // Neighbouring pieces with the same formatting become one run, so it doesn't matter where
      // the XML cuts the text.
      if (!runs.empty() && !run.maths && runs.back().bold == run.bold && runs.back().italic == run.italic &&
          runs.back().struck == run.struck && runs.back().code == run.code && runs.back().link == run.link) {
        runs.back().text += run.text;
      } else {
        runs.push_back(run);
      }
      // Moves to the closing tag, and the loop searches from one past it, so that tag is never
      // handled as an ending.
      at = end;
    }
  }
  // A line without text still has one empty, plain run.
  line.runs = runs.empty() ? std::vector<NoteRun>{NoteRun{}} : runs;
  return line;
}

// A line as text, so that a difference shows where it lies.
std::string described(const NoteLine& line) {
  // The test compares these strings, so a field that isn't written out here isn't compared.
  std::string out = "kind " + std::to_string(static_cast<int>(line.kind)) + " level " +
                    std::to_string(line.level) + " number " + std::to_string(line.number) +
                    (line.done ? " done" : "");
  for (const NoteRun& run : line.runs) {
    out += "\n  [" + run.text + "]";
    if (run.bold) out += " bold";
    if (run.italic) out += " italic";
    if (run.struck) out += " struck";
    if (run.code) out += " code";
    if (run.link) out += " -> " + *run.link;
  }
  return out;
}

TEST(FormattingCommonMark, SameBlocksAndRunsAsCmarkGfm) {
  if (!command_output("cmark-gfm --version 2>/dev/null")->starts_with("cmark-gfm")) {
    GTEST_SKIP() << "cmark-gfm is not installed; scripts/setup installs it";
  }
  // Each text must make a single block: line_of folds the whole XML into one line, and note_lines
  // has to answer exactly one.
  const char* corpus[] = {
      "plain words",
      "a **b** c",
      "an *italic* word and _another_",
      "~~gone~~ and `code`",
      "**bold with *italic* inside**",
      "[see **this**](https://example.org/t)",
      "go to https://example.org/a.",
      "snake_case_name stays",
      "# Title",
      "### Third *level*",
      "- bullet",
      "* star bullet with `code`",
      "1. first",
      "7) seventh",
      "- [ ] open task",
      "- [x] done task",
      "> quoted *words*",
      "> a [link](https://x.org/p)",
      "~~**both**~~",
      "a * b * c",
  };
  // The process id in the name keeps test runs going on at the same time from writing over each
  // other's file.
  fs::path file = fs::temp_directory_path() / ("typed_" + std::to_string(::getpid()) + ".md");
  for (const char* text : corpus) {
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the command reads it.
    std::ofstream(file, std::ios::binary) << text << "\n";
    // The extensions add the syntax plain CommonMark lacks. Without tasklist, for example, "- [x]
    // done task" would come back as a bullet with the brackets in its text.
    auto xml =
        command_output("cmark-gfm -e tasklist -e strikethrough -e autolink -t xml '" + file.string() + "'");
    ASSERT_TRUE(xml);
    NoteLine theirs = line_of(*xml);
    auto ours = note_lines(text);
    ASSERT_EQ(ours.size(), 1u) << text;
    EXPECT_EQ(described(ours[0]), described(theirs)) << text;
  }
  fs::remove(file);
}

}  // namespace formatting_commonmark_test
}  // namespace core::formatting
