// The plain text of LaTeX-marked BibTeX values: twelve passes, each over the previous one's output.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/cite/bibtex_read.h"

namespace core::cite::bibtex_read {

namespace {

// Escaped characters wait behind these until the removal passes are done.
constexpr char32_t kDollar = 0x02, kOpen = 0x03, kClose = 0x04, kTilde = 0x05, kBackslash = 0x06;

// The name holds the leading backslash in kLiterals, where it is matched as a prefix, but not in
// the tables given to named(), which compares it with a whole run of letters.
struct Named {
  std::u32string_view name;
  // May be a placeholder such as kDollar rather than the printed character, so that the removal of
  // "$" and braces in plain_text does not take an escaped one.
  std::u32string_view out;
};

// "\$5" becomes kDollar followed by "5" here and "$5" at the end of plain_text. A literal leaves
// the white space after it in place, unlike the commands of named().
constexpr std::array<Named, 12> kLiterals = {{
    {U"\\&", U"&"},
    {U"\\%", U"%"},
    {U"\\$", U"\x02"},
    {U"\\#", U"#"},
    {U"\\_", U"_"},
    {U"\\{", U"\x03"},
    {U"\\}", U"\x04"},
    {U"\\textendash", U"\u2013"},
    {U"\\textemdash", U"\u2014"},
    {U"\\ldots", U"\u2026"},
    {U"\\textquoteright", U"\u2019"},
    {U"\\textquoteleft", U"\u2018"},
}};

// The character after the backslash, and the combining mark that is written after the base letter.
struct Accent {
  char32_t c;
  char32_t mark;
};

// The keys that are letters also begin ordinary command names, so accents() asks for white space
// or a brace after them.
constexpr std::array<Accent, 13> kAccents = {{
    {'`', 0x300},
    {'\'', 0x301},
    {'^', 0x302},
    {'~', 0x303},
    {'=', 0x304},
    {'u', 0x306},
    {'.', 0x307},
    {'"', 0x308},
    {'r', 0x30A},
    {'H', 0x30B},
    {'v', 0x30C},
    {'c', 0x327},
    {'k', 0x328},
}};

// These match whole letter runs, so "o" does not hit "\omega". The dotless "i" and "j" are for
// bare commands: under an accent, accents() has already turned them into the plain letter with its
// mark.
constexpr std::array<Named, 13> kLetters = {{
    {U"ss", U"\u00DF"},
    {U"ae", U"\u00E6"},
    {U"AE", U"\u00C6"},
    {U"oe", U"\u0153"},
    {U"OE", U"\u0152"},
    {U"aa", U"\u00E5"},
    {U"AA", U"\u00C5"},
    {U"o", U"\u00F8"},
    {U"O", U"\u00D8"},
    {U"l", U"\u0142"},
    {U"L", U"\u0141"},
    {U"i", U"\u0131"},
    {U"j", U"\u0237"},
}};

// Commands that stand for text of their own.
constexpr std::array<Named, 74> kSymbols = {{
    {U"TeX", U"TeX"},
    {U"LaTeX", U"LaTeX"},
    {U"LaTeXe", U"LaTeX2ε"},
    {U"BibTeX", U"BibTeX"},
    {U"AmS", U"AMS"},
    {U"textbraceleft", U"\x03"},
    {U"textbraceright", U"\x04"},
    {U"textdollar", U"\x02"},
    {U"textunderscore", U"_"},
    {U"textless", U"<"},
    {U"textgreater", U">"},
    {U"textbar", U"|"},
    {U"textquotedbl", U"\""},
    {U"dots", U"…"},
    {U"textellipsis", U"…"},
    {U"S", U"§"},
    {U"P", U"¶"},
    {U"pounds", U"£"},
    {U"dag", U"†"},
    {U"guillemotleft", U"«"},
    {U"guillemotright", U"»"},
    {U"alpha", U"α"},
    {U"beta", U"β"},
    {U"gamma", U"γ"},
    {U"delta", U"δ"},
    {U"epsilon", U"ε"},
    {U"varepsilon", U"ε"},
    {U"zeta", U"ζ"},
    {U"eta", U"η"},
    {U"theta", U"θ"},
    {U"iota", U"ι"},
    {U"kappa", U"κ"},
    {U"lambda", U"λ"},
    {U"mu", U"μ"},
    {U"nu", U"ν"},
    {U"xi", U"ξ"},
    {U"pi", U"π"},
    {U"rho", U"ρ"},
    {U"sigma", U"σ"},
    {U"tau", U"τ"},
    {U"upsilon", U"υ"},
    {U"phi", U"φ"},
    {U"varphi", U"φ"},
    {U"chi", U"χ"},
    {U"psi", U"ψ"},
    {U"omega", U"ω"},
    {U"Gamma", U"Γ"},
    {U"Delta", U"Δ"},
    {U"Theta", U"Θ"},
    {U"Lambda", U"Λ"},
    {U"Xi", U"Ξ"},
    {U"Pi", U"Π"},
    {U"Sigma", U"Σ"},
    {U"Phi", U"Φ"},
    {U"Psi", U"Ψ"},
    {U"Omega", U"Ω"},
    {U"times", U"×"},
    {U"pm", U"±"},
    {U"leq", U"≤"},
    {U"geq", U"≥"},
    {U"neq", U"≠"},
    {U"approx", U"≈"},
    {U"infty", U"∞"},
    {U"rightarrow", U"→"},
    {U"to", U"→"},
    {U"cdot", U"·"},
    {U"ell", U"ℓ"},
    {U"partial", U"∂"},
    {U"textasciitilde", U"\x05"},
    {U"textasciicircum", U"^"},
    {U"textbackslash", U"\x06"},
    {U"copyright", U"©"},
    {U"textregistered", U"®"},
    {U"texttrademark", U"™"},
}};

// Stands for a command whose argument goes with it.
constexpr std::u32string_view kWithArgument = U"\x01";

// Font switches and commands that print nothing: they go, their group's text stays, but for the
// sort keys, whose argument goes too.
constexpr std::array<Named, 37> kSwitches = {{
    {U"em", U""},
    {U"it", U""},
    {U"bf", U""},
    {U"sc", U""},
    {U"rm", U""},
    {U"sf", U""},
    {U"tt", U""},
    {U"sl", U""},
    {U"normalfont", U""},
    {U"itshape", U""},
    {U"bfseries", U""},
    {U"scshape", U""},
    {U"slshape", U""},
    {U"upshape", U""},
    {U"mdseries", U""},
    {U"rmfamily", U""},
    {U"sffamily", U""},
    {U"ttfamily", U""},
    {U"tiny", U""},
    {U"scriptsize", U""},
    {U"footnotesize", U""},
    {U"small", U""},
    {U"normalsize", U""},
    {U"large", U""},
    {U"Large", U""},
    {U"LARGE", U""},
    {U"huge", U""},
    {U"Huge", U""},
    {U"protect", U""},
    {U"relax", U""},
    {U"nocorr", U""},
    {U"unskip", U""},
    {U"hbox", U""},
    {U"mbox", U""},
    {U"noopsort", kWithArgument},
    {U"SortNoop", kWithArgument},
    {U"noop", kWithArgument},
}};

// Must be false for 0, which literals() passes as the next character when a backslash ends the
// text.
bool latex_white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);  // the ASCII white space ICU knows
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Appends the characters from `i` up to the next backslash; `i` moves there.
void copy_to_backslash(const std::u32string& s, size_t& i, std::u32string& out) {
  // Without a further backslash the rest of the text is copied and `i` ends at the size. Callers
  // come here only when s[i] is not a backslash, so at least one character is consumed and their
  // loops advance.
  const size_t next = std::min(s.find(U'\\', i), s.size());
  out.append(s, i, next - i);
  i = next;
}
bool latex_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Returns a count, not a position; 0 when `from` is the end of the text or holds no ASCII letter,
// which callers take as "no command name here".
size_t letter_run(const std::u32string& s, size_t from) {
  size_t end = from;
  while (end < s.size() && latex_ascii_letter(s[end])) ++end;
  return end - from;
}

// Every literal of kLiterals replaced in one pass. Each name starts with the only backslash it
// holds and no replacement holds one, so this equals replacing them one table row at a time.
std::u32string literals(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    if (s[at] != '\\') {
      copy_to_backslash(s, at, out);
      continue;
    }
    const Named* hit = nullptr;
    {
      const std::u32string_view rest = std::u32string_view(s).substr(at);
      for (const Named& x : kLiterals) {
        if (rest.starts_with(x.name)) {
          hit = &x;
          break;
        }
      }
    }
    if (!hit) {
      // A control space is a space; a discretionary hyphen and an italic correction print nothing.
      const char32_t next = at + 1 < s.size() ? s[at + 1] : 0;
      // A doubled backslash is copied as a pair, so its second half cannot start a literal: in
      // "\\&" all three characters stay.
      if (next == '\\') {
        out.append(s, at, 2);
        at += 2;
      } else if (latex_white(next) || next == ',' || next == ';') {
        // "J.\,K." becomes "J. K."; repeated spaces are collapsed later in plain_text.
        out += ' ';
        at += 2;
      } else if (next == '-' || next == '/') {
        at += 2;
      } else {
        // Any other backslash stays for the later passes, which look for accents and command
        // names.
        out += s[at++];
      }
      continue;
    }
    out.append(hit->out);
    at += hit->name.size();
  }
  return out;
}

