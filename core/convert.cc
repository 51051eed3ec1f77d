/*
 * Merges the file's separate lists of strokes and pictures into one depth-ordered node list, and
 * splits them again for writing. Reading sorts both lists by depth, makes points relative to an
 * origin they can be restored from exactly, and gives name-based ids to things that have none or
 * repeat one. Writing records the list index as z, so a second read gives the same order. Sheets
 * and clips share these steps but differ in the namespace for made ids. After an edit,
 * changed_for_file finds the places that differ and follow_for_file converts those strokes alone.
 */
#include "core/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_set>

#include "core/doc/dates.h"
#include "core/records/bitwise.h"

namespace core::convert {

namespace {

using doc::CoreNode;

Spot minus(const Spot& p, const Spot& origin) { return Spot{p.x - origin.x, p.y - origin.y}; }
Spot plus(const Spot& p, const Spot& origin) { return Spot{p.x + origin.x, p.y + origin.y}; }

// Whether `p` made relative to `origin` comes back bit for bit when the origin is added again.
bool returns(const Spot& p, const Spot& origin) {
  // With an origin x of 1e16, a point x of 1 becomes -1e16 by rounding and comes back as 0, so it
  // fails. A coordinate of -0.0 comes back as 0.0 and fails too, which a plain == would miss.
  Spot back = plus(minus(p, origin), origin);
  return bitwise::same(back.x, p.x) && bitwise::same(back.y, p.y);
}

// Negative zero added to any double gives that double unchanged, so points kept as they are
// under this origin always come back exactly.
constexpr Spot kExactOrigin{-0.0, -0.0};

// The stroke's origin: its first point, unless some point (or tie end) would not come back
// exactly from being made relative to it (rounding, or an overflow such as 1e308 - (-1e308)), in
// which case the points stay as they are under the exact origin. An opened and saved sheet must
// write the numbers it read.
Spot origin_of(const StrokeV1& stroke) {
  if (stroke.points.empty()) return Spot{};
  const Spot first = stroke.points.front();
  bool exact = std::all_of(stroke.points.begin(), stroke.points.end(),
                           [&](const Spot& p) { return returns(p, first); });
  // The tie's ends are stored relative to the same origin as the points, so one end that would not
  // come back puts the whole stroke under the exact origin.
  if (exact && stroke.tie) exact = returns(stroke.tie->a, first) && returns(stroke.tie->b, first);
  return exact ? first : kExactOrigin;
}

// `p` relative to `origin`; under the exact origin the point itself, which keeps a negative zero.
Spot relative(const Spot& p, const Spot& origin) {
  // Subtracting would not do here: -0.0 - (-0.0) is 0.0, which loses the sign.
  return bitwise::same(origin.x, -0.0) && bitwise::same(origin.y, -0.0) ? p : minus(p, origin);
}

// The image's z is not carried over: the node's place in the list stands for it, so nodes must be
// added in depth order.
CoreNode node_from_image(const ImageV1& image) {
  doc::Picture picture;
  picture.w = image.frame.w;
  picture.h = image.frame.h;
  picture.file = image.file;
  picture.link = image.link;
  picture.title = image.title;
  picture.words = image.words;
  picture.card = image.card;
  return CoreNode{image.id, image.frame.x, image.frame.y, image.group, std::move(picture)};
}

// Which kind a stroke is: a note, else an area, else a sticker, else words, else ink. Fields
// that belong to no chosen kind (the text of a sticker, say) are not kept.
decltype(doc::Stroke::kind) kind_from_file(const StrokeV1& stroke, const Spot& origin) {
  // A note or an area may carry text too, so both are tested before text alone; otherwise a note
  // with text would turn into words.
  if (stroke.note) {
    return doc::Note{stroke.text,         stroke.note->paper,  stroke.note->size.w,
                     stroke.note->size.h, stroke.note->titled, stroke.font_size};
  }
  if (stroke.area) return doc::Area{stroke.text, stroke.area->size.w, stroke.area->size.h, stroke.font_size};
  if (stroke.sticker) return doc::Sticker{*stroke.sticker};
  if (stroke.text) return doc::Words{*stroke.text, stroke.font_size, stroke.wrap};
  doc::Ink ink{stroke.fill, stroke.tie};
  if (ink.tie) {
    ink.tie->a = relative(ink.tie->a, origin);
    ink.tie->b = relative(ink.tie->b, origin);
  }
  return ink;
}

// `index` is the place in the file's own stroke list, not the depth, so a new z does not change
// the name a stroke without a key gets. ids_from_file builds the same name and must stay in step.
CoreNode node_from_stroke(const StrokeV1& stroke, size_t index, const Uuid& key_space) {
  const Spot origin = origin_of(stroke);
  doc::Stroke body;
  body.tool = stroke.tool;
  body.colour = stroke.color;
  body.points =
      doc::Points::made(stroke.points.size(), [&](size_t i) { return relative(stroke.points[i], origin); });
  body.pressures = stroke.pressures;
  body.size = stroke.size;
  body.angle = stroke.angle;
  body.kind = kind_from_file(stroke, origin);
  Uuid id = stroke.key ? *stroke.key : Uuid::from_name(key_space, "stroke " + std::to_string(index));
  return CoreNode{id, origin.x, origin.y, stroke.group, std::move(body)};
}

StrokeV1 stroke_for_file(const CoreNode& node, const doc::Stroke& body, double z, bool points) {
  Spot origin{node.x, node.y};
  StrokeV1 stroke;
  stroke.tool = body.tool;
  stroke.color = body.colour;
  // A node at (10, 5) with a relative point (2, -1) writes (12, 4). Without `points` the list
  // stays empty, while a tie's ends below are still written as sheet positions.
  if (points) {
    stroke.points.reserve(body.points.size());
    for (const Spot& p : body.points) stroke.points.push_back(plus(p, origin));
  }
  stroke.size = body.size;
  stroke.angle = body.angle;
  stroke.group = node.group;
  stroke.z = z;
  stroke.key = node.id;
  stroke.pressures = body.pressures;
  // The branch taken fills the fields by which kind_from_file finds the same kind again, so a new
  // kind needs a branch in both.
  if (const auto* ink = std::get_if<doc::Ink>(&body.kind)) {
    stroke.fill = ink->fill;
    stroke.tie = ink->tie;
    if (stroke.tie) {
      stroke.tie->a = plus(stroke.tie->a, origin);
      stroke.tie->b = plus(stroke.tie->b, origin);
    }
  } else if (const auto* sticker = body.as<doc::Sticker>()) {
    stroke.sticker = sticker->sticker;
  } else if (const auto* words = body.as<doc::Words>()) {
    stroke.text = words->text;
    stroke.font_size = words->font_size;
    stroke.wrap = words->wrap;
  } else if (const auto* note = body.as<doc::Note>()) {
    stroke.text = note->text;
    stroke.font_size = note->font_size;
    stroke.note = StickyNoteV1{note->paper, Extent{note->w, note->h}, note->titled};
  } else if (const auto* area = body.as<doc::Area>()) {
    stroke.text = area->text;
    stroke.font_size = area->font_size;
    stroke.area = AreaV1{Extent{area->w, area->h}};
  }
  return stroke;
}

ImageV1 image_for_file(const CoreNode& node, const doc::Picture& picture, double z) {
  ImageV1 image;
  image.id = node.id;
  image.frame = Frame{node.x, node.y, picture.w, picture.h};
  image.group = node.group;
  image.file = picture.file;
  image.link = picture.link;
  image.title = picture.title;
  image.card = picture.card;
  image.z = z;
  image.words = picture.words;
  return image;
}

// The name-based id of `name`, or of `name` with a number after it while that id is taken.
Uuid fresh_id(const Uuid& key_space, const std::string& name, const std::unordered_set<Uuid>& taken) {
  Uuid id = Uuid::from_name(key_space, name);
  // For "stroke 3" the tries run "stroke 3", "stroke 3 2", "stroke 3 3". The id found is not added
  // to `taken`; the caller must do that before asking for another.
  for (int again = 2; taken.contains(id); ++again)
    id = Uuid::from_name(key_space, name + " " + std::to_string(again));
  return id;
}

// Equal bit for bit, so that what is written from the two is the same (0 and -0 differ).
using bitwise::same;
using bitwise::same_bytes;
bool same(const Boxed<double>& a, const Boxed<double>& b) { return a ? b && same(*a, *b) : !b; }
bool same(const doc::Ink& a, const doc::Ink& b) { return a.fill == b.fill && same(a.tie, b.tie); }
bool same(const doc::Sticker& a, const doc::Sticker& b) { return a.sticker == b.sticker; }
bool same(const doc::Words& a, const doc::Words& b) {
  return a.text == b.text && same(a.font_size, b.font_size) && same(a.wrap, b.wrap);
}
bool same(const doc::Note& a, const doc::Note& b) {
  return a.text == b.text && same(a.paper, b.paper) && same(a.w, b.w) && same(a.h, b.h) &&
         a.titled == b.titled && same(a.font_size, b.font_size);
}
bool same(const doc::Area& a, const doc::Area& b) {
  return a.text == b.text && same(a.w, b.w) && same(a.h, b.h) && same(a.font_size, b.font_size);
}

// Whether two strokes of things at the same place are written the same. A member added to a
// stroke or its kinds must be compared here too.
bool same_stroke(const CoreNode& a, const doc::Stroke& x, const CoreNode& b, const doc::Stroke& y) {
  const bool pressures = x.pressures ? y.pressures && same_bytes(*x.pressures, *y.pressures) : !y.pressures;
  // The position is compared as well as the relative points, since a moved stroke can keep its
  // points and still write other numbers. The kinds' indexes must be compared before visit_kind,
  // which dereferences y's kind as the type x holds.
  return a.id == b.id && same(a.x, b.x) && same(a.y, b.y) && a.group == b.group && x.tool == y.tool &&
         same(x.colour, y.colour) && same_bytes(x.points, y.points) && pressures && same(x.size, y.size) &&
         same(x.angle, y.angle) && x.kind.index() == y.kind.index() &&
         x.visit_kind([&](const auto& kind) { return same(kind, *y.as<std::decay_t<decltype(kind)>>()); });
}

}  // namespace

std::optional<std::vector<size_t>> changed_for_file(const doc::CoreSheet& was, const doc::CoreSheet& now) {
  const std::vector<CoreNode>& a = was.nodes;
  const std::vector<CoreNode>& b = now.nodes;
  // With fewer things, some would have to leave the file form, and follow_for_file replaces and
  // appends strokes but does not remove them.
  if (a.size() > b.size()) return std::nullopt;
  // The body's kind must match as well: the loop below dereferences a[i].stroke() wherever b[i] is
  // a stroke.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].body.index() != b[i].body.index()) return std::nullopt;
  std::vector<size_t> places;
  for (size_t i = 0; i < b.size(); ++i) {
    const doc::Stroke* stroke = b[i].stroke();
    // From stroke, picture, stroke to the same with the last stroke altered and one more on top,
    // the places are 1, 2 and 3: the picture, the altered stroke and the new one. The size test
    // comes first, as a[i] does not exist past the end of `a`.
    if (i >= a.size() || !stroke || !same_stroke(a[i], *a[i].stroke(), b[i], *stroke)) places.push_back(i);
  }
  return places;
}

void follow_for_file(SheetV1& file, const doc::CoreSheet& now, const std::vector<size_t>& places,
                     std::vector<bool>& unchanged) {
  // These are set whether or not they changed, as `places` speaks of nodes alone. A field added to
  // sheet_for_file must be added here too, or the two results differ.
  file.id = now.id;
  file.name = now.name;
  file.created = doc::format_date(now.created);
  file.modified = doc::format_date(now.modified);
  file.canvas_size = Extent{now.canvas_w, now.canvas_h};
  file.group_parents = group_parents_for_file(now.group_parents);
  file.pins = now.pins;
  file.threads = now.threads;
  // Strokes keep their places in their list; pictures are few and are made again.
  unchanged.assign(file.strokes.size(), true);
  file.images.clear();
  const std::vector<CoreNode>& nodes = now.nodes;
  // `i` counts all nodes, `s` the strokes alone. With stroke, picture, stroke, a change at place 2
  // lands in file.strokes[1] with z 2.
  size_t s = 0;
  // One iterator walks `places` beside the nodes, so they must ascend without repeats, as
  // changed_for_file gives them; a place out of order would hold up those after it.
  auto next = places.begin();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const bool changed = next != places.end() && *next == i;
    if (changed) ++next;
    const doc::Stroke* body = nodes[i].stroke();
    if (!body) {
      file.images.push_back(image_for_file(nodes[i], *nodes[i].picture(), static_cast<double>(i)));
      continue;
    }
    if (changed) {
      StrokeV1 made = stroke_for_file(nodes[i], *body, static_cast<double>(i), true);
      if (s < file.strokes.size()) {
        file.strokes[s] = std::move(made);
        unchanged[s] = false;
      } else {
        file.strokes.push_back(std::move(made));
        unchanged.push_back(false);
      }
    }
    // An unchanged stroke is stepped over as well; its old z still holds, because its place among
    // the nodes is the same.
    ++s;
  }
}

