/*
 * Merges two edited texts against their base by anchoring on base lines that both sides still
 * hold. Each side is first matched to the base on its own. One walk over the base then cuts the
 * three texts into stretches between shared lines, settles each stretch, and copies the shared
 * line that closes it. Equal texts and very large ones leave before the matching tables are built.
 */
#include "core/pages/merge.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace core::pages {

namespace {

// At four bytes a cell this holds one table to about 16 MB.
constexpr uint64_t kMostCells = 4'000'000;

using Lines = std::vector<std::string_view>;

// The lines are views into `text`, which must outlive them. A last line without a feed differs
// from the same words with one: "a\nb" gives "a\n" and "b".
Lines lines_of(std::string_view text) {
  Lines lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// For each line of `a`, the index of its partner in `b` along a longest common subsequence.
std::vector<std::optional<size_t>> partners(const Lines& a, const Lines& b) {
  const size_t columns = b.size() + 1;
  // The extra row and column stay 0: nothing matches past either end.
  std::vector<uint32_t> longest((a.size() + 1) * columns, 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return longest[i * columns + j]; };
  // Filled from the end, so each cell holds the best length for the rest of both texts and the
  // walk below can run forwards.
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::optional<size_t>> partner(a.size());
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      partner[i] = j;
      ++i, ++j;
    } else if (at(i, j + 1) > at(i + 1, j)) {
      ++j;
    } else {
      ++i;
    }
  }
  return partner;
}

bool same_stretch(const Lines& x, size_t x0, size_t x1, const Lines& y, size_t y0, size_t y1) {
  if (x1 - x0 != y1 - y0) return false;
  for (size_t k = 0; k < x1 - x0; ++k) {
    if (x[x0 + k] != y[y0 + k]) return false;
  }
  return true;
}

void emit(std::string& out, std::string_view line) {
  // A side's last line may lack its feed; without this the next line would run on in the same
  // line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out.append(line);
}

void emit_all(std::string& out, const Lines& lines, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) emit(out, lines[k]);
}

}  // namespace

std::string merge_texts(std::string_view base, std::string_view mine, std::string_view theirs) {
  if (mine == theirs || theirs == base) return std::string(mine);
  if (mine == base) return std::string(theirs);

  Lines b = lines_of(base), m = lines_of(mine), t = lines_of(theirs);
  uint64_t longer = std::max(m.size(), t.size());
  // Dividing keeps the product from overflowing, and the test for zero must come first. With 2000
  // base lines, 2000 on the longer side still match and 2001 do not.
  if (b.size() != 0 && longer > kMostCells / b.size()) {
    std::string_view kept = mine;
    while (!kept.empty() && std::string_view(" \t\n\v\f\r").find(kept.back()) != std::string_view::npos)
      kept.remove_suffix(1);
    return std::string(kept) + "\n\n" + std::string(theirs);
  }

  auto in_mine = partners(b, m);
  auto in_theirs = partners(b, t);
  std::string out;
  size_t bi = 0, mi = 0, ti = 0;
  while (true) {
    size_t s = bi;
    while (s < b.size() && !(in_mine[s] && in_theirs[s])) ++s;
    bool common = s < b.size();
    size_t m_end = common ? *in_mine[s] : m.size();
    size_t t_end = common ? *in_theirs[s] : t.size();
    bool line_for_line = m_end - mi == s - bi && t_end - ti == s - bi;
    // Mine left the stretch alone, so theirs stands, even when it is empty: a deletion is kept.
    if (same_stretch(m, mi, m_end, b, bi, s)) {
      emit_all(out, t, ti, t_end);
    } else if (same_stretch(t, ti, t_end, b, bi, s)) {
      emit_all(out, m, mi, m_end);
    } else if (same_stretch(m, mi, m_end, t, ti, t_end)) {
      emit_all(out, m, mi, m_end);
    } else if (line_for_line) {
      // Both sides changed lines in place: each line is settled on its own, so neighbouring
      // edits on the two sides both stay.
      for (size_t k = 0; k < s - bi; ++k) {
        std::string_view base_line = b[bi + k], mine_line = m[mi + k], their_line = t[ti + k];
        if (mine_line == base_line) {
          emit(out, their_line);
        } else {
          // Base a, b with mine A, b and theirs a, B gives A, B; a line both changed differently
          // gives mine, then theirs.
          emit(out, mine_line);
          if (their_line != base_line && their_line != mine_line) emit(out, their_line);
        }
      }
    } else {
      emit_all(out, m, mi, m_end);
      emit_all(out, t, ti, t_end);
    }
    if (!common) break;
    emit(out, b[s]);
    // Partners only rise along the base, so no cursor ever passes the next shared line's partner.
    bi = s + 1, mi = m_end + 1, ti = t_end + 1;
  }
  return out;
}

}  // namespace core::pages