// Scans left to right and does not search the inserted text again. `what` must not be empty, since
// an empty match would never move `at` forward.
std::u32string replace_all(const std::u32string& s, std::u32string_view what, std::u32string_view with) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t at = 0;;) {
    const size_t hit = s.find(what, at);
    if (hit == std::u32string::npos) {
      out.append(s, at);
      return out;
    }
    out.append(s, at, hit - at).append(with);
    at = hit + what.size();
  }
}

// Writes the base letter and then its combining mark: "\'{e}" gives "e" and U+0301, which the
// normalization at the end of plain_text composes to one character. What does not fit the pattern
// is copied unchanged for the later passes.
std::u32string accents(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      copy_to_backslash(s, i, out);
      continue;
    }
    // A backslash at the very end has no next character to read, so it is kept as it is.
    if (i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    const char32_t a = s[i + 1];
    const Accent* accent = nullptr;
    for (const Accent& x : kAccents) {
      if (x.c == a) accent = &x;
    }
    bool done = false;
    if (accent) {
      size_t j = i + 2;
      const bool letter_accent = latex_ascii_letter(a);
      // A letter accent needs a separator: "\c{c}" is a cedilla, while "\cdot" is left for the
      // symbol table. A punctuation accent may touch its letter, as in "\'e".
      if (!letter_accent || (j < s.size() && (latex_white(s[j]) || s[j] == '{'))) {
        while (j < s.size() && latex_white(s[j])) ++j;
        if (j < s.size() && s[j] == '{') ++j;
        // Skips the backslash of a dotless letter, so "\'{\i}" puts the accent on a plain "i",
        // which has a composed form.
        if (j < s.size() && s[j] == '\\') ++j;
        if (j < s.size() && latex_ascii_letter(s[j])) {
          out += s[j];
          out += accent->mark;
          ++j;
          // The closing brace goes only when it follows directly. In "\'{ea}" it stays after the
          // "a" until plain_text drops the braces.
          if (j < s.size() && s[j] == '}') ++j;
          i = j;
          done = true;
        }
      }
    }
    // `i` has not moved when the match failed, so just the backslash is copied and the text after
    // it is read again.
    if (!done) out += s[i++];
  }
  return out;
}

