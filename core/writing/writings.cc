#include "core/writing/writings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/doc/shape_keys.h"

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
    // What the stencil draws is no handwriting, whichever pen it draws with.
    if (stroke && can_be_handwriting(*stroke) && !doc::is_shape_key(node.id))
      boxes.push_back(InkBox{node.id, box_of(node, *stroke)});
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
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> piece_of_root(strokes.size(), kNone);
  for (size_t i = 0; i < strokes.size(); ++i) {
    size_t& at = piece_of_root[root(parent, i)];
    if (at == kNone) {
      at = pieces.size();
      pieces.push_back(Piece{{strokes[i].key}, strokes[i].box});
      continue;
    }
    Piece& piece = pieces[at];
    piece.keys.push_back(strokes[i].key);
    const Frame& b = strokes[i].box;
    double left = std::min(piece.box.x, b.x), bottom = std::min(piece.box.y, b.y);
    double right = std::max(piece.box.x + piece.box.w, b.x + b.w);
    double top = std::max(piece.box.y + piece.box.h, b.y + b.h);
    piece.box = Frame{left, bottom, right - left, top - bottom};
  }
  return pieces;
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool same_bits(const Frame& a, const Frame& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h);
}

struct LastGrouping {
  std::mutex lock;
  std::vector<InkBox> boxes;
  std::vector<size_t> parent;
  std::shared_ptr<const Grouping> grouping;
};

std::shared_ptr<const Grouping> grouped(std::vector<Piece> pieces, const Grouping* before) {
  auto out = std::make_shared<Grouping>();
  out->pieces = std::move(pieces);
  out->sets.reserve(out->pieces.size());
  // A piece that kept its strokes keeps its key set, and only changed pieces are sorted again.
  std::unordered_map<Uuid, size_t> before_at;
  if (before)
    for (size_t i = 0; i < before->pieces.size(); ++i) before_at.emplace(before->pieces[i].keys.front(), i);
  for (const Piece& piece : out->pieces) {
    auto at = before_at.find(piece.keys.front());
    if (at != before_at.end() && before->pieces[at->second].keys == piece.keys)
      out->sets.push_back(before->sets[at->second]);
    else
      out->sets.push_back(key_set(piece.keys));
  }
  out->by_set.resize(out->pieces.size());
  std::iota(out->by_set.begin(), out->by_set.end(), size_t{0});
  std::sort(out->by_set.begin(), out->by_set.end(),
            [&](size_t a, size_t b) { return out->sets[a] < out->sets[b]; });
  return out;
}

}  // namespace

std::optional<size_t> Grouping::find(const std::vector<Uuid>& set) const {
  auto at = std::lower_bound(by_set.begin(), by_set.end(), set,
                             [this](size_t i, const std::vector<Uuid>& s) { return sets[i] < s; });
  if (at == by_set.end() || sets[*at] != set) return std::nullopt;
  return *at;
}

std::shared_ptr<const Grouping> grouping(const doc::CoreSheet& sheet) {
  static auto* last = new LastGrouping;
  std::vector<InkBox> strokes = ink_boxes(sheet);
  std::lock_guard hold(last->lock);
  // Left without a grouping until the new one is whole, so nothing half made is taken again.
  std::shared_ptr<const Grouping> before = std::move(last->grouping);
  // Boxes are compared to the bit: a zero's sign or a NaN can show in sheet.md's numbers.
  const size_t known = last->boxes.size();
  size_t kept = 0;
  while (kept < known && kept < strokes.size() && last->boxes[kept].key == strokes[kept].key &&
         same_bits(last->boxes[kept].box, strokes[kept].box))
    ++kept;
  if (before && kept == known && strokes.size() == known) return last->grouping = before;
  // Each added box is compared with every other: worth it while they are few.
  bool grown = before && known > 0 && kept == known && (strokes.size() - known) * 16 <= known;
  if (grown)
    join_added(last->parent, strokes, known);
  else
    last->parent = joined(strokes);
  auto now = grouped(pieces_of(strokes, last->parent), before.get());
  last->boxes = std::move(strokes);
  last->grouping = now;
  return now;
}

std::vector<Piece> stroke_groups(const doc::CoreSheet& sheet) { return grouping(sheet)->pieces; }

std::vector<Writing> parse_known(std::string_view text) {
  auto kept = Kept::from_json(text);
  if (!kept) return {};
  return std::move(kept->writings);
}

std::shared_ptr<const Known> read_known(std::string_view text) {
  struct Last {
    std::mutex lock;
    std::string text;
    std::shared_ptr<const Known> known;
  };
  static auto* last = new Last;
  {
    std::lock_guard hold(last->lock);
    if (last->known && last->text == text) return last->known;
  }
  auto known = std::make_shared<Known>();
  known->writings = parse_known(text);
  known->sets.reserve(known->writings.size());
  for (const Writing& w : known->writings) known->sets.push_back(key_set(w.strokes));
  std::lock_guard hold(last->lock);
  last->text = text;
  last->known = known;
  return known;
}

std::shared_ptr<const std::vector<Writing>> known_readings(std::string_view text) {
  auto known = read_known(text);
  return {known, &known->writings};
}

std::string to_json(const std::vector<Writing>& writings) { return Kept{writings}.to_json(); }

std::vector<Uuid> key_set(const std::vector<Uuid>& keys) {
  std::vector<Uuid> set = keys;
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

std::vector<Piece> pieces_to_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known) {
  auto pieces = grouping(sheet);
  std::vector<bool> covered(pieces->pieces.size());
  for (const Writing& w : known)
    if (auto at = pieces->find(key_set(w.strokes))) covered[*at] = true;
  std::vector<Piece> wanted;
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) wanted.push_back(pieces->pieces[i]);
  return wanted;
}

std::vector<Writing> merge_read(const doc::CoreSheet& sheet, const std::vector<Writing>& known,
                                const std::vector<Writing>& read) {
  Known sets{known, {}};
  for (const Writing& w : known) sets.sets.push_back(key_set(w.strokes));
  return merge_read(*grouping(sheet), sets, read);
}

std::vector<Writing> merge_read(const Grouping& pieces, const Known& known,
                                const std::vector<Writing>& read) {
  std::vector<bool> taken(pieces.pieces.size());
  std::vector<Writing> kept;
  auto keep = [&](const Writing& w, const std::vector<Uuid>& set) {
    auto at = pieces.find(set);
    if (!at || taken[*at]) return;
    taken[*at] = true;
    kept.push_back(w);
  };
  for (const Writing& w : read) keep(w, key_set(w.strokes));
  for (size_t i = 0; i < known.writings.size(); ++i) keep(known.writings[i], known.sets[i]);
  return kept;
}

}  // namespace core::writing
