#include "core/edit/copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include "core/doc/shape_keys.h"
#include "core/edit/workers.h"
#include "core/geometry/turn_parts.h"
#include "core/json/array_runs.h"
#include "core/random.h"
#include "core/records/json_forms.h"

namespace core::edit {
namespace {
// A run of a clip's strokes, read as the clip reads them.
struct ClipStrokeRun {
  std::vector<StrokeV1> strokes;
};
}  // namespace
}  // namespace core::edit

template <>
struct core::json::Fields<core::edit::ClipStrokeRun> {
  static constexpr std::string_view expected = "struct ClipV1";
  static constexpr auto list = std::make_tuple(required("strokes", &core::edit::ClipStrokeRun::strokes));
};

namespace core::edit {
namespace {

// Clip text from which its strokes are read in parts at once.
constexpr size_t kReadInParts = 256 * 1024;

std::optional<std::vector<StrokeV1>> read_stroke_run(std::string_view run) {
  // At the depth the strokes have in the clip, so the reader's nesting limit falls alike.
  std::string text;
  text.reserve(run.size() + 16);
  text.append("{\"strokes\":[").append(run).append("]}");
  auto read = json::read_text<ClipStrokeRun>(text);
  if (!read) return std::nullopt;
  return std::move(read->strokes);
}

// The clip record, a big text's strokes read in parts at once. Whatever does not read so is read
// whole again, so answers and failures are the whole reading's.
vova::Result<ClipV1, DocError> clip_record(std::string_view json) {
  const size_t parts = std::min<size_t>(usable_processors(), 8);
  if (json.size() < kReadInParts || parts < 2) return ClipV1::from_json(json);
  auto array = json::array_runs(json, "strokes", parts);
  if (!array) return ClipV1::from_json(json);
  std::vector<std::optional<std::vector<StrokeV1>>> runs(array->runs.size());
  std::optional<vova::Result<ClipV1, DocError>> head;
  std::vector<std::function<void()>> jobs;
  jobs.reserve(runs.size() + 1);
  for (size_t k = 0; k < runs.size(); ++k)
    jobs.emplace_back([&runs, &array, k] { runs[k] = read_stroke_run(array->runs[k]); });
  jobs.emplace_back([&] { head = ClipV1::from_json(json::without_array(json, *array)); });
  run_together(jobs);
  if (!*head || std::ranges::any_of(runs, [](const auto& r) { return !r; })) return ClipV1::from_json(json);
  ClipV1 clip = std::move(**head);
  clip.strokes = std::move(*runs[0]);
  // Grown once: each growth would move every stroke read so far into memory not touched before.
  size_t count = 0;
  for (const auto& r : runs) count += r->size();
  clip.strokes.reserve(count);
  for (size_t k = 1; k < runs.size(); ++k)
    std::move(runs[k]->begin(), runs[k]->end(), std::back_inserter(clip.strokes));
  return clip;
}

// `count` fresh random ids, drawn from the system's random source at once: a big paste would
// otherwise make one system call per thing.
std::vector<Uuid> random_ids(size_t count) {
  std::vector<Uuid> made;
  made.reserve(count);
  std::vector<uint8_t> bytes(count * 16);
  if (count > 0 && !fill_random(bytes.data(), bytes.size())) {
    // One at a time, as an id is made alone, which stops rather than make a guessable one.
    for (size_t i = 0; i < count; ++i) made.push_back(Uuid::random());
    return made;
  }
  for (size_t i = 0; i < count; ++i) {
    std::array<uint8_t, 16> b;
    std::memcpy(b.data(), bytes.data() + 16 * i, 16);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    made.push_back(Uuid(b));
  }
  return made;
}

}  // namespace

convert::CoreClip copy(const doc::CoreSheet& sheet, const IdSet& ids) {
  convert::CoreClip clip;
  const auto chosen = split_by_ids(sheet.nodes, ids).first;
  const auto whole_list = whole_groups(chosen, sheet, ids);
  const IdSet whole(whole_list.begin(), whole_list.end());
  for (doc::CoreNode node : chosen) {
    const auto chain = group_chain(node, sheet.group_parents);
    const auto innermost = std::ranges::find_if(chain, [&](const Uuid& g) { return whole.contains(g); });
    node.group = innermost == chain.end() ? std::nullopt : std::optional<Uuid>(*innermost);
    clip.nodes.push_back(std::move(node));
  }
  for (const auto& [child, parent] : sheet.group_parents) {
    if (whole.contains(child) && whole.contains(parent)) clip.group_parents.emplace(child, parent);
  }
  IdSet pins;
  for (const doc::CorePin& pin : sheet.pins) {
    if (!ids.contains(pin.thing)) continue;
    clip.pins.push_back(pin);
    pins.insert(pin.id);
  }
  clip.threads = threads_between(sheet.threads, pins);
  return clip;
}

std::vector<Uuid> paste(doc::CoreSheet& sheet, const convert::CoreClip& clip, const IdMap& ids, double dx,
                        double dy) {
  // Group parents, pins and threads come only with things.
  if (clip.nodes.empty()) return {};
  IdMap nodes;
  nodes.reserve(clip.nodes.size());
  const auto unmapped =
      std::ranges::count_if(clip.nodes, [&](const doc::CoreNode& n) { return !ids.contains(n.id); });
  const std::vector<Uuid> fresh = random_ids(static_cast<size_t>(unmapped));
  size_t next = 0;
  for (const doc::CoreNode& node : clip.nodes) {
    auto mapped = ids.find(node.id);
    if (mapped != ids.end())
      nodes[node.id] = mapped->second;
    else  // a copy of a shape stays one
      nodes[node.id] = doc::is_shape_key(node.id) ? doc::as_shape_key(fresh[next++]) : fresh[next++];
  }
  IdMap groups, ties;
  std::vector<Uuid> added;
  for (doc::CoreNode node : clip.nodes) {
    node.id = nodes[node.id];
    node.x += dx;
    node.y += dy;
    if (node.group) node.group = fresh_id(groups, *node.group);
    if (auto* stroke = std::get_if<doc::Stroke>(&node.body)) {
      if (auto* ink = std::get_if<doc::Ink>(&stroke->kind); ink && ink->tie) {
        TieV1& t = *ink->tie;
        t.id = fresh_id(ties, t.id);
        // An end on a thing left out of the clip keeps pointing at that thing.
        for (std::optional<Uuid>* end : {&t.from, &t.to}) {
          if (*end && nodes.contains(**end)) *end = nodes[**end];
        }
      }
    }
    added.push_back(node.id);
    sheet.nodes.push_back(std::move(node));
  }
  for (const auto& [child, parent] : clip.group_parents) {
    sheet.group_parents[fresh_id(groups, child)] = fresh_id(groups, parent);
  }
  IdMap pins;
  for (const doc::CorePin& pin : clip.pins) {
    auto thing = nodes.find(pin.thing);
    if (thing == nodes.end()) continue;
    doc::CorePin made = pin;
    made.id = Uuid::random();
    made.thing = thing->second;
    pins[pin.id] = made.id;
    sheet.pins.push_back(made);
  }
  for (const doc::CoreThread& thread : clip.threads) {
    auto from = pins.find(thread.from), to = pins.find(thread.to);
    if (from == pins.end() || to == pins.end()) continue;
    doc::CoreThread made = thread;
    made.id = Uuid::random();
    made.from = from->second;
    made.to = to->second;
    sheet.threads.push_back(made);
  }
  return added;
}

vova::Result<convert::CoreClip, DocError> read_clip(std::string_view json) {
  auto clip = clip_record(json);
  if (!clip) return vova::err(clip.error());
  return convert::sheet(*clip);
}

std::string clip_json(const convert::CoreClip& clip) { return convert::sheet_parts(clip).to_json(); }

vova::Result<std::string, DocError> turn_clip(std::string_view json, double scale, double angle, Spot about,
                                              const std::map<std::string, Frame>& boxes) {
  auto clip = read_clip(json);
  if (!clip) return vova::err(clip.error());
  std::map<Uuid, Frame> frames;
  for (const auto& [text, frame] : boxes) {
    if (auto id = Uuid::parse(text)) frames[*id] = frame;
  }
  geometry::turn_parts(clip->nodes, frames, scale, angle, about);
  return clip_json(*clip);
}

}  // namespace core::edit
