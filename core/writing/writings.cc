#include "core/writing/writings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

namespace core::writing {

namespace {

bool can_be_handwriting(const doc::Stroke& stroke) {
  const auto* ink = std::get_if<doc::Ink>(&stroke.kind);
  if (!ink || ink->fill || ink->tie) return false;
  if (stroke.tool != "gelPen" && stroke.tool != "pencil") return false;
  return !stroke.points.empty();
}

Frame box_of(const doc::CoreNode& node, const doc::Stroke& stroke) {
  double inf = std::numeric_limits<double>::infinity();
  double left = inf, bottom = inf, right = -inf, top = -inf;
  // std::min and std::max keep the first value when the second is not a number: coordinates that
  // are not numbers are passed over without a branch a point, which thousands of lines feel.
  for (const Spot& p : stroke.points) {
    double x = node.x + p.x, y = node.y + p.y;
    left = std::min(left, x), right = std::max(right, x);
    bottom = std::min(bottom, y), top = std::max(top, y);
  }
  double nan = std::numeric_limits<double>::quiet_NaN();
  if (left > right) left = right = nan;
  if (bottom > top) bottom = top = nan;
  double margin = 1.5 * stroke.size.value_or(1.0);
  return Frame{left - margin, bottom - margin, (right - left) + 2 * margin, (top - bottom) + 2 * margin};
}

bool near(const Frame& a, const Frame& b) {
  double smaller = std::isnan(b.h) ? a.h : std::min(a.h, b.h);
  double t = 0.6 * smaller;
  if (std::isnan(t)) return false;
  t = std::clamp(t, 6.0, 40.0);
  double across = std::max(b.x - (a.x + a.w), a.x - (b.x + b.w));
  double up = std::max(b.y - (a.y + a.h), a.y - (b.y + b.h));
  return across <= t && up <= t;
}

size_t root(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

bool usable(const Frame& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.w) && std::isfinite(f.h);
}

}  // namespace

std::vector<InkBox> ink_boxes(const doc::CoreSheet& sheet) {
  std::vector<InkBox> boxes;
  boxes.reserve(sheet.nodes.size());
  for (const doc::CoreNode& node : sheet.nodes) {
    const doc::Stroke* stroke = node.stroke();
    if (stroke && can_be_handwriting(*stroke)) boxes.push_back(InkBox{node.id, box_of(node, *stroke)});
  }
  return boxes;
}

namespace {

// Joining is transitive, so the pieces do not depend on the order pairs are joined in.
void join(std::vector<size_t>& parent, size_t i, size_t j) {
  size_t ri = root(parent, i), rj = root(parent, j);
  if (ri != rj) parent[ri] = rj;
}

// Each box's link towards its piece's root, every pair of near boxes joined.
std::vector<size_t> joined(const std::vector<InkBox>& strokes) {
  std::vector<size_t> parent(strokes.size());
  std::iota(parent.begin(), parent.end(), size_t{0});

  // No two finite boxes join across more than 40 points, so a sweep from left to right only
  // compares boxes whose left edges are that close to the right edge of the one before. The boxes
  // lie side by side in the sweep's order: on a sheet scribbled full, each is compared with
  // hundreds. Boxes that are not finite are few, and compared with every other box as the rule
  // reads: a box of infinite width can still lie near another.
  struct Swept {
    double left, right;
    Frame box;
    size_t index;
  };
  std::vector<Swept> swept;
  std::vector<size_t> odd;
  swept.reserve(strokes.size());
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Frame& b = strokes[i].box;
    if (usable(b)) {
      swept.push_back(Swept{b.x, b.x + b.w, b, i});
    } else {
      odd.push_back(i);
    }
  }
  std::sort(swept.begin(), swept.end(), [](const Swept& a, const Swept& b) {
    return a.left < b.left || (a.left == b.left && a.index < b.index);
  });
  for (size_t n = 0; n < swept.size(); ++n) {
    const Swept& a = swept[n];
    for (size_t m = n + 1; m < swept.size(); ++m) {
      const Swept& b = swept[m];
      if (b.left - a.right > 40) break;
      if (near(a.box, b.box)) join(parent, a.index, b.index);
    }
  }
  for (size_t n = 0; n < odd.size(); ++n) {
    size_t i = odd[n];
    for (size_t j = 0; j < strokes.size(); ++j) {
      // Two odd boxes meet once, when the later of them comes round.
      if (j == i || (!usable(strokes[j].box) && j > i)) continue;
      size_t first = std::min(i, j), second = std::max(i, j);
      if (near(strokes[first].box, strokes[second].box)) join(parent, first, second);
    }
  }
  return parent;
}

// `parent` of the boxes before `from`, grown by the boxes from there on. Between finite boxes
// `near` reads the same either way round, and a pair with a box that is not finite is asked
// earlier box first, as the whole grouping asks it: so the earlier box always comes first here.
void join_added(std::vector<size_t>& parent, const std::vector<InkBox>& strokes, size_t from) {
  for (size_t j = from; j < strokes.size(); ++j) {
    parent.push_back(j);
    for (size_t i = 0; i < j; ++i)
      if (near(strokes[i].box, strokes[j].box)) join(parent, i, j);
  }
}

std::vector<Piece> pieces_of(const std::vector<InkBox>& strokes, std::vector<size_t>& parent) {
  std::vector<Piece> pieces;
  std::unordered_map<size_t, size_t> piece_of_root;
  for (size_t i = 0; i < strokes.size(); ++i) {
    size_t r = root(parent, i);
    auto [at, fresh] = piece_of_root.emplace(r, pieces.size());
    if (fresh) {
      pieces.push_back(Piece{{strokes[i].key}, strokes[i].box});
      continue;
    }
    Piece& piece = pieces[at->second];
    piece.keys.push_back(strokes[i].key);
    const Frame& b = strokes[i].box;
    double left = std::min(piece.box.x, b.x), bottom = std::min(piece.box.y, b.y);
    double right = std::max(piece.box.x + piece.box.w, b.x + b.w);
    double top = std::max(piece.box.y + piece.box.h, b.y + b.h);
    piece.box = Frame{left, bottom, right - left, top - bottom};
  }
  return pieces;
}

}  // namespace