// Backslash commands whose whole letter run names a table entry; one white space after is eaten.
template <size_t N>
std::u32string named(const std::u32string& s, const std::array<Named, N>& table) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      copy_to_backslash(s, i, out);
      continue;
    }
    const size_t run = letter_run(s, i + 1);
    const std::u32string_view name(s.data() + i + 1, run);
    const Named* hit = nullptr;
    if (run > 0) {
      for (const Named& x : table) {
        if (x.name == name) {
          hit = &x;
          break;
        }
      }
    }
    // Copies the backslash alone; the name follows with the next copy_to_backslash, so an unknown
    // command reaches the later passes whole.
    if (!hit) {
      out += s[i++];
      continue;
    }
    i += 1 + run;
    // The marker is compared by content and is never printed. The command goes with the white
    // space after it and, if a brace follows, the whole group.
    if (hit->out == kWithArgument) {
      while (i < s.size() && latex_white(s[i])) ++i;
      if (i < s.size() && s[i] == '{') {
        // Counts nested braces: "\noopsort{a{b}}c" leaves "c". An unclosed group is dropped to the
        // end of the text.
        int depth = 0;
        do {
          if (s[i] == '{') ++depth;
          if (s[i] == '}') --depth;
          ++i;
        } while (i < s.size() && depth > 0);
      }
      continue;
    }
    out.append(hit->out);
    // White space here ends the command name, so "\alpha x" gives "αx". In "\alpha{} x" the brace
    // comes first and the space survives.
    if (i < s.size() && latex_white(s[i])) ++i;
  }
  return out;
}