int64_t depth_key(const std::optional<double>& z) {
  // A missing z and a written infinity get the same key, and in_depth_order then parts them by
  // kind and index.
  const double at = z.value_or(INFINITY);
  int64_t bits;
  std::memcpy(&bits, &at, sizeof bits);
  // Read as integers, negative doubles run backwards: the bits of -2.0 lie above those of -1.0.
  // Flipping all bits but the sign turns that round. -0.0 becomes -1, just below the 0 of 0.0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

namespace {

// `z` holds a depth_key rather than the depth, and `index` is the place in the list that `kind`
// names.
struct DepthEntry {
  int64_t z;
  int kind;  // 0 picture, 1 stroke
  size_t index;
};

// A file's pictures and strokes in the document's depth order: by z (none last), pictures before
// strokes at one z, then in file order.
template <class Images, class Strokes>
std::vector<DepthEntry> in_depth_order(const Images& images, const Strokes& strokes) {
  // With one picture without a z and strokes at z 2, none and 1, the order is stroke 2, stroke 0,
  // picture 0, stroke 1.
  std::vector<DepthEntry> entries;
  entries.reserve(images.size() + strokes.size());
  for (size_t i = 0; i < images.size(); ++i) entries.push_back({depth_key(images[i].z), 0, i});
  for (size_t i = 0; i < strokes.size(); ++i) entries.push_back({depth_key(strokes[i].z), 1, i});
  std::sort(entries.begin(), entries.end(), [](const DepthEntry& a, const DepthEntry& b) {
    // No two entries share both kind and index, so the order is fixed even though std::sort is not
    // stable.
    return std::tie(a.z, a.kind, a.index) < std::tie(b.z, b.kind, b.index);
  });
  return entries;
}

}  // namespace

std::vector<CoreNode> items_from_file(const Uuid& key_space, const std::vector<StrokeV1>& strokes,
                                      const std::vector<ImageV1>& images, bool* renamed) {
  const std::vector<DepthEntry> entries = in_depth_order(images, strokes);
  std::vector<CoreNode> nodes;
  nodes.reserve(entries.size());
  std::unordered_set<Uuid> taken;
  taken.reserve(entries.size());
  if (renamed) *renamed = false;
  for (const DepthEntry& e : entries) {
    nodes.push_back(e.kind == 0 ? node_from_image(images[e.index])
                                : node_from_stroke(strokes[e.index], e.index, key_space));
    // The document keeps one thing per id: a later thing with a taken id gets one of its own.
    if (taken.insert(nodes.back().id).second) continue;
    // The number is the place in the thing's own list. For a stroke without a key this is the name
    // that just proved taken, so fresh_id goes on to the numbered forms.
    nodes.back().id =
        fresh_id(key_space, (e.kind == 0 ? "image " : "stroke ") + std::to_string(e.index), taken);
    taken.insert(nodes.back().id);
    if (renamed) *renamed = true;
  }
  return nodes;
}

std::vector<Uuid> ids_from_file(const Uuid& key_space, const std::vector<FileThing>& strokes,
                                const std::vector<FileThing>& images) {
  // The order, the names and the handling of repeated ids must match items_from_file, or the same
  // stroke would get two different ids.
  const std::vector<DepthEntry> entries = in_depth_order(images, strokes);
  std::vector<Uuid> ids(strokes.size() + images.size());
  std::unordered_set<Uuid> taken;
  taken.reserve(entries.size());
  for (const DepthEntry& e : entries) {
    const FileThing& thing = e.kind == 0 ? images[e.index] : strokes[e.index];
    const std::string name = (e.kind == 0 ? "image " : "stroke ") + std::to_string(e.index);
    Uuid id = thing.id ? *thing.id : Uuid::from_name(key_space, name);
    if (!taken.insert(id).second) {
      id = fresh_id(key_space, name, taken);
      taken.insert(id);
    }
    // Ids go back to list places, not depth order: with 3 strokes and 2 images, image 1 lands in
    // slot 4.
    ids[e.kind == 0 ? strokes.size() + e.index : e.index] = id;
  }
  return ids;
}

void settle_ids(const Uuid& key_space, const std::vector<CoreNode>& nodes, std::vector<doc::CorePin>& pins,
                std::vector<doc::CoreThread>& threads) {
  if (pins.empty() && threads.empty()) return;
  std::unordered_set<Uuid> taken;
  taken.reserve(nodes.size() + pins.size() + threads.size());
  // Node ids go in first and are not changed here, so in a clash the pin or thread gives way. Pins
  // are settled before threads, so a thread gives way to a pin.
  for (const CoreNode& node : nodes) taken.insert(node.id);
  auto settle = [&](auto& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (taken.insert(list[i].id).second) continue;
      list[i].id = fresh_id(key_space, name + std::to_string(i), taken);
      taken.insert(list[i].id);
    }
  };
  settle(pins, "pin ");
  settle(threads, "thread ");
}

