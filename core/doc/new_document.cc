#include "core/doc/new_document.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/doc/doc_values.h"
#include "core/doc/order_keys.h"
#include "core/doc/sheet_reader.h"
#include "core/doc/sheet_writer.h"
#include "core/json/codec.h"
#include "core/records/json_forms.h"

namespace core::json {

// A writer of a sheet's text whose strokes' points are taken from the sheet's nodes as each is
// written: the text is hashed without a copy of every point.
class NodePointsWriter : public Writer {
 public:
  explicit NodePointsWriter(const std::vector<doc::CoreNode>& nodes)
      : Writer(Layout::Pretty, KeyOrder::Sorted, size_t(1) << 16), nodes_(nodes) {}
  // Strokes are written in their nodes' order.
  void next_stroke() {
    while (at_ < nodes_.size() && !nodes_[at_].stroke()) ++at_;
    current_ = at_ < nodes_.size() ? &nodes_[at_++] : nullptr;
  }
  const doc::CoreNode* current() const { return current_; }

 private:
  const std::vector<doc::CoreNode>& nodes_;
  size_t at_ = 0;
  const doc::CoreNode* current_ = nullptr;
};

namespace {

constexpr size_t kPointsAside = size_t(1) << 16;  // a line this long has its text written on helpers
constexpr size_t kBlock = 1024;                   // points a helper writes at a time

// The text of a long line's points, written by helpers a block at a time at the line's depth and
// handed to `w` in order: the same bytes as written one point after another, a few blocks held.
void writeAside(NodePointsWriter& w, const doc::Points& points, Spot origin) {
  const size_t n = points.size(), blocks = (n + kBlock - 1) / kBlock, depth = w.depth();
  const size_t helpers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 5) - 1;
  const size_t window = 2 * helpers;
  struct Block {
    std::string text;
    size_t non_finite = 0;
    bool ready = false;
  };
  std::vector<Block> done(window);
  // The pretty text of a point at the line's depth, as the writer lays a pair out there: the
  // block's first point without what goes before it, which raw() adds, and the others after their
  // separators.
  struct Pieces {
    std::string between, open, comma, close;
  };
  auto indent = [](size_t level) { return "\n" + std::string(2 * level, ' '); };
  const Pieces pieces{"," + indent(depth), "[" + indent(depth + 1), "," + indent(depth + 1),
                      indent(depth) + "]"};
  std::mutex guard;
  std::condition_variable changed;
  size_t next = 0, taken = 0;  // under `guard`: the next block to write, and the blocks handed on
  auto help = [&] {
    for (;;) {
      size_t b;
      {
        std::unique_lock lock(guard);
        changed.wait(lock, [&] { return next >= blocks || next < taken + window; });
        if (next >= blocks) return;
        b = next++;
      }
      std::string text;
      text.reserve(kBlock * (2 * pieces.between.size() + 4 * depth + 48));
      size_t non_finite = 0;
      auto number = [&](double v) {
        if (std::isfinite(v)) {
          append_double(text, v);
        } else {
          text += "null";
          ++non_finite;
        }
      };
      for (size_t i = b * kBlock, end = std::min(n, i + kBlock); i < end; ++i) {
        if (i != b * kBlock) text += pieces.between;
        text += pieces.open;
        number(points[i].x + origin.x);
        text += pieces.comma;
        number(points[i].y + origin.y);
        text += pieces.close;
      }
      {
        std::lock_guard lock(guard);
        Block& slot = done[b % window];
        slot.text = std::move(text);
        slot.non_finite = non_finite;
        slot.ready = true;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  try {
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(help);
  } catch (const std::system_error&) {
    // Those started write every block; with none, the points are written here.
  }
  if (threads.empty()) {
    for (const Spot& p : points) Codec<Spot>::write(w, Spot{p.x + origin.x, p.y + origin.y});
    return;
  }
  for (size_t b = 0; b < blocks; ++b) {
    Block got;
    {
      std::unique_lock lock(guard);
      changed.wait(lock, [&] { return done[b % window].ready; });
      got = std::move(done[b % window]);
      done[b % window] = Block{};
    }
    w.raw(got.text, got.non_finite);
    {
      std::lock_guard lock(guard);
      ++taken;
    }
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

template <>
template <>
void Codec<std::vector<Spot>>::write(NodePointsWriter& w, const std::vector<Spot>& points) {
  w.begin_array();
  if (const doc::CoreNode* node = w.current()) {
    const Spot origin{node->x, node->y};
    if (node->stroke()->points.size() >= kPointsAside) {
      writeAside(w, node->stroke()->points, origin);
    } else {
      for (const Spot& p : node->stroke()->points)
        Codec<Spot>::write(w, Spot{p.x + origin.x, p.y + origin.y});
    }
  } else {
    for (const Spot& p : points) Codec<Spot>::write(w, p);
  }
  w.end_array();
}

template <>
void write_record(NodePointsWriter& w, const StrokeV1& stroke) {
  w.next_stroke();
  using Seq = std::make_index_sequence<detail::field_count<StrokeV1>>;
  w.begin_object();
  for (const uint8_t i : detail::kSorted<StrokeV1>) detail::write_field(w, stroke, i, Seq());
  w.end_object();
}

}  // namespace core::json

namespace core::doc {

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// A step of FNV-1a xors a byte into the low eight bits only, so a fixed text t hashed on from a
// state h whose low byte is l gives (h - l) * prime^|t| plus t's hash from the state l alone. A
// sheet's text is mostly line breaks and their indents: each is taken in one step from a table.
struct IndentSteps {
  static constexpr size_t kMost = 64;  // spaces after a line break
  uint64_t power[kMost + 1];           // the prime to the length of a break and k spaces
  uint64_t from[kMost + 1][256];       // their hash from each low byte
};

const IndentSteps& indent_steps() {
  static const std::unique_ptr<IndentSteps> steps = [] {
    auto made = std::make_unique<IndentSteps>();
    uint64_t power = kFnvPrime;
    for (size_t k = 0; k <= IndentSteps::kMost; ++k) {
      made->power[k] = power;
      power *= kFnvPrime;
      for (uint64_t low = 0; low < 256; ++low) {
        uint64_t h = (low ^ '\n') * kFnvPrime;
        for (size_t i = 0; i < k; ++i) h = (h ^ ' ') * kFnvPrime;
        made->from[k][low] = h;
      }
    }
    return made;
  }();
  return *steps;
}

// The spaces at `at`, at most `most`, before `end`.
size_t spaces_at(const char* at, const char* end, size_t most) {
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (k + 8 <= most && at + k + 8 <= end) {
      uint64_t word;
      std::memcpy(&word, at + k, 8);
      if (const uint64_t other = word ^ 0x2020202020202020ull; other != 0)
        return k + static_cast<size_t>(std::countr_zero(other)) / 8;
      k += 8;
    }
  }
  while (k < most && at + k < end && at[k] == ' ') ++k;
  return k;
}

void fnv_step(uint64_t& hash, std::string_view bytes) {
  const IndentSteps& steps = indent_steps();
  uint64_t h = hash;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    if (*at != '\n') {
      h = (h ^ static_cast<uint8_t>(*at++)) * kFnvPrime;
      continue;
    }
    const size_t k = spaces_at(at + 1, end, IndentSteps::kMost);
    const uint64_t low = h & 0xff;
    h = (h - low) * steps.power[k] + steps.from[k][low];
    at += 1 + k;
  }
  hash = h;
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

}  // namespace

uint64_t content_peer_id(std::string_view bytes) {
  uint64_t hash = kFnvStart;
  fnv_step(hash, bytes);
  return hash >> 1;
}

namespace {

// A record's map is new and empty: its plain fields go in without first reading what their keys
// hold, which gives the same ops as writing them one by one.
vova::Result<void, DocError> insert_new_record(const yerl::MapHandler& map, std::string_view key,
                                               FieldTable fields, yerl::YerlValue z) {
  VOVA_TRY(child, insert_record(map, key, {}));
  for (auto& [k, v] : fields) {
    if (auto* plain = std::get_if<yerl::YerlValue>(&v)) {
      if (auto done = child.insert_always(k, std::move(*plain)); !done)
        return vova::err(from_yerl(done.error()));
    } else {
      VOVA_TRY_VOID(write_field(child, k, v));
    }
  }
  if (auto done = child.insert_always("z", std::move(z)); !done) return vova::err(from_yerl(done.error()));
  return {};
}

// Writes the records as insert_all_records does, noting each one's key in `keys` as the reader
// would, and clearing `same` once a record would not read back as itself.
template <class T, class ReadsBack>
vova::Result<void, DocError> insert_records(const yerl::MapHandler& map, const std::vector<T>& records,
                                            FieldTable (*fields_of)(const T&), OrderKeys& keys, bool& same,
                                            const ReadsBack& reads_back) {
  auto order = order::keys_evenly(nullptr, nullptr, records.size());
  if (!order) return vova::err(DocError::document("no order keys for a new list"));
  for (size_t i = 0; i < records.size(); ++i) {
    FieldTable fields = fields_of(records[i]);
    if (same && !reads_back(records[i], fields)) same = false;
    VOVA_TRY_VOID(insert_new_record(map, records[i].id.to_string(), std::move(fields),
                                    yerl::YerlValue::string(order::key_text((*order)[i]))));
    keys.insert_or_assign(records[i].id, std::move((*order)[i]));
  }
  return {};
}

// Whether no id comes twice, collecting them.
template <class T>
bool unique_ids(const std::vector<T>& records, std::set<Uuid>& ids) {
  for (const T& r : records) {
    if (!ids.insert(r.id).second) return false;
  }
  return true;
}

bool reads_as_itself(const std::optional<std::string>& text) { return !text || read_text(*text) == *text; }

// Whether the sheet, apart from its records' own fields, is one that the reader gives back as it
// is: nothing it would drop, cut loose or repair.
bool plain_sheet(const CoreSheet& sheet, std::set<Uuid>& node_ids, std::set<Uuid>& pin_ids) {
  if (!reads_as_itself(sheet.name)) return false;
  std::set<Uuid> thread_ids;
  if (!unique_ids(sheet.nodes, node_ids) || !unique_ids(sheet.pins, pin_ids) ||
      !unique_ids(sheet.threads, thread_ids))
    return false;
  for (const CoreNode& node : sheet.nodes) {
    const Stroke* stroke = node.stroke();
    const Ink* ink = stroke ? std::get_if<Ink>(&stroke->kind) : nullptr;
    if (!ink || !ink->tie) continue;
    if ((ink->tie->from && !node_ids.contains(*ink->tie->from)) ||
        (ink->tie->to && !node_ids.contains(*ink->tie->to)))
      return false;
  }
  std::map<Uuid, Uuid> parents = sheet.group_parents;
  break_group_loops(parents);
  return parents.size() == sheet.group_parents.size();
}

}  // namespace

template <class T>
vova::Result<void, DocError> insert_all_records(const yerl::MapHandler& map, const std::vector<T>& records,
                                                FieldTable (*fields_of)(const T&)) {
  auto keys = order::keys_evenly(nullptr, nullptr, records.size());
  if (!keys) return vova::err(DocError::document("no order keys for a new list"));
  for (size_t i = 0; i < records.size(); ++i) {
    VOVA_TRY(child, insert_record(map, records[i].id.to_string(), fields_of(records[i])));
    VOVA_TRY_VOID(set(child, "z", order::key_text((*keys)[i])));
  }
  return {};
}

template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&,
                                                         const std::vector<CoreNode>&,
                                                         FieldTable (*)(const CoreNode&));
template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&, const std::vector<CorePin>&,
                                                         FieldTable (*)(const CorePin&));
template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&,
                                                         const std::vector<CoreThread>&,
                                                         FieldTable (*)(const CoreThread&));

namespace {

// Builds the document of `sheet`; `same` tells whether it reads as the sheet, when `known` holds
// the keys just written.
vova::Result<yerl::YerlDoc, DocError> build_document(const CoreSheet& sheet, LoadedSheet& known, bool& same) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  // Nothing listens to a document being built: the events of its one big commit would be dropped.
  doc.set_hints_only_heard(true);
  // The peer id is the hash of the sheet's text, taken piece by piece: the text itself is never
  // needed whole.
  uint64_t hash = kFnvStart;
  {
    json::NodePointsWriter w(sheet.nodes);
    w.drain_to([&](std::string_view piece) { fnv_step(hash, piece); });
    json::write_record(w, convert::sheet_for_file(sheet, false));
    w.finish();
  }
  if (auto peer = doc.set_peer_id(hash >> 1); !peer) return vova::err(from_yerl(peer.error()));

