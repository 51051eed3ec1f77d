/*
 * Turns a TeX formula into MathML in one pass, without a tree between: each reading method starts
 * at the shared place `at_`, moves it past what it read and returns finished XML. The heart is
 * row(), which reads one item with atom(), lets scripts() wrap it, and stops in front of whatever
 * ends the row, leaving that for its caller to check and consume. Groups, fences and table cells
 * call row() again. Anything unreadable throws Unreadable, which tex_to_mathml() turns into no
 * result, while an unknown command is only marked in the output.
 */
#include "core/formatting/tex.h"

#include <unicode/uchar.h>

#include <map>
#include <vector>

#include "core/text/unicode.h"

namespace core::formatting {

namespace {

constexpr int kDeepestTex = 100;
constexpr std::string_view kApply = "<mo>\xE2\x81\xA1</mo>";  // U+2061, a function's application

// Stops the conversion of a formula that cannot be read.
struct Unreadable {};

// Goes byte by byte, which can't split a character, as these five are ASCII and never occur inside
// a longer UTF-8 sequence. It takes raw text only: XML passed through it would be escaped twice,
// "&lt;" becoming "&amp;lt;".
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Name, inner text and attributes are put in as they stand, so typed text has to go through
// escaped() first. An empty `inner` still gives both tags, as in "<mrow></mrow>".
std::string element(std::string_view name, std::string_view inner, std::string_view attributes = {}) {
  std::string out = "<";
  out += name;
  if (!attributes.empty()) {
    out += ' ';
    out += attributes;
  }
  out += '>';
  out += inner;
  out += "</";
  out += name;
  out += '>';
  return out;
}

// Several items are wrapped to count as one child, because elements such as mfrac and msup tell
// their parts apart by position. In \frac{a+1}{2} the three items on top would otherwise be taken
// for separate parts.
std::string row_of(const std::vector<std::string>& items) {
  if (items.size() == 1) return items.front();
  std::string inner;
  for (const auto& item : items) inner += item;
  return element("mrow", inner);
}

enum class Font { Plain, Roman, Bold, Italic, BoldItalic, Script, Fraktur, DoubleStruck, Sans, Mono };

// Letters and digits in the mathematical alphanumeric block, with the letters that Unicode had
// before that block in its holes.
std::string styled(char c, Font font) {
  // Keyed by the style number set below and the letter. Without the entry for a double-struck R,
  // the sum at the end would give 0x1D400 + 52 * 6 + 17 = 0x1D549, a place Unicode leaves
  // unassigned, instead of 0x211D.
  static const std::map<std::pair<int, char>, char32_t> kHoles = {
      {{1, 'h'}, 0x210E}, {{3, 'B'}, 0x212C}, {{3, 'E'}, 0x2130}, {{3, 'F'}, 0x2131}, {{3, 'H'}, 0x210B},
      {{3, 'I'}, 0x2110}, {{3, 'L'}, 0x2112}, {{3, 'M'}, 0x2133}, {{3, 'R'}, 0x211B}, {{3, 'e'}, 0x212F},
      {{3, 'g'}, 0x210A}, {{3, 'o'}, 0x2134}, {{5, 'C'}, 0x212D}, {{5, 'H'}, 0x210C}, {{5, 'I'}, 0x2111},
      {{5, 'R'}, 0x211C}, {{5, 'Z'}, 0x2128}, {{6, 'C'}, 0x2102}, {{6, 'H'}, 0x210D}, {{6, 'N'}, 0x2115},
      {{6, 'P'}, 0x2119}, {{6, 'Q'}, 0x211A}, {{6, 'R'}, 0x211D}, {{6, 'Z'}, 0x2124},
  };
  // Counts the block's alphabets of 52 letters from its start. `digits` is the code point of the
  // font's zero, and stays 0 for a font that has no digits of its own.
  int style = -1;
  char32_t digits = 0;
  switch (font) {
    case Font::Bold:
      style = 0, digits = 0x1D7CE;
      break;
    case Font::Italic:
      style = 1;
      break;
    case Font::BoldItalic:
      style = 2;
      break;
    case Font::Script:
      style = 3;
      break;
    case Font::Fraktur:
      style = 5;
      break;
    case Font::DoubleStruck:
      style = 6, digits = 0x1D7D8;
      break;
    case Font::Sans:
      style = 8, digits = 0x1D7E2;
      break;
    case Font::Mono:
      style = 12, digits = 0x1D7F6;
      break;
    default:
      // Plain and Roman keep the ASCII character; for Roman letters the callers set the upright
      // variant as an attribute instead.
      return std::string(1, c);
  }
  std::string out;
  if (c >= '0' && c <= '9') {
    // A script or italic 2, for example, stays an ordinary 2.
    if (!digits) return std::string(1, c);
    text::append_utf8(out, digits + static_cast<char32_t>(c - '0'));
    return out;
  }
  if (auto hole = kHoles.find({style, c}); hole != kHoles.end()) {
    text::append_utf8(out, hole->second);
    return out;
  }
  // Capitals take 0 to 25 and small letters 26 to 51, so a bold b is 0x1D400 + 0 + 27 = 0x1D41B.
  // It holds for ASCII letters only, and the callers pass nothing else but digits, which have
  // returned above.
  int index = c >= 'a' ? 26 + (c - 'a') : c - 'A';
  text::append_utf8(out, static_cast<char32_t>(0x1D400 + 52 * style + index));
  return out;
}

// Steers what happens around an item: after Function and Limit row() adds the application mark,
// and scripts() accepts \limits and \nolimits on anything but an Identifier. Where the scripts go
// is kept apart from this, in the flags of Item.
enum class Role { Identifier, Operator, BigOperator, Function, Limit };

struct Symbol {
  const char* text;
  Role role;
};

// Keys are command names without the backslash. The table is built on first use and its views
// point at literals, so they stay valid. It is looked up after the structural commands, fonts,
// accents and spaces, so a name handled there would hide one added here.
const std::map<std::string_view, Symbol>& symbols() {
  static const std::map<std::string_view, Symbol> table = {
      // Greek
      {"alpha", {"α", Role::Identifier}},
      {"beta", {"β", Role::Identifier}},
      {"gamma", {"γ", Role::Identifier}},
      {"delta", {"δ", Role::Identifier}},
      {"epsilon", {"ϵ", Role::Identifier}},
      {"varepsilon", {"ε", Role::Identifier}},
      {"zeta", {"ζ", Role::Identifier}},
      {"eta", {"η", Role::Identifier}},
      {"theta", {"θ", Role::Identifier}},
      {"vartheta", {"ϑ", Role::Identifier}},
      {"iota", {"ι", Role::Identifier}},
      {"kappa", {"κ", Role::Identifier}},
      {"lambda", {"λ", Role::Identifier}},
      {"mu", {"μ", Role::Identifier}},
      {"nu", {"ν", Role::Identifier}},
      {"xi", {"ξ", Role::Identifier}},
      {"omicron", {"ο", Role::Identifier}},
      {"pi", {"π", Role::Identifier}},
      {"varpi", {"ϖ", Role::Identifier}},
      {"rho", {"ρ", Role::Identifier}},
      {"varrho", {"ϱ", Role::Identifier}},
      {"sigma", {"σ", Role::Identifier}},
      {"varsigma", {"ς", Role::Identifier}},
      {"tau", {"τ", Role::Identifier}},
      {"upsilon", {"υ", Role::Identifier}},
      {"phi", {"ϕ", Role::Identifier}},
      {"varphi", {"φ", Role::Identifier}},
      {"chi", {"χ", Role::Identifier}},
      {"psi", {"ψ", Role::Identifier}},
      {"omega", {"ω", Role::Identifier}},
      {"Gamma", {"Γ", Role::Identifier}},
      {"Delta", {"Δ", Role::Identifier}},
      {"Theta", {"Θ", Role::Identifier}},
      {"Lambda", {"Λ", Role::Identifier}},
      {"Xi", {"Ξ", Role::Identifier}},
      {"Pi", {"Π", Role::Identifier}},
      {"Sigma", {"Σ", Role::Identifier}},
      {"Upsilon", {"Υ", Role::Identifier}},
      {"Phi", {"Φ", Role::Identifier}},
      {"Psi", {"Ψ", Role::Identifier}},
      {"Omega", {"Ω", Role::Identifier}},
      // Letter-like
      {"infty", {"∞", Role::Identifier}},
      {"partial", {"∂", Role::Identifier}},
      {"nabla", {"∇", Role::Identifier}},
      {"emptyset", {"∅", Role::Identifier}},
      {"varnothing", {"∅", Role::Identifier}},
      {"aleph", {"ℵ", Role::Identifier}},
      {"hbar", {"ℏ", Role::Identifier}},
      {"ell", {"ℓ", Role::Identifier}},
      {"Re", {"ℜ", Role::Identifier}},
      {"Im", {"ℑ", Role::Identifier}},
      {"wp", {"℘", Role::Identifier}},
      {"angle", {"∠", Role::Identifier}},
      {"triangle", {"△", Role::Identifier}},
      {"prime", {"′", Role::Identifier}},
      {"forall", {"∀", Role::Operator}},
      {"exists", {"∃", Role::Operator}},
      {"nexists", {"∄", Role::Operator}},
      {"neg", {"¬", Role::Operator}},
      {"lnot", {"¬", Role::Operator}},
      {"top", {"⊤", Role::Identifier}},
      {"bot", {"⊥", Role::Identifier}},
      {"dagger", {"†", Role::Operator}},
      {"star", {"⋆", Role::Operator}},
      // Binary operators
      {"pm", {"±", Role::Operator}},
      {"mp", {"∓", Role::Operator}},
      {"times", {"×", Role::Operator}},
      {"div", {"÷", Role::Operator}},
      {"cdot", {"⋅", Role::Operator}},
      {"ast", {"∗", Role::Operator}},
      {"circ", {"∘", Role::Operator}},
      {"bullet", {"∙", Role::Operator}},
      {"cap", {"∩", Role::Operator}},
      {"cup", {"∪", Role::Operator}},
      {"vee", {"∨", Role::Operator}},
      {"lor", {"∨", Role::Operator}},
      {"wedge", {"∧", Role::Operator}},
      {"land", {"∧", Role::Operator}},
      {"setminus", {"∖", Role::Operator}},
      {"oplus", {"⊕", Role::Operator}},
      {"ominus", {"⊖", Role::Operator}},
      {"otimes", {"⊗", Role::Operator}},
      {"odot", {"⊙", Role::Operator}},
      {"sqcup", {"⊔", Role::Operator}},
      {"sqcap", {"⊓", Role::Operator}},
      // Relations
      {"leq", {"≤", Role::Operator}},
      {"le", {"≤", Role::Operator}},
      {"geq", {"≥", Role::Operator}},
      {"ge", {"≥", Role::Operator}},
      {"neq", {"≠", Role::Operator}},
      {"ne", {"≠", Role::Operator}},
      {"equiv", {"≡", Role::Operator}},
      {"approx", {"≈", Role::Operator}},
      {"sim", {"∼", Role::Operator}},
      {"simeq", {"≃", Role::Operator}},
      {"cong", {"≅", Role::Operator}},
      {"propto", {"∝", Role::Operator}},
      {"subset", {"⊂", Role::Operator}},
      {"supset", {"⊃", Role::Operator}},
      {"subseteq", {"⊆", Role::Operator}},
      {"supseteq", {"⊇", Role::Operator}},
      {"in", {"∈", Role::Operator}},
      {"notin", {"∉", Role::Operator}},
      {"ni", {"∋", Role::Operator}},
      {"ll", {"≪", Role::Operator}},
      {"gg", {"≫", Role::Operator}},
      {"perp", {"⊥", Role::Operator}},
      {"mid", {"∣", Role::Operator}},
      {"parallel", {"∥", Role::Operator}},
      {"prec", {"≺", Role::Operator}},
      {"succ", {"≻", Role::Operator}},
      {"vdash", {"⊢", Role::Operator}},
      {"models", {"⊨", Role::Operator}},
      {"doteq", {"≐", Role::Operator}},
      {"colon", {":", Role::Operator}},
      // Arrows
      {"to", {"→", Role::Operator}},
      {"rightarrow", {"→", Role::Operator}},
      {"leftarrow", {"←", Role::Operator}},
      {"gets", {"←", Role::Operator}},
      {"Rightarrow", {"⇒", Role::Operator}},
      {"Leftarrow", {"⇐", Role::Operator}},
      {"leftrightarrow", {"↔", Role::Operator}},
      {"Leftrightarrow", {"⇔", Role::Operator}},
      {"longrightarrow", {"⟶", Role::Operator}},
      {"longleftarrow", {"⟵", Role::Operator}},
      {"Longrightarrow", {"⟹", Role::Operator}},
      {"Longleftarrow", {"⟸", Role::Operator}},
      {"longleftrightarrow", {"⟷", Role::Operator}},
      {"Longleftrightarrow", {"⟺", Role::Operator}},
      {"implies", {"⟹", Role::Operator}},
      {"iff", {"⟺", Role::Operator}},
      {"mapsto", {"↦", Role::Operator}},
      {"uparrow", {"↑", Role::Operator}},
      {"downarrow", {"↓", Role::Operator}},
      {"Uparrow", {"⇑", Role::Operator}},
      {"Downarrow", {"⇓", Role::Operator}},
      {"hookrightarrow", {"↪", Role::Operator}},
      // Dots and delimiters as ordinary operators
      {"ldots", {"…", Role::Identifier}},
      {"dots", {"…", Role::Identifier}},
      {"cdots", {"⋯", Role::Identifier}},
      {"vdots", {"⋮", Role::Identifier}},
      {"ddots", {"⋱", Role::Identifier}},
      {"langle", {"⟨", Role::Operator}},
      {"rangle", {"⟩", Role::Operator}},
      {"lceil", {"⌈", Role::Operator}},
      {"rceil", {"⌉", Role::Operator}},
      {"lfloor", {"⌊", Role::Operator}},
      {"rfloor", {"⌋", Role::Operator}},
      {"lvert", {"|", Role::Operator}},
      {"rvert", {"|", Role::Operator}},
      {"lVert", {"‖", Role::Operator}},
      {"rVert", {"‖", Role::Operator}},
      {"vert", {"|", Role::Operator}},
      {"Vert", {"‖", Role::Operator}},
      {"backslash", {"\\", Role::Operator}},
      // Big operators
      {"sum", {"∑", Role::BigOperator}},
      {"prod", {"∏", Role::BigOperator}},
      {"coprod", {"∐", Role::BigOperator}},
      {"int", {"∫", Role::BigOperator}},
      {"iint", {"∬", Role::BigOperator}},
      {"iiint", {"∭", Role::BigOperator}},
      {"oint", {"∮", Role::BigOperator}},
      {"bigcup", {"⋃", Role::BigOperator}},
      {"bigcap", {"⋂", Role::BigOperator}},
      {"bigoplus", {"⨁", Role::BigOperator}},
      {"bigotimes", {"⨂", Role::BigOperator}},
      {"bigvee", {"⋁", Role::BigOperator}},
      {"bigwedge", {"⋀", Role::BigOperator}},
      {"bigsqcup", {"⨆", Role::BigOperator}},
      // Function names; the limit-like ones take their scripts below and above in display
      {"sin", {"sin", Role::Function}},
      {"cos", {"cos", Role::Function}},
      {"tan", {"tan", Role::Function}},
      {"cot", {"cot", Role::Function}},
      {"sec", {"sec", Role::Function}},
      {"csc", {"csc", Role::Function}},
      {"sinh", {"sinh", Role::Function}},
      {"cosh", {"cosh", Role::Function}},
      {"tanh", {"tanh", Role::Function}},
      {"coth", {"coth", Role::Function}},
      {"arcsin", {"arcsin", Role::Function}},
      {"arccos", {"arccos", Role::Function}},
      {"arctan", {"arctan", Role::Function}},
      {"exp", {"exp", Role::Function}},
      {"log", {"log", Role::Function}},
      {"ln", {"ln", Role::Function}},
      {"lg", {"lg", Role::Function}},
      {"dim", {"dim", Role::Function}},
      {"ker", {"ker", Role::Function}},
      {"hom", {"hom", Role::Function}},
      {"deg", {"deg", Role::Function}},
      {"arg", {"arg", Role::Function}},
      {"det", {"det", Role::Limit}},
      {"gcd", {"gcd", Role::Limit}},
      {"Pr", {"Pr", Role::Limit}},
      {"min", {"min", Role::Limit}},
      {"max", {"max", Role::Limit}},
      {"sup", {"sup", Role::Limit}},
      {"inf", {"inf", Role::Limit}},
      {"lim", {"lim", Role::Limit}},
      {"liminf", {"lim inf", Role::Limit}},
      {"limsup", {"lim sup", Role::Limit}},
  };
  return table;
}

struct Accent {
  const char* mark;
  // The mark goes below its base, as munder.
  bool under;
  // The mark widens with its base, as \widehat does and \hat doesn't.
  bool stretchy;
};

const std::map<std::string_view, Accent>& accents() {
  static const std::map<std::string_view, Accent> table = {
      {"hat", {"^", false, false}},           {"widehat", {"^", false, true}},
      {"check", {"ˇ", false, false}},         {"tilde", {"~", false, false}},
      {"widetilde", {"~", false, true}},      {"bar", {"¯", false, false}},
      {"overline", {"‾", false, true}},       {"vec", {"→", false, false}},
      {"overrightarrow", {"→", false, true}}, {"overleftarrow", {"←", false, true}},
      {"dot", {"˙", false, false}},           {"ddot", {"¨", false, false}},
      {"acute", {"´", false, false}},         {"grave", {"`", false, false}},
      {"breve", {"˘", false, false}},         {"mathring", {"˚", false, false}},
      {"underline", {"_", true, true}},       {"overbrace", {"⏞", false, true}},
      {"underbrace", {"⏟", true, true}},
  };
  return table;
}

// Widths by command name, a negative one drawing the neighbours together. A key such as "," or " "
// is the single character that name_at() gives when no letter follows the backslash.
const std::map<std::string_view, const char*>& spaces() {
  static const std::map<std::string_view, const char*> table = {
      {",", "0.1667em"},
      {"thinspace", "0.1667em"},
      {":", "0.2222em"},
      {">", "0.2222em"},
      {"medspace", "0.2222em"},
      {";", "0.2778em"},
      {"thickspace", "0.2778em"},
      {"!", "-0.1667em"},
      {"negthinspace", "-0.1667em"},
      {"quad", "1em"},
      {"qquad", "2em"},
      {" ", "0.25em"},
      {"enspace", "0.5em"},
  };
  return table;
}

// The fonts a command gives its argument. Plain for \mathnormal also undoes an outer font, since
// the inner font replaces the outer one and isn't added to it.
const std::map<std::string_view, Font>& fonts() {
  static const std::map<std::string_view, Font> table = {
      {"mathrm", Font::Roman},          {"mathbf", Font::Bold},      {"mathit", Font::Italic},
      {"boldsymbol", Font::BoldItalic}, {"bm", Font::BoldItalic},    {"mathcal", Font::Script},
      {"mathscr", Font::Script},        {"mathfrak", Font::Fraktur}, {"mathbb", Font::DoubleStruck},
      {"mathsf", Font::Sans},           {"mathtt", Font::Mono},      {"mathnormal", Font::Plain},
  };
  return table;
}

// Delimiters that \left, \right, \middle and \big take, by their TeX name.
std::optional<std::string> delimiter_named(std::string_view name) {
  // The key "|" is the command \| and means the double bar; a bare | is read by delimiter()
  // itself. A name not listed gives nothing, which makes delimiter() give the formula up.
  static const std::map<std::string_view, const char*> table = {
      {"{", "{"},       {"}", "}"},         {"|", "‖"},          {"langle", "⟨"}, {"rangle", "⟩"},
      {"lceil", "⌈"},   {"rceil", "⌉"},     {"lfloor", "⌊"},     {"rfloor", "⌋"}, {"lvert", "|"},
      {"rvert", "|"},   {"vert", "|"},      {"lVert", "‖"},      {"rVert", "‖"},  {"Vert", "‖"},
      {"uparrow", "↑"}, {"downarrow", "↓"}, {"backslash", "\\"}, {"lbrace", "{"}, {"rbrace", "}"},
  };
  auto found = table.find(name);
  if (found == table.end()) return std::nullopt;
  return std::string(found->second);
}

// One thing read from the formula, before its scripts. Empty `xml` stands for a command that shows
// nothing, and row() passes over it.
struct Item {
  std::string xml;
  Role role = Role::Identifier;
  bool limits = false;  // scripts go below and above in display formulas
  bool always = false;  // ... and in inline ones too
};

// Reads one formula once: the place isn't set back afterwards, and the text is only viewed, so it
// must outlive the converter.
class Converter {
 public:
  Converter(std::string_view tex, bool display) : s_(tex), display_(display) {}