std::pair<std::vector<StrokeV1>, std::vector<ImageV1>> items_for_file(const std::vector<CoreNode>& nodes,
                                                                      bool points) {
  std::pair<std::vector<StrokeV1>, std::vector<ImageV1>> out;
  const auto strokes = static_cast<size_t>(std::count_if(
      nodes.begin(), nodes.end(), [](const CoreNode& node) { return node.stroke() != nullptr; }));
  out.first.reserve(strokes);
  out.second.reserve(nodes.size() - strokes);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Both lists share one run of z: stroke, picture, stroke writes the strokes at 0 and 2 and the
    // picture at 1, from which in_depth_order rebuilds the list.
    const double z = static_cast<double>(i);
    if (const auto* body = nodes[i].stroke()) {
      out.first.push_back(stroke_for_file(nodes[i], *body, z, points));
    } else {
      out.second.push_back(image_for_file(nodes[i], *nodes[i].picture(), z));
    }
  }
  return out;
}

std::map<Uuid, Uuid> group_parents_from_file(const std::vector<Uuid>& flat) {
  std::map<Uuid, Uuid> parents;
  // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty list.
  for (size_t i = 0; i + 1 < flat.size(); i += 2) parents[flat[i]] = flat[i + 1];
  return parents;
}

std::vector<Uuid> group_parents_for_file(const std::map<Uuid, Uuid>& parents) {
  std::vector<Uuid> flat;
  flat.reserve(parents.size() * 2);
  for (const auto& [child, parent] : parents) {
    flat.push_back(child);
    flat.push_back(parent);
  }
  return flat;
}