// Drops a command's name, its star and the white space before a group, but keeps the group:
// "\emph{Origin}" becomes "{Origin}". Scanning resumes at the brace, so commands nested in the
// group are handled by the same loop.
std::u32string commands_before_groups(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      copy_to_backslash(s, i, out);
      continue;
    }
    const size_t run = s[i] == '\\' ? letter_run(s, i + 1) : 0;
    if (run > 0) {
      size_t j = i + 1 + run;
      if (j < s.size() && s[j] == '*') ++j;
      while (j < s.size() && latex_white(s[j])) ++j;
      // An empty group only ends the command's name, which stays as text.
      if (j < s.size() && s[j] == '{' && (j + 1 >= s.size() || s[j + 1] != '}')) {
        i = j;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Prints the name of a command that no earlier pass took, without its backslash and one white
// space after it: "\foo bar" becomes "foobar". A backslash not followed by a letter stays.
std::u32string remaining_commands(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      copy_to_backslash(s, i, out);
      continue;
    }
    const size_t run = s[i] == '\\' ? letter_run(s, i + 1) : 0;
    if (run == 0) {
      out += s[i++];
      continue;
    }
    out.append(s, i + 1, run);
    i += 1 + run;
    if (i < s.size() && latex_white(s[i])) ++i;
  }
  return out;
}

// ASCII without backslashes or placeholders: only dashes, "$", braces, ties and white space can
// change, and the result is already composed. Most values are such text.
std::optional<std::string> plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    // Raw placeholder bytes are refused too, because the long path turns them into "$", braces,
    // "~" or a backslash, and both paths must give the same result.
    if (c >= 0x80 || c == '\\' || (c >= kDollar && c <= kBackslash)) return std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  // A space is pending until the next printed character. Runs thus collapse to one, and trailing
  // white space is never written.
  bool space = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // A run of letters and digits goes over whole.
      size_t end = i + 1;
      while (end < text.size() &&
             ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z') ||
              (text[end] >= '0' && text[end] <= '9')))
        ++end;
      if (space) out += ' ';
      space = false;
      out.append(text, i, end - i);
      // One short of the run's end, because the loop's own increment follows.
      i = end - 1;
      continue;
    }
    // Leaves a pending space alone, so "a {b}" still gives "a b".
    if (c == '$' || c == '{' || c == '}') continue;
    if (c == ' ' || c == '~' || (c >= '\t' && c <= '\r')) {
      // Stays false while nothing has been printed, which drops leading white space.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    // The longer dash is tried first, as in the long path: "----" gives an em dash and a hyphen in
    // both.
    if (c == '-' && text.substr(i, 3) == "---") {
      out += "\u2014";
      i += 2;
    } else if (c == '-' && text.substr(i, 2) == "--") {
      out += "\u2013";
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string plain_text(std::string_view text) {
  if (auto ascii = plain_ascii(text)) return std::move(*ascii);
  std::u32string s = decode(text);
  if (text.find('\\') != std::string_view::npos) {
    // The order matters. Literals go first so that escaped braces are placeholders before later
    // passes look for groups. Accents and the tables precede commands_before_groups, which would
    // otherwise drop the "\c" of "\c{c}". That pass precedes remaining_commands, which would print
    // "emph" for "\emph{x}".
    s = literals(s);
    s = accents(s);
    s = named(s, kLetters);
    s = named(s, kSymbols);
    s = named(s, kSwitches);
    s = commands_before_groups(s);
    s = remaining_commands(s);
  }
  // Em dashes first, or "---" would become an en dash and a hyphen.
  s = replace_all(replace_all(s, U"---", U"\u2014"), U"--", U"\u2013");
  // Removal and restoring share one pass over `s`, so a "$" or brace restored from its placeholder
  // is not examined again and stays.
  std::u32string kept;
  kept.reserve(s.size());
  for (char32_t c : s) {
    switch (c) {
      case '$':
      case '{':
      case '}':
        break;
      case '~':
        kept += ' ';
        break;
      case kDollar:
        kept += '$';
        break;
      case kOpen:
        kept += '{';
        break;
      case kClose:
        kept += '}';
        break;
      case kTilde:
        kept += '~';
        break;
      // A real backslash returns only now, after the command passes, so text behind
      // "\textbackslash" was not read as a command name.
      case kBackslash:
        kept += '\\';
        break;
      default:
        kept += c;
    }
  }
  std::u32string spaced;
  for (size_t i = 0; i < kept.size();) {
    if (!latex_white(kept[i])) {
      spaced += kept[i++];
      continue;
    }
    while (i < kept.size() && latex_white(kept[i])) ++i;
    // Writes a space only between printed characters, so both ends come out trimmed. Unicode white
    // space such as a no-break space also becomes a plain space.
    if (!spaced.empty() && i < kept.size()) spaced += ' ';
  }
  const std::string joined = encode(spaced);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // A failure of ICU here or below gives the text uncomposed rather than losing the value.
  if (U_FAILURE(status)) return joined;
  const icu::StringPiece piece(joined.data(), static_cast<int32_t>(joined.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return joined;
  // ICU calls return at once when the status already holds an error, so a failed check must be
  // cleared before normalizing.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(joined.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return joined;
  return out;
}

}  // namespace core::cite::bibtex_read