std::vector<Piece> stroke_groups(const doc::CoreSheet& sheet) {
  // A save writes sheet.md, and the reading of its handwriting groups the same sheet when it starts
  // and again for the sheet.md it writes when it ends: the last grouping is kept for the next ask.
  // A sheet drawn on since has the same boxes with new ones after them: only those are joined.
  struct Last {
    std::mutex lock;
    std::vector<InkBox> boxes;
    std::vector<size_t> parent;
    std::vector<Piece> pieces;
  };
  static auto* last = new Last;
  std::vector<InkBox> strokes = ink_boxes(sheet);
  std::vector<size_t> parent;
  {
    std::lock_guard hold(last->lock);
    const size_t known = last->boxes.size();
    if (!strokes.empty() && strokes == last->boxes) return last->pieces;
    // Each added box is compared with every other: worth it while they are few.
    if (known > 0 && strokes.size() > known && (strokes.size() - known) * 16 <= known &&
        std::equal(last->boxes.begin(), last->boxes.end(), strokes.begin()))
      parent = last->parent;
  }
  if (parent.empty())
    parent = joined(strokes);
  else
    join_added(parent, strokes, parent.size());
  std::vector<Piece> pieces = pieces_of(strokes, parent);
  std::lock_guard hold(last->lock);
  last->boxes = std::move(strokes);
  last->parent = std::move(parent);
  last->pieces = pieces;
  return pieces;
}

std::vector<Writing> parse_known(std::string_view text) {
  auto kept = Kept::from_json(text);
  if (!kept) return {};
  return std::move(kept->writings);
}

std::shared_ptr<const std::vector<Writing>> known_readings(std::string_view text) {
  struct Last {
    std::mutex lock;
    std::string text;
    std::shared_ptr<const std::vector<Writing>> readings;
  };
  static auto* last = new Last;
  {
    std::lock_guard hold(last->lock);
    if (last->readings && last->text == text) return last->readings;
  }
  auto readings = std::make_shared<const std::vector<Writing>>(parse_known(text));
  std::lock_guard hold(last->lock);
  last->text = text;
  last->readings = readings;
  return readings;
}

std::string to_json(const std::vector<Writing>& writings) { return Kept{writings}.to_json(); }

std::vector<Uuid> key_set(const std::vector<Uuid>& keys) {
  std::vector<Uuid> set = keys;
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

std::vector<Piece> pieces_to_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known) {
  std::set<std::vector<Uuid>> covered;
  for (const Writing& w : known) covered.insert(key_set(w.strokes));
  std::vector<Piece> wanted;
  for (Piece& piece : stroke_groups(sheet)) {
    if (!covered.contains(key_set(piece.keys))) wanted.push_back(std::move(piece));
  }
  return wanted;
}

std::vector<Writing> merge_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known,
                                const std::vector<Writing>& read) {
  std::set<std::vector<Uuid>> pieces;
  for (const Piece& piece : stroke_groups(sheet)) pieces.insert(key_set(piece.keys));
  return merge_read(pieces, known, read);
}

std::vector<Writing> merge_read(const std::set<std::vector<Uuid>>& pieces, const std::vector<Writing>& known,
                                const std::vector<Writing>& read) {
  std::set<std::vector<Uuid>> taken;
  std::vector<Writing> kept;
  for (const auto* list : {&read, &known}) {
    for (const Writing& w : *list) {
      std::vector<Uuid> keys = key_set(w.strokes);
      if (pieces.contains(keys) && taken.insert(keys).second) kept.push_back(w);
    }
  }
  return kept;
}

}  // namespace core::writing