vova::Result<doc::CoreSheet, DocError> sheet_from_file(const SheetV1& file) {
  VOVA_TRY(created, doc::parse_date(file.created));
  VOVA_TRY(modified, doc::parse_date(file.modified));
  doc::CoreSheet sheet;
  sheet.id = file.id;
  sheet.name = file.name;
  sheet.created = created;
  sheet.modified = modified;
  sheet.canvas_w = file.canvas_size.w;
  sheet.canvas_h = file.canvas_size.h;
  // With the sheet's own id as namespace, a stroke without a key gets the same id each time the
  // same file is read.
  sheet.nodes = items_from_file(file.id, file.strokes, file.images);
  sheet.group_parents = group_parents_from_file(file.group_parents);
  sheet.pins = file.pins;
  sheet.threads = file.threads;
  settle_ids(file.id, sheet.nodes, sheet.pins, sheet.threads);
  return sheet;
}

SheetV1 sheet_for_file(const doc::CoreSheet& sheet, bool points) {
  SheetV1 file;
  file.id = sheet.id;
  file.name = sheet.name;
  // A date read with an offset or a fraction is not written back as it stood: 12:00:00.5+02:00
  // becomes 10:00:00Z.
  file.created = doc::format_date(sheet.created);
  file.modified = doc::format_date(sheet.modified);
  file.canvas_size = Extent{sheet.canvas_w, sheet.canvas_h};
  std::tie(file.strokes, file.images) = items_for_file(sheet.nodes, points);
  file.group_parents = group_parents_for_file(sheet.group_parents);
  file.pins = sheet.pins;
  file.threads = sheet.threads;
  return file;
}

SheetParts sheet(const ClipV1& clip) {
  SheetParts parts;
  // Names such as "stroke 0" recur from clip to clip, so a fixed namespace would give strokes
  // without keys the same ids in two pastes. Things that bring an id keep it unless it repeats
  // within the clip.
  const Uuid key_space = Uuid::random();
  parts.nodes = items_from_file(key_space, clip.strokes, clip.images);
  // An absent list and an empty one give the same parts, so the difference is gone when
  // sheet_parts writes the clip again.
  if (clip.group_parents) parts.group_parents = group_parents_from_file(*clip.group_parents);
  if (clip.pins) parts.pins = *clip.pins;
  if (clip.threads) parts.threads = *clip.threads;
  settle_ids(key_space, parts.nodes, parts.pins, parts.threads);
  return parts;
}

ClipV1 sheet_parts(const SheetParts& parts) {
  ClipV1 clip;
  std::tie(clip.strokes, clip.images) = items_for_file(parts.nodes);
  clip.group_parents = group_parents_for_file(parts.group_parents);
  clip.pins = parts.pins;
  clip.threads = parts.threads;
  return clip;
}

}  // namespace core::convert