  std::string formula() {
    std::vector<std::string> items = row(Font::Plain, false);
    // The outermost row stops at closing tokens just as an inner one does, but here no caller is
    // waiting for them.
    if (at_ < s_.size()) throw Unreadable{};  // a stray }, &, \right or \end
    std::string attributes = "xmlns=\"http://www.w3.org/1998/Math/MathML\"";
    if (display_) attributes += " display=\"block\"";
    // An empty formula, or one of blanks only, still gives a math element with an empty mrow in
    // it.
    return element("math", items.empty() ? element("mrow", "") : row_of(items), attributes);
  }

 private:
  // Deeper nesting than kDeepest gives up, before the stack can.
  class Nested {
   public:
    explicit Nested(int& depth) : depth_(depth) {
      // A hundred levels pass and the next one throws. The destructor gives a level back on each
      // way out, also when Unreadable passes through.
      if (++depth_ > kDeepestTex) throw Unreadable{};
    }
    ~Nested() { --depth_; }

   private:
    int& depth_;
  };

  bool done() const { return at_ >= s_.size(); }
  // The zero at the end lets callers compare with a character without testing for the end first. A
  // zero byte in the text looks the same, so done() decides where the end itself matters.
  char peek() const { return done() ? '\0' : s_[at_]; }

  // A comment runs from % to the end of its line, and the line break is then skipped as a blank.
  // The % of \% isn't taken for one, because command names are read with their backslash.
  void skip_blanks() {
    while (!done()) {
      char c = s_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '%') {
        while (!done() && s_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  // The command name after a backslash at `from`, without moving.
  std::string_view name_at(size_t from) const {
    // Takes as many letters as follow, so \alpha1 gives "alpha". When none follows it takes one
    // whole character, however many bytes long, so \, gives ",". The result is empty only for a
    // backslash that ends the text.
    size_t start = from + 1;
    if (start >= s_.size()) return {};
    size_t end = start;
    while (end < s_.size() && ((s_[end] >= 'a' && s_[end] <= 'z') || (s_[end] >= 'A' && s_[end] <= 'Z')))
      ++end;
    if (end == start) {
      size_t length = 0;
      text::decode_at(s_, start, length);
      end = start + length;
    }
    return s_.substr(start, end - start);
  }

  std::string_view take_command() {
    std::string_view name = name_at(at_);
    if (name.empty()) throw Unreadable{};  // a backslash at the very end
    at_ += 1 + name.size();
    return name;
  }

  // Compares the whole name, so \endx isn't taken for \end.
  bool at_command(std::string_view name) const { return peek() == '\\' && name_at(at_) == name; }

  // The extra space a line break may ask for right after it, as in \\[2pt]: not shown. A bracket
  // after a blank is the next row's own text.
  void skip_row_space() {
    // Must be called right behind the line break, before blanks are skipped. For "[2pt]" the place
    // moves on by five bytes; a bracket that is never closed is left as text.
    if (peek() != '[') return;
    if (size_t close_at = s_.find(']', at_); close_at != std::string_view::npos) at_ = close_at + 1;
  }

  // Items up to the end of the formula or of the enclosing group, cell, \left or environment.
  std::vector<std::string> row(Font font, bool in_table) {
    std::vector<std::string> items;
    while (true) {
      skip_blanks();
      if (done() || peek() == '}') return items;
      if (peek() == '&') {
        if (in_table) return items;
        throw Unreadable{};
      }
      if (peek() == '\\') {
        std::string_view name = name_at(at_);
        if (name == "right" || name == "end" || name == "middle") return items;
        if (name == "\\") {
          if (in_table) return items;
          at_ += 2;
          skip_row_space();
          items.push_back("<mspace linebreak=\"newline\"></mspace>");
          continue;
        }
      }
      Item item;
      if (peek() == '^' || peek() == '_' || peek() == '\'') {
        // A script with nothing before it, as in ^2, gets an empty base, because the script
        // elements need a first child.
        item.xml = element("mrow", "");
      } else {
        item = atom(font);
        // The command was consumed but shows nothing. A script typed after it finds no base and
        // gets an empty one on the next turn.
        if (item.xml.empty()) continue;
      }
      // Letters of an upright run stay one identifier, as in \mathrm{max}.
      scripts(item);
      items.push_back(std::move(item.xml));
      // Comes after the scripts, so \sin^2 x gives the name with its square, the mark, then x.
      if (item.role == Role::Function || item.role == Role::Limit) items.emplace_back(kApply);
    }
  }

  // Wraps the base in the scripts that follow it. They may come in either order but at most once
  // each: x_1^2 and x^2_1 give the same element, while x^a^b is unreadable.
  void scripts(Item& base) {
    std::optional<std::string> sub, sup;
    std::string primes;
    bool limits = base.limits, always = base.always;
    while (true) {
      skip_blanks();
      char c = peek();
      if (c == '\'') {
        // Primes may come before a superscript but not after one: x'^2 is read, x^2' isn't.
        if (sup) throw Unreadable{};
        while (peek() == '\'') {
          primes += "′";
          ++at_;
        }
      } else if (c == '^') {
        if (sup) throw Unreadable{};
        ++at_;
        std::string arg = argument(Font::Plain);
        // For x'^2 the prime and the 2 become one row, as there is room for a single superscript.
        // The primes are cleared next, or the test after the loop would put them in its place.
        sup = primes.empty() ? arg : element("mrow", element("mo", primes) + arg);
        primes.clear();
      } else if (c == '_') {
        if (sub) throw Unreadable{};
        ++at_;
        sub = argument(Font::Plain);
      } else if (at_command("limits") && base.role != Role::Identifier) {
        at_ += 7;
        limits = always = true;
      } else if (at_command("nolimits") && base.role != Role::Identifier) {
        at_ += 9;
        limits = always = false;
      } else {
        break;
      }
    }
    if (!primes.empty()) sup = element("mo", primes);
    if (!sub && !sup) return;
    // The scripts of \sum go below and above in a display formula and beside it in an inline one.
    // \limits and \nolimits set both flags, and so decide for both.
    bool under_over = limits && (always || display_);
    std::string inner = base.xml;
    if (sub && sup) {
      // The order of base, lower and upper script is fixed by MathML, whichever was typed first.
      base.xml = element(under_over ? "munderover" : "msubsup", inner + *sub + *sup);
    } else if (sub) {
      base.xml = element(under_over ? "munder" : "msub", inner + *sub);
    } else {
      base.xml = element(under_over ? "mover" : "msup", inner + *sup);
    }
  }

  // One argument: a group, a command with its own arguments, or one character.
  std::string argument(Font font) {
    skip_blanks();
    // The argument is missing, as after \frac{1} at the end of the formula.
    if (done() || peek() == '}' || peek() == '&' || peek() == '^' || peek() == '_') throw Unreadable{};
    if (peek() == '{') return group(font);
    // Counts arguments without braces too: in \sqrt\sqrt\sqrt x each command calls back into here
    // with no group between. A braced one is counted by group() instead.
    Nested nested(depth_);
    if (peek() == '\\') {
      std::string_view name = name_at(at_);
      if (name == "right" || name == "end" || name == "\\" || name == "middle") throw Unreadable{};
      Item item = atom(font);
      // A command that shows nothing still has to fill its place, or the next argument would move
      // into it.
      return item.xml.empty() ? element("mrow", "") : item.xml;
    }
    size_t length = 0;
    // Without braces just one character is taken, as TeX does: x^12 raises the 1 and leaves the 2
    // to the row.
    char32_t c = text::decode_at(s_, at_, length);
    std::string_view piece = s_.substr(at_, length);
    at_ += length;
    return single(c, piece, font);
  }

  std::string group(Font font) {
    Nested nested(depth_);
    ++at_;  // {
    std::vector<std::string> items = row(font, false);
    // The row may have stopped at the end of the text or at a \right or \end that belongs to no
    // opening in this group.
    if (peek() != '}') throw Unreadable{};
    ++at_;
    return items.empty() ? element("mrow", "") : row_of(items);
  }

  // Raw text up to the brace that closes the one at the current place.
  std::string_view raw_group() {
    // For names and text, whose content isn't converted. Inner braces are counted, so "{a{b}c}"
    // gives "a{b}c".
    skip_blanks();
    if (peek() != '{') throw Unreadable{};
    size_t start = ++at_;
    int open = 1;
    while (!done()) {
      char c = s_[at_];
      // A backslash and the character behind it are skipped together, so that \{ and \} don't
      // change the count.
      if (c == '\\' && at_ + 1 < s_.size()) {
        at_ += 2;
        continue;
      }
      if (c == '{') ++open;
      if (c == '}' && --open == 0) {
        std::string_view inside = s_.substr(start, at_ - start);
        ++at_;
        return inside;
      }
      ++at_;
    }
    throw Unreadable{};
  }

  std::string single(char32_t c, std::string_view piece, Font font) {
    if (c < 0x80) {
      char ascii = static_cast<char>(c);
      if ((ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z')) {
        // MathML slants an mi of one letter by default, so an upright letter has to say so.
        if (font == Font::Roman) return element("mi", piece, "mathvariant=\"normal\"");
        return element("mi", styled(ascii, font));
      }
      if (ascii >= '0' && ascii <= '9') return element("mn", styled(ascii, font));
      switch (ascii) {
        case '-':
          return element("mo", "−");
        case '*':
          return element("mo", "∗");
        case '~':
          return element("mtext", "\xC2\xA0");
        case '{':
        case '#':
        case '$':
          // These mean something else in TeX when bare. As characters they are typed \{, \# and
          // \$, which command() reads.
          throw Unreadable{};
        default:
          return element("mo", escaped(piece));
      }
    }
    // Outside ASCII the ICU library sorts the character: é becomes an identifier, € an operator.
    // The font has no effect on it.
    if (u_isalpha(static_cast<UChar32>(c))) return element("mi", escaped(piece));
    if (u_isdigit(static_cast<UChar32>(c))) return element("mn", escaped(piece));
    return element("mo", escaped(piece));
  }

  Item atom(Font font) {
    char c = peek();
    // A group is an ordinary Identifier whatever it holds, so the scripts of {\sum} go beside it
    // even in a display formula.
    if (c == '{') return Item{group(font)};
    if (c == '\\') return command(font);
    if (c >= '0' && c <= '9') {
      size_t start = at_;
      // A point belongs to the number only when a digit follows: "3.14" is one number, while "3."
      // is the number 3 and then an operator.
      while (!done() && ((peek() >= '0' && peek() <= '9') || (peek() == '.' && at_ + 1 < s_.size() &&
                                                              s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9'))) {
        ++at_;
      }
      std::string digits;
      for (char d : s_.substr(start, at_ - start)) digits += d == '.' ? std::string(".") : styled(d, font);
      return Item{element("mn", digits)};
    }
    if (font == Font::Roman && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      size_t start = at_;
      while (!done() && ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z'))) ++at_;
      // Letters that stand together form one name, so \mathrm{max} isn't spaced as three
      // variables.
      return Item{element("mi", s_.substr(start, at_ - start), "mathvariant=\"normal\"")};
    }
    size_t length = 0;
    char32_t code = text::decode_at(s_, at_, length);
    std::string_view piece = s_.substr(at_, length);
    at_ += length;
    if (code == '\'') return Item{element("mo", "′")};
    return Item{single(code, piece, font)};
  }

  std::string delimiter() {
    skip_blanks();
    if (done()) throw Unreadable{};
    if (peek() == '\\') {
      std::string_view name = take_command();
      if (auto named = delimiter_named(name)) return escaped(*named);
      throw Unreadable{};
    }
    char c = s_[at_++];
    // The invisible delimiter, as in \left. x \right|. The caller still writes its fence, with
    // nothing in it.
    if (c == '.') return "";
    // TeX reads a less-than or greater-than sign as a delimiter as the angle brackets.
    if (c == '<') return "⟨";
    if (c == '>') return "⟩";
    // Only these single bytes are taken, so a delimiter typed as a longer UTF-8 character gives
    // the formula up; it has to be named by its command.
    if (std::string_view("()[]|/").find(c) == std::string_view::npos) throw Unreadable{};
    return escaped(std::string(1, c));
  }

  // Called with \left already read. The delimiters and all between them end up in one mrow, so a
  // script after \right applies to the whole.
  Item fenced() {
    Nested nested(depth_);
    std::string open = delimiter();
    std::vector<std::string> items;
    items.push_back(element("mo", open, "fence=\"true\" form=\"prefix\""));
    while (true) {
      // The row stops at the next \middle or \right, and an inner \left is read to its own \right
      // within it. Each \middle adds its fence and starts another row.
      for (auto& item : row(Font::Plain, false)) items.push_back(std::move(item));
      if (!at_command("middle")) break;
      at_ += 7;
      items.push_back(element("mo", delimiter(), "fence=\"true\" form=\"infix\""));
    }
    if (!at_command("right")) throw Unreadable{};  // a \left without its \right
    at_ += 6;
    items.push_back(element("mo", delimiter(), "fence=\"true\" form=\"postfix\""));
    return Item{element("mrow", [&] {
      std::string inner;
      for (const auto& item : items) inner += item;
      return inner;
    }())};
  }

  // Drops grouping braces, takes the backslash off an escaped sign and makes ~ a no-break space:
  // "a\_b{c}" gives "a_bc". Other commands stay as typed. XML escaping comes last, once the
  // backslashes have been dealt with.
  std::string text_of(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '\\' && i + 1 < raw.size() &&
          std::string_view("{}$&%#_ ").find(raw[i + 1]) != std::string_view::npos) {
        out += raw[++i];
      } else if (c == '~') {
        out += "\xC2\xA0";
      } else if (c != '{' && c != '}') {
        out += c;
      }
    }
    return escaped(out);
  }

  Item environment() {
    Nested nested(depth_);
    std::string name(raw_group());
    std::string columns;
    std::string open, close;
    if (name == "array") {
      // An array has a second group for its columns. Letters other than l, c and r are passed
      // over, so "l|cr" gives "left center right".
      for (char c : raw_group()) {
        if (c == 'l' || c == 'c' || c == 'r') {
          if (!columns.empty()) columns += ' ';
          columns += c == 'l' ? "left" : c == 'c' ? "center" : "right";
        }
      }
    } else if (name == "pmatrix") {
      open = "(", close = ")";
    } else if (name == "bmatrix") {
      open = "[", close = "]";
    } else if (name == "Bmatrix") {
      open = "{", close = "}";
    } else if (name == "vmatrix") {
      open = close = "|";
    } else if (name == "Vmatrix") {
      open = close = "‖";
    } else if (name == "cases") {
      open = "{";
      columns = "left left";
    } else if (name == "aligned" || name == "align" || name == "align*" || name == "split") {
      // Right and left take turns, so that the two sides meet where the & was typed.
      columns = "right left right left right left";
    } else if (name != "matrix" && name != "smallmatrix" && name != "gathered" && name != "gather" &&
               name != "gather*") {
      // An unknown environment gives up the whole formula, unlike an unknown command.
      throw Unreadable{};
    }

    std::vector<std::vector<std::string>> rows(1);
    while (true) {
      std::vector<std::string> cell = row(Font::Plain, true);
      // An empty cell is kept, so that the cells after it stay in their columns.
      rows.back().push_back(cell.empty() ? std::string() : row_of(cell));
      skip_blanks();
      if (peek() == '&') {
        ++at_;
      } else if (at_command("\\")) {
        at_ += 2;
        skip_row_space();
        rows.emplace_back();
      } else if (at_command("end")) {
        at_ += 4;
        // The names must agree. Inner environments were read whole inside the cell, so this \end
        // belongs to this one.
        if (raw_group() != name) throw Unreadable{};
        break;
      } else {
        throw Unreadable{};  // the formula or a group ends inside the environment
      }
      skip_blanks();
      // The rule isn't drawn; it is skipped here so that it doesn't start the next cell.
      if (at_command("hline")) at_ += 6;
    }
    // A last line break leaves an empty row that TeX does not show.
    if (rows.size() > 1 && rows.back().size() == 1 && rows.back().front().empty()) rows.pop_back();

    std::string table;
    for (const auto& cells : rows) {
      std::string tr;
      for (const auto& cell : cells) tr += element("mtd", cell);
      table += element("mtr", tr);
    }
    table = element("mtable", table, columns.empty() ? "" : "columnalign=\"" + columns + "\"");
    // cases keeps an empty closing fence.
    if (open.empty() && close.empty()) return Item{table};
    return Item{element("mrow", element("mo", escaped(open), "fence=\"true\" form=\"prefix\"") + table +
                                    element("mo", escaped(close), "fence=\"true\" form=\"postfix\""))};
  }

  // The structural names are tested first and the tables after them; what none of them knows is
  // shown as typed from `start`.
  Item command(Font font) {
    size_t start = at_;
    std::string_view name = take_command();

    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
      // Read in a statement of its own: both calls move the place, and C++ doesn't fix which
      // operand of a + is evaluated first.
      std::string top = argument(Font::Plain);
      return Item{element("mfrac", top + argument(Font::Plain))};
    }
    if (name == "binom" || name == "dbinom" || name == "tbinom") {
      std::string top = argument(Font::Plain);
      // A fraction without its line, the parentheses being put round it below.
      std::string fraction = element("mfrac", top + argument(Font::Plain), "linethickness=\"0\"");
      return Item{element(
          "mrow", element("mo", "(", "fence=\"true\"") + fraction + element("mo", ")", "fence=\"true\""))};
    }
    if (name == "sqrt") {
      skip_blanks();
      if (peek() == '[') {
        size_t close = at_ + 1;
        int open = 0;
        // Looks for the bracket that closes the index, passing over those inside braces.
        while (close < s_.size() && !(s_[close] == ']' && open == 0)) {
          if (s_[close] == '{') ++open;
          if (s_[close] == '}') --open;
          ++close;
        }
        if (close >= s_.size()) throw Unreadable{};
        // The index gets a converter of its own, because row() would read the ] as an ordinary
        // character and go on. It starts one level deeper than here, so roots nested in indices
        // still reach the bound.
        Converter index(s_.substr(at_ + 1, close - at_ - 1), display_);
        index.depth_ = depth_ + 1;
        std::vector<std::string> items = index.row(Font::Plain, false);
        if (!index.done()) throw Unreadable{};
        at_ = close + 1;
        std::string base = argument(Font::Plain);
        // MathML wants the base first, though TeX has the index first: \sqrt[3]{x} gives x, then
        // 3.
        return Item{element("mroot", base + (items.empty() ? element("mrow", "") : row_of(items)))};
      }
      return Item{element("msqrt", argument(Font::Plain))};
    }
    if (name == "left") return fenced();
    if (name == "big" || name == "Big" || name == "bigg" || name == "Bigg" || name == "bigl" ||
        name == "bigr" || name == "bigm" || name == "Bigl" || name == "Bigr" || name == "Bigm" ||
        name == "biggl" || name == "biggr" || name == "biggm" || name == "Biggl" || name == "Biggr" ||
        name == "Biggm") {
      // "Bigg" has to be tested before "Big", which it also starts with. An l, r or m at the end
      // changes nothing.
      const char* size = name.starts_with("Bigg")   ? "2.470em"
                         : name.starts_with("bigg") ? "2.047em"
                         : name.starts_with("Big")  ? "1.623em"
                                                    : "1.2em";
      // Equal least and greatest sizes fix the height, whatever stands beside it.
      std::string attributes =
          std::string("fence=\"false\" symmetric=\"true\" minsize=\"") + size + "\" maxsize=\"" + size + "\"";
      return Item{element("mo", delimiter(), attributes)};
    }
    if (name == "begin") return environment();
    if (name == "text" || name == "textrm" || name == "textnormal" || name == "mbox" || name == "hbox" ||
        name == "textup") {
      // Read raw, so that the blanks between words stay.
      return Item{element("mtext", text_of(raw_group()))};
    }
    if (name == "textbf" || name == "textit" || name == "textsf" || name == "texttt") {
      const char* variant = name == "textbf"   ? "bold"
                            : name == "textit" ? "italic"
                            : name == "textsf" ? "sans-serif"
                                               : "monospace";
      return Item{element("mtext", text_of(raw_group()), std::string("mathvariant=\"") + variant + "\"")};
    }
    if (name == "operatorname") {
      bool starred = peek() == '*';
      if (starred) ++at_;
      std::string word;
      for (char c : raw_group()) {
        // "arg max" becomes the one name "argmax". With the star its scripts go below and above in
        // display, as those of \lim do.
        if (c != ' ' && c != '\\' && c != '{' && c != '}') word += c;
      }
      Item item{element("mi", escaped(word)), starred ? Role::Limit : Role::Function};
      item.limits = starred;
      return item;
    }
    if (name == "overset" || name == "underset" || name == "stackrel") {
      std::string over = argument(Font::Plain);
      std::string base = argument(Font::Plain);
      return Item{element(name == "underset" ? "munder" : "mover", base + over)};
    }
    if (auto found = fonts().find(name); found != fonts().end()) {
      // The font holds for the argument's own letters and digits; scripts and fractions inside go
      // back to Plain, so the 2 of \mathbf{x^2} isn't bold.
      return Item{argument(found->second)};
    }
    if (auto found = accents().find(name); found != accents().end()) {
      const Accent& accent = found->second;
      // An accent keeps the font around it, so the x of \mathbf{\hat{x}} is still bold.
      std::string base = argument(font);
      std::string mark =
          element("mo", escaped(accent.mark), accent.stretchy ? "stretchy=\"true\"" : "stretchy=\"false\"");
      Item item{element(accent.under ? "munder" : "mover", base + mark,
                        accent.under ? "accentunder=\"true\"" : "accent=\"true\"")};
      if (name == "overbrace" || name == "underbrace") {
        item.role = Role::BigOperator;
        item.limits = item.always = true;
      }
      return item;
    }
    if (auto found = spaces().find(name); found != spaces().end()) {
      return Item{"<mspace width=\"" + std::string(found->second) + "\"></mspace>"};
    }
    if (auto found = symbols().find(name); found != symbols().end()) {
      const Symbol& symbol = found->second;
      switch (symbol.role) {
        case Role::Identifier:
          return Item{element("mi", symbol.text)};
        case Role::Operator:
          return Item{element("mo", escaped(symbol.text))};
        case Role::BigOperator: {
          // True for \int, \iint, \iiint and \oint and no other big operator in the table. Their
          // scripts stay beside them in display as well, unless \limits is typed.
          bool integral = name.find("int") != std::string_view::npos;
          // Where the scripts go is already settled by the element scripts() picks, so the
          // renderer is told not to move them.
          Item item{element("mo", symbol.text, "movablelimits=\"false\""), Role::BigOperator};
          item.limits = !integral;
          return item;
        }
        case Role::Function:
          return Item{element("mi", symbol.text), Role::Function};
        case Role::Limit: {
          Item item{element("mi", symbol.text), Role::Limit};
          item.limits = true;
          return item;
        }
      }
    }
    if (name.size() == 1 && std::string_view("{}|#$%&_").find(name[0]) != std::string_view::npos) {
      if (name == "|") return Item{element("mo", "‖")};
      return Item{element("mo", escaped(name))};
    }
    if (name == "displaystyle" || name == "textstyle" || name == "scriptstyle" ||
        name == "scriptscriptstyle" || name == "nonumber" || name == "notag" || name == "limits" ||
        name == "nolimits" || name == "hline") {
      // Read and left without effect: row() passes over the empty item, and argument() puts an
      // empty mrow in its place.
      return Item{};
    }
    // Unknown: shown as typed, marked for the reader.
    return Item{element("merror", element("mtext", escaped(s_.substr(start, at_ - start))),
                        "class=\"unknown-command\"")};
  }

  std::string_view s_;
  // A byte offset, not a count of characters; it only moves forward.
  size_t at_ = 0;
  bool display_;
  // Levels open now, counted by Nested.
  int depth_ = 0;
};

}  // namespace

// Each call has a converter of its own, so nothing is carried from one formula to the next. Only
// Unreadable becomes an empty result; another exception, such as one for lack of memory, goes on
// to the caller.
std::optional<std::string> tex_to_mathml(std::string_view tex, bool display) {
  try {
    Converter converter(tex, display);
    return converter.formula();
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

}  // namespace core::formatting
