/*
 * Checks tex_to_mathml against exact strings, against formulas it must refuse, and against two
 * outside tools. kCorpus feeds both tool tests: temml, run through node, supplies a second opinion
 * on structure, and xmllint checks that the output is well-formed XML. For the temml comparison
 * parse_elements reads each result into a tree of names and shape turns that into a short string,
 * so attributes and text play no part. Each tool test skips itself when its tool is absent.
 */
#include "common/testing/command_output.h"
#include "core/formatting/tex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace core::formatting {
namespace formatting_tex_test {

namespace fs = std::filesystem;

// The opening tag of inline output. Display output also carries display="block", so the check for
// it spells out its own tag.
constexpr const char* kOpen = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";

// A refused formula becomes "(none)", so it shows up as an ordinary string mismatch next to the
// expected markup.
std::string inline_math(std::string_view tex) { return tex_to_mathml(tex, false).value_or("(none)"); }

TEST(FormattingTex, MathMLOfTheMainForms) {
  struct Case {
    const char* tex;
    const char* inner;  // between <math> and </math>
  };
  // Without braces \frac takes one digit for each argument, while 3.14 on its own stays a single
  // number. The bytes after sin are U+2061, the invisible function application sign. A row break
  // just before \end adds no empty row, and an empty formula is valid and gives an empty mrow.
  const Case cases[] = {
      {"x^2", "<msup><mi>x</mi><mn>2</mn></msup>"},
      {"x_1^{2}", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"\\frac12", "<mfrac><mn>1</mn><mn>2</mn></mfrac>"},
      {"3.14-a", "<mrow><mn>3.14</mn><mo>−</mo><mi>a</mi></mrow>"},
      {"\\sqrt[3]{x}", "<mroot><mi>x</mi><mn>3</mn></mroot>"},
      {"\\binom{n}{k}",
       "<mrow><mo fence=\"true\">(</mo><mfrac linethickness=\"0\"><mi>n</mi><mi>k</mi></mfrac>"
       "<mo fence=\"true\">)</mo></mrow>"},
      {"\\left. x \\right|",
       "<mrow><mo fence=\"true\" form=\"prefix\"></mo><mi>x</mi><mo fence=\"true\" "
       "form=\"postfix\">|</mo></mrow>"},
      {"\\mathbb{R}\\mathrm{d}x", "<mrow><mi>ℝ</mi><mi mathvariant=\"normal\">d</mi><mi>x</mi></mrow>"},
      {"\\sin x", "<mrow><mi>sin</mi><mo>\xE2\x81\xA1</mo><mi>x</mi></mrow>"},
      {"\\hat{x}", "<mover accent=\"true\"><mi>x</mi><mo stretchy=\"false\">^</mo></mover>"},
      {"a\\,b", "<mrow><mi>a</mi><mspace width=\"0.1667em\"></mspace><mi>b</mi></mrow>"},
      {"\\begin{matrix}a&b\\\\c&d\\\\\\end{matrix}",
       "<mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</"
       "mi>"
       "</mtd></mtr></mtable>"},
      {"", "<mrow></mrow>"},
      {"\\foo{x}", "<mrow><merror class=\"unknown-command\"><mtext>\\foo</mtext></merror><mi>x</mi></mrow>"},
      {"\\text{<script>alert('x')</script>}",
       "<mtext>&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;</mtext>"},
      {"a<b", "<mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>"},
      // A less-than and a greater-than sign as delimiters are angle brackets.
      {"\\left< x \\middle> y \\right>",
       "<mrow><mo fence=\"true\" form=\"prefix\">⟨</mo><mi>x</mi><mo fence=\"true\" form=\"infix\">⟩</mo>"
       "<mi>y</mi><mo fence=\"true\" form=\"postfix\">⟩</mo></mrow>"},
      {"\\big<", "<mo fence=\"false\" symmetric=\"true\" minsize=\"1.2em\" maxsize=\"1.2em\">⟨</mo>"},
      // The space a line break asks for right after it is not shown; a bracket after a blank is text.
      {"a\\\\[2pt]b", "<mrow><mi>a</mi><mspace linebreak=\"newline\"></mspace><mi>b</mi></mrow>"},
      {"\\begin{matrix}a\\\\[1em]b\\\\ [c]\\end{matrix}",
       "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr>"
       "<mtr><mtd><mrow><mo>[</mo><mi>c</mi><mo>]</mo></mrow></mtd></mtr></mtable>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inline_math(c.tex), kOpen + std::string(c.inner) + "</math>") << c.tex;
  EXPECT_EQ(*tex_to_mathml("\\sum_{i}^{n}", true),
            "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\"><munderover><mo "
            "movablelimits=\"false\">∑</mo><mi>i</mi><mi>n</mi></munderover></math>");
}

TEST(FormattingTex, UnreadableFormulasGiveNothing) {
  // Unclosed or mismatched groups, missing arguments, doubled scripts and a stray & make the whole
  // formula unreadable. An unknown command does not by itself: \foo{x} above still converts, with
  // the command marked as an error.
  const char* unreadable[] = {
      "{a",
      "a}",
      "\\left( x",
      "x \\right)",
      "\\begin{matrix}a\\end{pmatrix}",
      "\\frac{a}",
      "x^",
      "x^a^b",
      "x_a_b",
      "\\begin{matrix}a",
      "\\left\\foo x\\right)",
      "\\",
      "\\begin{nosuch}a\\end{nosuch}",
      "a & b",
  };
  for (const char* tex : unreadable) EXPECT_EQ(tex_to_mathml(tex, false), std::nullopt) << tex;
  // Fixes the nesting limit from both sides: 100 braces deep still converts and 101 is refused.
  EXPECT_TRUE(tex_to_mathml(std::string(100, '{') + "x" + std::string(100, '}'), false));
  EXPECT_FALSE(tex_to_mathml(std::string(101, '{') + "x" + std::string(101, '}'), false));
  // Each \sqrt takes the next one as its argument, so this nests 5000 deep without a single brace.
  // The closing x makes the formula complete, which leaves depth as the reason to refuse it.
  std::string roots;
  for (int i = 0; i < 5000; ++i) roots += "\\sqrt";
  EXPECT_FALSE(tex_to_mathml(roots + "x", false));
}

using vova_testing::command_output;

// Wraps the text in single quotes, within which a shell leaves backslashes, & and < alone. A quote
// in the text closes the string, adds an escaped quote and opens it again: f'(x) becomes
// 'f'\''(x)'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Formulas of every form the converter knows.
const std::vector<std::string> kCorpus = {
    "x^2",
    "x_1^2",
    "{}^2",
    "\\frac{a+b}{c}",
    "\\binom{n}{k}",
    "\\sqrt[3]{x}",
    "\\left( x \\right)",
    "\\left[ x \\middle| y \\right]",
    "\\left. x \\right|",
    "\\Big( x \\Big)",
    "\\alpha\\beta\\omega",
    "\\pm 3.14",
    "a = b",
    "\\leq",
    "\\mathbb{R}",
    "\\mathbf{0}",
    "\\mathcal{L}",
    "\\hat{x}",
    "\\vec{v}",
    "\\dot x",
    "\\tilde{x}",
    "\\overbrace{a+b}^{n}",
    "\\text{a b}",
    "\\text{<script>}",
    "a\\,b\\quad c",
    "\\quad",
    "\\int_0^1 f",
    "\\sum_{i=1}^n i",
    "\\sum\\nolimits_i",
    "\\begin{pmatrix}a&b\\\\c&d\\end{pmatrix}",
    "\\begin{bmatrix}1&0\\\\0&1\\end{bmatrix}",
    "\\begin{vmatrix}a\\end{vmatrix}",
    "\\begin{cases}a & x\\\\ b & y\\end{cases}",
    "\\begin{aligned}a&=b\\\\c&=d\\end{aligned}",
    "\\begin{array}{lc}a&b\\end{array}",
    "f'(x)",
    "\\cdots",
    "\\langle x\\rangle",
    "x^{a}_{b}",
    "\\sin x",
    "\\lim_{x\\to 0} f",
    "\\operatorname{sgn} x",
    "\\overline{ab}",
    "\\underline{x}",
    "\\displaystyle x",
    "1{,}5",
    "x \\\\ y",
    "\\foo",
};

// Where our structure differs from temml's on purpose or by a choice of shape, and why.
const std::map<std::string, const char*> kDiffers = {
    {"\\sqrt[3]{x}", "temml pads the radicand with an mspace"},
    {"\\sin x", "temml groups a function with a thin mspace; we leave spacing to the renderer"},
    {"\\lim_{x\\to 0} f", "temml adds a thin mspace after the function"},
    {"\\operatorname{sgn} x", "temml adds a thin mspace after the function"},
    {"f'(x)", "temml groups parentheses into an mrow of their own"},
    {"\\overline{ab}", "we use mover, which web views draw; temml uses menclose"},
    {"\\underline{x}", "we use munder, which web views draw; temml uses menclose"},
    {"\\displaystyle x", "style switches are left out"},
    {"1{,}5", "temml joins a braced comma into the number"},
    {"x \\\\ y", "a line break outside an environment is an mspace, not a table"},
    {"\\foo", "unknown commands are marked merror, as the web view's reader expects"},
};

// Element names as a tree, attributes and text left out and one-child mrows unwrapped.
struct Node {
  std::string name;
  std::vector<Node> children;
};

// Expects at to stand on the < of an opening tag and leaves it just past the end of that element,
// which lets the caller carry on with the next sibling. Names of closing tags are not compared
// with the opening ones.
Node parse_elements(std::string_view xml, size_t& at) {
  Node node;
  // The name ends at a space, > or /, so a tag with attributes and a self-closing one both give
  // the bare name.
  size_t end = xml.find_first_of(" >/", at + 1);
  node.name = std::string(xml.substr(at + 1, end - at - 1));
  size_t close = xml.find('>', at);
  // A slash right before the > means there are no children and no closing tag to wait for.
  bool empty = xml[close - 1] == '/';
  at = close + 1;
  if (empty) return node;
  while (at < xml.size()) {
    size_t next = xml.find('<', at);
    if (next == std::string_view::npos) break;
    // This closing tag belongs to the current node, because each child has already consumed its
    // own in the recursive call.
    if (xml[next + 1] == '/') {
      at = xml.find('>', next) + 1;
      break;
    }
    // Jumping to the next < passes over the text in between.
    at = next;
    node.children.push_back(parse_elements(xml, at));
  }
  return node;
}

// Writes the tree as nested names, such as math(msup(mi,mn)). An mrow with one child is replaced
// by that child at every depth, so a needless wrapper on either side does not count as a
// difference. The math root always stays.
std::string shape(const Node& node) {
  if ((node.name == "mrow" || node.name == "math") && node.children.size() == 1) {
    return node.name == "math" ? "math(" + shape(node.children[0]) + ")" : shape(node.children[0]);
  }
  std::string out = node.name;
  if (node.children.empty()) return out;
  out += "(";
  for (size_t i = 0; i < node.children.size(); ++i) out += (i ? "," : "") + shape(node.children[i]);
  return out + ")";
}

// Starts at the first <math, ignoring anything printed before it. Output without one gets a text
// that no parsed formula can equal.
std::string shape_of(std::string_view xml) {
  size_t at = xml.find("<math");
  if (at == std::string_view::npos) return "(no math)";
  return shape(parse_elements(xml, at));
}

TEST(FormattingTex, StructureMatchesTemml) {
  fs::path script = fs::path(VOVA_SOURCE_DIR) / "tools/peers/mathml.js";
  // The folder is looked for first, so node is started only if temml is there. A working node
  // prints a version that begins with v.
  if (!fs::exists(fs::path(VOVA_SOURCE_DIR) / "tools/peers/node_modules/temml") ||
      !command_output("node --version 2>/dev/null")->starts_with("v")) {
    GTEST_SKIP() << "temml is not installed in tools/peers; scripts/setup installs it";
  }
  for (bool display : {false, true}) {
    // One node process converts the whole corpus for each mode. Its output is matched to the
    // formulas by position, so the script has to print exactly one line per formula, in argument
    // order.
    std::string command = "node " + shell_quoted(script.string()) + (display ? " display" : " inline");
    for (const auto& tex : kCorpus) command += " " + shell_quoted(tex);
    auto printed = command_output(command);
    ASSERT_TRUE(printed);
    std::istringstream lines(*printed);
    std::string theirs;
    for (const auto& tex : kCorpus) {
      ASSERT_TRUE(std::getline(lines, theirs)) << tex;
      auto ours = tex_to_mathml(tex, display);
      ASSERT_TRUE(ours) << tex;
      bool same = shape_of(*ours) == shape_of(theirs);
      // A listed formula must still differ in inline mode, so an entry that has gone stale fails
      // the test. In display mode it is not compared at all.
      if (kDiffers.contains(tex)) {
        // Only in inline mode: display changes little of these.
        if (!display) {
          EXPECT_FALSE(same) << tex << " now matches; take it off the list";
        }
        continue;
      }
      EXPECT_TRUE(same) << tex << "\n ours:  " << shape_of(*ours) << "\n temml: " << shape_of(theirs);
    }
  }
}

TEST(FormattingTex, XmllintAcceptsEveryFormula) {
  // Both streams are read, so the version text is seen whichever one it is printed to. A shell's
  // complaint about a missing command does not begin with the name and leads to the skip.
  if (!command_output("xmllint --version 2>&1")->starts_with("xmllint")) {
    GTEST_SKIP() << "xmllint is not installed; scripts/setup installs libxml2-utils";
  }
  // The process id keeps test runs going on at the same time from sharing a file.
  fs::path file = fs::temp_directory_path() / ("tex_" + std::to_string(::getpid()) + ".xml");
  {
    // The inner block ends the stream's life, which writes out and closes the file before xmllint
    // opens it.
    std::ofstream out(file);
    // An XML document may have only one root element, so all the formulas go inside this one.
    out << "<formulas>";
    for (const auto& tex : kCorpus) {
      out << *tex_to_mathml(tex, false) << *tex_to_mathml(tex, true);
    }
    out << "</formulas>";
  }
  auto complaints = command_output("xmllint --noout " + shell_quoted(file.string()) + " 2>&1");
  // Removed before the checks, so a failure leaves no file behind.
  fs::remove(file);
  ASSERT_TRUE(complaints);
  EXPECT_EQ(*complaints, "");
}

}  // namespace formatting_tex_test
}  // namespace core::formatting
