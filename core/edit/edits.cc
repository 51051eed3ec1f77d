/*
 * Carries out one structural edit directly on the sheet it is given. `apply` picks the handler for
 * the edit's case, which turns text ids and colours into typed ones and calls the matching
 * function, and that function looks its targets up in the sheet's nodes, pins or threads. Threads
 * name pins and pins name things, all by id, so moving or removing one has to respect what refers
 * to it. The answers matter as much as the changes: `edit_document` runs this on a copy and writes
 * that copy only when the edit is reported as changed.
 */
#include "core/edit/edits.h"

#include <algorithm>

#include "core/edit/copy.h"
#include "core/edit/layers.h"
#include "core/store/workspace.h"

namespace core::edit {

namespace {

Rgba rgba(const Colour& c) { return Rgba{c.r, c.g, c.b, c.a}; }

// Ids in drawing order, the bottom node first.
std::vector<Uuid> order_of(const doc::CoreSheet& sheet) {
  std::vector<Uuid> ids;
  for (const doc::CoreNode& node : sheet.nodes) ids.push_back(node.id);
  return ids;
}

template <class T>
std::map<Uuid, T> read_keyed(const std::map<std::string, T>& entries) {
  std::map<Uuid, T> keyed;
  for (const auto& [text, value] : entries) {
    // An entry whose key does not parse is dropped without failing the edit. Should two keys parse
    // to the same id, the later one in text order wins.
    if (auto id = Uuid::parse(text)) keyed[*id] = value;
  }
  return keyed;
}

std::map<Uuid, Rgba> read_colours(const std::map<std::string, Colour>& entries) {
  std::map<Uuid, Rgba> colours;
  for (const auto& [id, colour] : read_keyed(entries)) colours[id] = rgba(colour);
  return colours;
}

// The pointer leads into the sheet's own list, so use it before pins are added or removed.
doc::CorePin* find_pin(doc::CoreSheet& sheet, const Uuid& id) {
  auto at = std::ranges::find(sheet.pins, id, &doc::CorePin::id);
  return at == sheet.pins.end() ? nullptr : &*at;
}

doc::CoreThread* find_thread(doc::CoreSheet& sheet, const Uuid& id) {
  auto at = std::ranges::find(sheet.threads, id, &doc::CoreThread::id);
  return at == sheet.threads.end() ? nullptr : &*at;
}

bool has_node(const doc::CoreSheet& sheet, const Uuid& id) {
  return std::ranges::find(sheet.nodes, id, &doc::CoreNode::id) != sheet.nodes.end();
}

// Direction is ignored, since `point_thread` may swap a thread's ends: a thread from P to Q also
// joins Q to P.
doc::CoreThread* joining(doc::CoreSheet& sheet, const Uuid& a, const Uuid& b) {
  auto at = std::ranges::find_if(sheet.threads, [&](const doc::CoreThread& t) {
    return (t.from == a && t.to == b) || (t.from == b && t.to == a);
  });
  return at == sheet.threads.end() ? nullptr : &*at;
}

// A blank label becomes none, so a thread is not left with an empty text as its label.
std::optional<std::string> label_of(const std::string& text) {
  std::string trimmed = workspace::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Sets every chosen stroke's field that `field` picks out (none passes the stroke over).
template <class Pick, class Value>
bool set_each(doc::CoreSheet& sheet, const std::map<Uuid, Value>& values, Pick field) {
  bool changed = false;
  for (doc::CoreNode& node : sheet.nodes) {
    auto value = values.find(node.id);
    auto* stroke = std::get_if<doc::Stroke>(&node.body);
    if (value == values.end() || !stroke) continue;
    auto* slot = field(*stroke);
    // A slot that already holds the value is passed over, so giving a red stroke the same red
    // reports no change and nothing is written.
    if (!slot || *slot == value->second) continue;
    *slot = value->second;
    changed = true;
  }
  return changed;
}

Applied changed_if(bool changed) { return Applied{changed, std::nullopt, {}}; }

Applied added_if(const std::optional<Uuid>& id) {
  if (!id) return {};
  return Applied{true, std::nullopt, {*id}};
}

Applied grouped_if(const std::optional<Uuid>& group) {
  if (!group) return {};
  return Applied{true, group, {}};
}

// One overload for each case of the edit. `clip` may be null and is used by a paste alone.
// `changed_nodes` relies on what the cases do to nodes: pin and thread cases leave them alone, a
// paste only appends, and fills and colours stay within the named ids. A case that starts touching
// other nodes needs its entry in `Named` changed too.
struct Apply {
  doc::CoreSheet& sheet;
  const convert::CoreClip* clip;

  Applied operator()(const cases::Reorder& e) { return changed_if(reorder(sheet, read_ids(e.ids), e.how)); }
  Applied operator()(const cases::Group& e) {
    return grouped_if(group(sheet, read_ids(e.ids), read_id(e.within)));
  }
  Applied operator()(const cases::Ungroup& e) {
    return changed_if(ungroup(sheet, read_ids(e.ids), read_id(e.within)));
  }
  Applied operator()(const cases::Delete& e) { return changed_if(remove(sheet, read_ids(e.ids))); }
  Applied operator()(const cases::Paste& e) {
    if (!clip) return {};
    const auto read = read_keyed(e.ids);
    IdMap ids;
    for (const auto& [old, text] : read) {
      // An entry whose new id does not parse is left out, and `paste` then gives that thing a
      // fresh id.
      if (auto made = Uuid::parse(text)) ids[old] = *made;
    }
    auto added = paste(sheet, *clip, ids, e.dx, e.dy);
    // Braced values are evaluated left to right, so emptiness is read before the list is moved
    // away.
    return Applied{!added.empty(), std::nullopt, std::move(added)};
  }
  Applied operator()(const cases::LeaveGroups& e) { return changed_if(leave_groups(sheet, read_ids(e.ids))); }
  Applied operator()(const cases::StickPin& e) {
    auto thing = read_id(e.thing);
    if (!thing) return {};
    std::optional<Rgba> color;
    if (e.color) color = rgba(*e.color);
    return added_if(stick_pin(sheet, *thing, {e.x, e.y}, color));
  }
  Applied operator()(const cases::MovePin& e) {
    auto pin = read_id(e.pin), thing = read_id(e.thing);
    if (!pin || !thing) return {};
    return changed_if(move_pin(sheet, *pin, *thing, {e.x, e.y}));
  }
  Applied operator()(const cases::PullPin& e) {
    auto pin = read_id(e.pin);
    return changed_if(pin && pull_pin(sheet, *pin));
  }
  Applied operator()(const cases::Tie& e) {
    auto from = read_id(e.from), to = read_id(e.to);
    if (!from || !to) return {};
    return added_if(tie(sheet, *from, *to, rgba(e.color)));
  }
  Applied operator()(const cases::CutThread& e) {
    auto thread = read_id(e.thread);
    return changed_if(thread && cut_thread(sheet, *thread));
  }
  Applied operator()(const cases::LabelThread& e) {
    auto thread = read_id(e.thread);
    return changed_if(thread && label_thread(sheet, *thread, e.label));
  }
  Applied operator()(const cases::PointThread& e) {
    auto thread = read_id(e.thread);
    if (!thread) return {};
    auto to = read_id(e.to);
    // No `to` means taking the arrow off. One that is given but unreadable must stop here, or it
    // would pass for none and remove the arrow.
    if (e.to && !to) return {};
    return changed_if(point_thread(sheet, *thread, to));
  }
  Applied operator()(const cases::ColourThread& e) {
    auto thread = read_id(e.thread);
    return changed_if(thread && colour_thread(sheet, *thread, rgba(e.color)));
  }
  Applied operator()(const cases::ColourPin& e) {
    auto pin = read_id(e.pin);
    return changed_if(pin && colour_pin(sheet, *pin, rgba(e.color)));
  }
  Applied operator()(const cases::Connect& e) {
    auto a = read_id(e.a), b = read_id(e.b);
    if (!a || !b) return {};
    return added_if(
        connect(sheet, Link{*a, *b, {e.ax, e.ay}, {e.bx, e.by}, rgba(e.color), e.label, e.arrow}));
  }
  Applied operator()(const cases::Disconnect& e) {
    auto a = read_id(e.a), b = read_id(e.b);
    return changed_if(a && b && disconnect(sheet, *a, *b));
  }
  Applied operator()(const cases::MovePart& e) {
    std::optional<Unit> part;
    // A readable group wins over a thing; with neither, nothing moves.
    if (auto g = read_id(e.group)) {
      part = Unit{true, *g};
    } else if (auto t = read_id(e.thing)) {
      part = Unit{false, *t};
    }
    return changed_if(part && move_part(sheet, *part, read_id(e.within), e.to));
  }
  Applied operator()(const cases::Join& e) {
    auto holder = read_id(e.holder);
    if (!holder) return {};
    return grouped_if(join(sheet, read_ids(e.marks), *holder));
  }
  Applied operator()(const cases::Recolour& e) {
    return changed_if(recolour(sheet, read_colours(e.colours)));
  }
  Applied operator()(const cases::Repaper& e) { return changed_if(repaper(sheet, read_colours(e.papers))); }
  Applied operator()(const cases::Fill& e) { return changed_if(fill(sheet, read_ids(e.ids), e.fill)); }
};

}  // namespace

Applied apply(doc::CoreSheet& sheet, const Edit& edit, const convert::CoreClip* clip) {
  return std::visit(Apply{sheet, clip}, edit);
}

// Answers whether the order really differs, so raising what is already on top is no change.
bool reorder(doc::CoreSheet& sheet, const IdSet& ids, Reorder how) {
  const auto before = order_of(sheet);
  auto& l = sheet.nodes;
  const auto chosen = [&](size_t k) { return ids.contains(l[k].id); };
  switch (how) {
    case Reorder::Forward:
      // Goes from the top down, with k running from size - 1 to 1 and not at all for an empty
      // list. With b and c chosen in a b c d, c passes d, then b passes d, giving a d b c. Going
      // upwards instead would carry a lone chosen node all the way to the top.
      for (size_t k = l.size(); k-- > 1;) {
        if (chosen(k - 1) && !chosen(k)) std::swap(l[k - 1], l[k]);
      }
      break;
    case Reorder::Backward:
      // The mirror of Forward, from the bottom up: with b and c chosen, a b c d becomes b c a d.
      for (size_t k = 1; k < l.size(); ++k) {
        if (chosen(k) && !chosen(k - 1)) std::swap(l[k - 1], l[k]);
      }
      break;
    case Reorder::Front:
    case Reorder::Back: {
      auto [picked, others] = split_by_ids(l, ids);
      // The list starts with the bottom node, so Back puts the picked nodes first and Front puts
      // them last.
      auto& bottom = how == Reorder::Back ? picked : others;
      auto& top = how == Reorder::Back ? others : picked;
      bottom.insert(bottom.end(), std::make_move_iterator(top.begin()), std::make_move_iterator(top.end()));
      l = std::move(bottom);
      break;
    }
  }
  // Compared by ids, because Front and Back rebuild the list even when the order comes out the
  // same.
  return order_of(sheet) != before;
}

bool remove(doc::CoreSheet& sheet, const IdSet& ids) {
  const size_t removed =
      std::erase_if(sheet.nodes, [&](const doc::CoreNode& n) { return ids.contains(n.id); });
  prune(sheet);
  return removed > 0;
}

// A thing may carry several pins; this adds another without looking for one already there.
std::optional<Uuid> stick_pin(doc::CoreSheet& sheet, const Uuid& thing, Spot at,
                              const std::optional<Rgba>& color) {
  if (!has_node(sheet, thing)) return std::nullopt;
  const Uuid id = Uuid::random();
  sheet.pins.push_back({id, thing, at, color});
  return id;
}

bool move_pin(doc::CoreSheet& sheet, const Uuid& pin, const Uuid& thing, Spot at) {
  doc::CorePin* p = find_pin(sheet, pin);
  if (!p || !has_node(sheet, thing)) return false;
  if (p->thing == thing && p->at == at) return false;
  // The pin keeps its id, so the threads tied to it follow it to the new thing.
  p->thing = thing;
  p->at = at;
  return true;
}

bool pull_pin(doc::CoreSheet& sheet, const Uuid& pin) {
  const size_t removed = std::erase_if(sheet.pins, [&](const doc::CorePin& p) { return p.id == pin; });
  // Threads at either end go too, or they would name a pin that is no longer there.
  std::erase_if(sheet.threads, [&](const doc::CoreThread& t) { return t.from == pin || t.to == pin; });
  return removed > 0;
}

// Refuses a pin tied to itself, a pin not on the sheet, and two pins already joined in either
// direction. The new thread starts without label or arrow.
std::optional<Uuid> tie(doc::CoreSheet& sheet, const Uuid& from, const Uuid& to, const Rgba& color) {
  if (from == to || !find_pin(sheet, from) || !find_pin(sheet, to) || joining(sheet, from, to))
    return std::nullopt;
  const Uuid id = Uuid::random();
  sheet.threads.push_back({id, from, to, color, std::nullopt, std::nullopt});
  return id;
}

bool cut_thread(doc::CoreSheet& sheet, const Uuid& thread) {
  return std::erase_if(sheet.threads, [&](const doc::CoreThread& t) { return t.id == thread; }) > 0;
}

bool label_thread(doc::CoreSheet& sheet, const Uuid& thread, const std::string& label) {
  doc::CoreThread* t = find_thread(sheet, thread);
  auto next = label_of(label);
  // Compared after trimming, so adding only outer spaces to a label changes nothing, and a blank
  // text on an unlabelled thread changes nothing either.
  if (!t || t->label == next) return false;
  t->label = std::move(next);
  return true;
}

// An arrow points at the thread's `to` end, so pointing it at the other end means swapping the
// ends. For a thread from P to Q, asking for P makes it run from Q to P with the arrow set. A pin
// at neither end changes nothing.
bool point_thread(doc::CoreSheet& sheet, const Uuid& thread, const std::optional<Uuid>& to) {
  doc::CoreThread* t = find_thread(sheet, thread);
  if (!t) return false;
  if (!to) {
    if (!t->arrow) return false;
    t->arrow.reset();
    return true;
  }
  if (*to == t->to) {
    if (t->arrow == true) return false;
  } else if (*to == t->from) {
    // The swap is itself a change, so an arrow already set needs no check here.
    std::swap(t->from, t->to);
  } else {
    return false;
  }
  t->arrow = true;
  return true;
}

bool colour_thread(doc::CoreSheet& sheet, const Uuid& thread, const Rgba& color) {
  doc::CoreThread* t = find_thread(sheet, thread);
  if (!t || t->color == color) return false;
  t->color = color;
  return true;
}

bool colour_pin(doc::CoreSheet& sheet, const Uuid& pin, const Rgba& color) {
  doc::CorePin* p = find_pin(sheet, pin);
  // A pin without a colour of its own differs from any given colour, so it takes it.
  if (!p || p->color == color) return false;
  p->color = color;
  return true;
}

// Joins two things rather than two pins. The first pin found on each is reused where it sits and
// in its own colour; the link's spot and colour serve only for a pin that has to be made.
std::optional<Uuid> connect(doc::CoreSheet& sheet, const Link& link) {
  // With one thing at both ends, the same pin could be found twice and the thread would join it to
  // itself.
  if (link.a == link.b) return std::nullopt;
  // Pins are only made once both ends are known to resolve, so a failed connect adds nothing.
  const auto first_pin = [&](const Uuid& thing) -> std::optional<Uuid> {
    auto at = std::ranges::find(sheet.pins, thing, &doc::CorePin::thing);
    if (at == sheet.pins.end()) return std::nullopt;
    // Hands back the id and not a pointer, since `stick_pin` below adds to the list being
    // searched.
    return at->id;
  };
  auto pin_a = first_pin(link.a), pin_b = first_pin(link.b);
  if ((!pin_a && !has_node(sheet, link.a)) || (!pin_b && !has_node(sheet, link.b))) return std::nullopt;
  if (!pin_a) pin_a = stick_pin(sheet, link.a, link.at_a, link.color);
  if (!pin_b) pin_b = stick_pin(sheet, link.b, link.at_b, link.color);

  std::optional<std::string> label;
  // A blank label counts as none; any other is kept as given, outer spaces included.
  if (link.label && label_of(*link.label)) label = *link.label;
  // Stored as true or not at all, the same two forms `point_thread` leaves.
  const std::optional<bool> arrow = link.arrow ? std::optional<bool>(true) : std::nullopt;
  // Pins already joined get no second thread. The one there keeps its id but takes the new
  // direction, colour, label and arrow, so a link without a label clears the old one. The id
  // answered may therefore be that of an older thread.
  if (doc::CoreThread* t = joining(sheet, *pin_a, *pin_b)) {
    *t = {t->id, *pin_a, *pin_b, link.color, label, arrow};
    return t->id;
  }
  const Uuid id = Uuid::random();
  sheet.threads.push_back({id, *pin_a, *pin_b, link.color, label, arrow});
  return id;
}

// Cuts the threads between any pin on one thing and any pin on the other, in both directions, not
// just the one `connect` would reuse. The pins stay.
bool disconnect(doc::CoreSheet& sheet, const Uuid& a, const Uuid& b) {
  const IdSet pa = pins_on(sheet.pins, a), pb = pins_on(sheet.pins, b);
  return std::erase_if(sheet.threads, [&](const doc::CoreThread& t) {
           return (pa.contains(t.from) && pb.contains(t.to)) || (pb.contains(t.from) && pa.contains(t.to));
         }) > 0;
}

bool recolour(doc::CoreSheet& sheet, const std::map<Uuid, Rgba>& colours) {
  return set_each(sheet, colours, [](doc::Stroke& s) { return &s.colour; });
}

// Only notes have a paper; for other strokes the null makes `set_each` pass them over.
bool repaper(doc::CoreSheet& sheet, const std::map<Uuid, Rgba>& papers) {
  return set_each(sheet, papers, [](doc::Stroke& s) -> Rgba* {
    auto* note = s.as<doc::Note>();
    return note ? &note->paper : nullptr;
  });
}

bool fill(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<std::string>& fill) {
  // Held as the ink holds it: an optional would not compare equal to an empty box.
  std::map<Uuid, Boxed<std::string>> fills;
  // No fill gives empty boxes, so the same path clears a fill, and ink that has none already
  // counts as unchanged.
  for (const Uuid& id : ids) fills[id] = fill;
  return set_each(sheet, fills, [](doc::Stroke& s) -> Boxed<std::string>* {
    auto* ink = std::get_if<doc::Ink>(&s.kind);
    return ink ? &ink->fill : nullptr;
  });
}

}  // namespace core::edit