  const yerl::MapHandler details = root_map(doc, "sheet");
  VOVA_TRY_VOID(set(details, "id", sheet.id.to_string()));
  VOVA_TRY_VOID(set(details, "schema", yerl::YerlValue::i64(2)));
  for (const auto& [key, value] : sheet_fields(sheet)) VOVA_TRY_VOID(write_field(details, key, value));

  // Reading the built document back costs as much as building it; a sheet whose every part reads
  // as itself is handed over as it is, with the keys just written.
  std::set<Uuid> node_ids, pin_ids;
  same = plain_sheet(sheet, node_ids, pin_ids);
  VOVA_TRY_VOID(insert_records(root_map(doc, "nodes"), sheet.nodes, &node_fields, known.keys, same,
                               [](const CoreNode& node, const FieldTable& fields) {
                                 auto read = read_node(node.id, fields);
                                 return read && *read == node;
                               }));
  const yerl::MapHandler groups = root_map(doc, "groups");
  for (const auto& [child, parent] : sheet.group_parents)
    VOVA_TRY_VOID(set(groups, child.to_string(), id_value(parent)));
  VOVA_TRY_VOID(insert_records(root_map(doc, "pins"), sheet.pins, &pin_fields, known.keys, same,
                               [&](const CorePin& pin, const FieldTable& fields) {
                                 auto read = read_pin(pin.id, fields, node_ids);
                                 return read && *read == pin;
                               }));
  VOVA_TRY_VOID(insert_records(root_map(doc, "threads"), sheet.threads, &thread_fields, known.keys, same,
                               [&](const CoreThread& thread, const FieldTable& fields) {
                                 auto read = read_thread(thread.id, fields, pin_ids);
                                 return read && *read == thread;
                               }));
  commit(doc, false);
  doc.set_hints_only_heard(false);
  return doc;
}

}  // namespace

vova::Result<LiveSheet, DocError> new_document(const CoreSheet& sheet) {
  LoadedSheet known;
  bool same = false;
  VOVA_TRY(doc, build_document(sheet, known, same));
  if (!same) return open_document(std::move(doc));
  known.sheet = sheet;
  return open_document(std::move(doc), std::move(known));
}

vova::Result<LiveSheet, DocError> new_document(CoreSheet& sheet, bool& taken) {
  taken = false;
  LoadedSheet known;
  bool same = false;
  VOVA_TRY(doc, build_document(sheet, known, same));
  if (!same) return open_document(std::move(doc));
  known.sheet = std::move(sheet);
  taken = true;
  return open_document(std::move(doc), std::move(known));
}

}  // namespace core::doc
