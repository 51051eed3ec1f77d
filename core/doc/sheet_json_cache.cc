#include "core/doc/sheet_json_cache.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "core/convert.h"
#include "core/json/reader.h"
#include "core/records/json_forms.h"

namespace core::doc {

// Named rather than anonymous: the class below keeps these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace json_cache_parts {

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kNew = std::numeric_limits<size_t>::max();

// The raw keys of the four lists, in the cache's order.
constexpr std::array<std::string_view, 4> kListKeys = {R"("strokes")", R"("images")", R"("pins")",
                                                       R"("threads")"};

// A thing sits two levels down (the sheet's object, then its list), so it may nest two levels less
// than a whole text may.
constexpr int kThingDepth = json::kMaxDepth - 2;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

bool at(std::string_view s, size_t i, char c) { return i < s.size() && s[i] == c; }

// Past the closing quote of the string that starts at `i`.
size_t string_end(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// Past the value that starts at `i`, found by its strings and brackets alone; none when the text
// ends first or nests deeper than `depth`. Whether the value reads is left to the reader.
size_t value_end(std::string_view s, size_t i, int depth) {
  if (i >= s.size()) return kNone;
  if (s[i] == '"') return string_end(s, i);
  if (s[i] != '{' && s[i] != '[') {
    const size_t from = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i == from ? kNone : i;
  }
  int open = 0;
  for (; i < s.size(); ++i) {
    switch (s[i]) {
      case '"':
        i = string_end(s, i);
        if (i == kNone) return kNone;
        --i;
        break;
      case '{':
      case '[':
        if (++open > depth) return kNone;
        break;
      case '}':
      case ']':
        if (--open == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return kNone;
}

using Text = SheetJsonCache::Text;

// Where a thing of the new text comes from: the kept thing at `old`, or its own `whole` text. A
// new text that is the kept thing at `like` with another depth (or none) is read from that thing,
// and kept as its body with the new tail.
struct Source {
  size_t old;
  Text text;
  size_t like = kNone;
  std::string_view whole = {};
};

// Whether `t` stands in `s` at `i`.
bool starts_at(std::string_view s, size_t i, const Text& t) {
  return s.size() - i >= t.size() && s.compare(i, t.body.size(), t.body) == 0 &&
         s.compare(i + t.body.size(), t.tail.size(), t.tail) == 0;
}

bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

constexpr std::string_view kDepthKey = R"(,"z":)";

// A thing's object text without its closing brace and a last `,"z":<number>` member, and that
// number's text (empty when it has no such member). The body is empty when the text does not end
// in a brace.
std::pair<std::string_view, std::string_view> split_depth(std::string_view text) {
  if (!text.ends_with('}')) return {};
  text.remove_suffix(1);
  size_t from = text.size();
  while (from > 0 && number_char(text[from - 1])) --from;
  if (from == text.size() || !text.substr(0, from).ends_with(kDepthKey)) return {text, {}};
  return {text.substr(0, from - kDepthKey.size()), text.substr(from)};
}

// Past the thing at `i` when it is the kept text `was` with only its last depth member added,
// changed or taken away; none otherwise. Neither may hold another member that could read as the
// depth (an escaped key could), so the new text reads as the kept thing with the new depth. The
// body the two share is `body`.
size_t depth_changed(std::string_view s, size_t i, const Text& was, std::string_view& body) {
  body = was.tail.empty() ? split_depth(was.body).first : was.body;
  if (!body.starts_with('{') || body.find(R"("z")") != kNone || body.find(R"(\u)") != kNone) return kNone;
  if (s.compare(i, body.size(), body) != 0) return kNone;
  size_t j = i + body.size();
  if (at(s, j, '}')) return j + 1;
  if (s.compare(j, kDepthKey.size(), kDepthKey) != 0) return kNone;
  j += kDepthKey.size();
  const size_t from = j;
  while (j < s.size() && number_char(s[j])) ++j;
  return j > from && at(s, j, '}') ? j + 1 : kNone;
}

bool same_z(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return std::bit_cast<uint64_t>(*a) == std::bit_cast<uint64_t>(*b);
}

// Whether every kept thing stays at its place, kept or replaced where it was, and anything more
// is new and comes after them: things drawn on top.
bool grown_in_place(const std::vector<Source>& sources, size_t kept) {
  if (sources.size() < kept) return false;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i < kept ? sources[i].old != kNew && sources[i].old != i
                 : sources[i].old != kNew || sources[i].like != kNone)
      return false;
  }
  return true;
}

// Whether every thing stays at its place: the same count, each kept or replaced where it was.
bool in_place(const std::vector<Source>& sources, size_t kept) {
  return sources.size() == kept && grown_in_place(sources, kept);
}

template <class R>
constexpr bool kHasDepth = requires(R r) {
  r.z = std::optional<double>();
};

// The new things of one list, in their order: each read from its text, or, for a kept thing that
// only took another depth, that depth alone.
template <class R>
struct NewThings {
  std::vector<R> read;
  std::vector<std::optional<double>> depths;
  std::vector<bool> depth_only;  // per new thing: whether it is only a depth
};

// Reads the new things; with `depths_apart`, one that only took another depth is read as that.
template <class R>
bool read_new(const std::vector<Source>& sources, NewThings<R>& out, bool depths_apart = false) {
  for (const Source& s : sources) {
    if (s.old != kNew) continue;
    if (depths_apart && s.like != kNone) {
      const std::string_view depth = split_depth(s.whole).second;
      std::optional<double> z;
      if (!depth.empty())
        if (auto read = json::read_text<double>(depth); read.ok()) z = read.value();
      if (depth.empty() || z) {
        out.depths.push_back(z);
        out.depth_only.push_back(true);
        continue;
      }
    }
    auto record = json::read_text<R>(s.whole);
    if (!record.ok()) return false;
    out.read.push_back(std::move(record).value());
    out.depth_only.push_back(false);
  }
  return true;
}

// Brings `kept` to the new list; answers the places replaced when every thing stayed in place,
// those of new things after them included. A thing that only took another depth is the kept thing
// it was with that depth; each kept thing is taken at most once.
template <class R>
std::optional<std::vector<size_t>> renew(std::vector<R>& kept, const std::vector<Source>& sources,
                                         NewThings<R>& fresh) {
  size_t read = 0, depth = 0, next = 0;
  auto take = [&](R& place, size_t like) {
    if (!fresh.depth_only[next++]) {
      place = std::move(fresh.read[read++]);
      return;
    }
    if constexpr (kHasDepth<R>) {
      if (&place != &kept[like]) place = std::move(kept[like]);
      place.z = fresh.depths[depth++];
    }
  };
  // A kept thing taken at another place than its own may be replaced before it is taken.
  bool own_places = true;
  for (size_t i = 0, f = 0; i < sources.size(); ++i)
    if (sources[i].old == kNew && fresh.depth_only[f++]) own_places = own_places && sources[i].like == i;
  if (grown_in_place(sources, kept.size()) && own_places) {
    kept.resize(sources.size());
    std::vector<size_t> replaced;
    for (size_t i = 0; i < sources.size(); ++i) {
      if (sources[i].old != kNew) continue;
      take(kept[i], sources[i].like);
      replaced.push_back(i);
    }
    return replaced;
  }
  std::vector<R> list(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    if (s.old != kNew) {
      list[i] = std::move(kept[s.old]);
    } else {
      take(list[i], s.like);
    }
  }
  kept = std::move(list);
  return std::nullopt;
}

// The things of one list. Each is first matched against the kept thing expected next; a thing
// that differs is taken as an edit in place, unless it is the kept thing after (the expected one
// went) or the expected one follows it (it came in).
bool walk_list(std::string_view s, size_t& i, const std::vector<Text>& old, std::vector<Source>& out) {
  if (!at(s, i, '[')) return false;
  i = skip_space(s, i + 1);
  if (at(s, i, ']')) {
    ++i;
    return true;
  }
  size_t k = 0;
  for (;;) {
    size_t end = kNone;
    std::string_view body;
    if (k < old.size() && starts_at(s, i, old[k])) {
      out.push_back({k, old[k]});
      i += old[k].size();
      ++k;
    } else if (k < old.size() && (end = depth_changed(s, i, old[k], body)) != kNone) {
      out.push_back(
          {kNew, {body, s.substr(i + body.size(), end - i - body.size())}, k, s.substr(i, end - i)});
      i = end;
      ++k;
    } else {
      end = value_end(s, i, kThingDepth);
      if (end == kNone) return false;
      const std::string_view text = s.substr(i, end - i);
      if (k + 1 < old.size() && text.size() == old[k + 1].size() && starts_at(text, 0, old[k + 1])) {
        out.push_back({k + 1, old[k + 1]});
        k += 2;
      } else {
        size_t next = skip_space(s, end);
        if (at(s, next, ',')) next = skip_space(s, next + 1);
        const bool came_in = k < old.size() && starts_at(s, next, old[k]);
        out.push_back({kNew, {text, {}}, kNone, text});
        if (!came_in) ++k;
      }
      i = end;
    }
    i = skip_space(s, i);
    if (at(s, i, ',')) {
      i = skip_space(s, i + 1);
      continue;
    }
    if (!at(s, i, ']')) return false;
    ++i;
    return true;
  }
}

}  // namespace json_cache_parts
using namespace json_cache_parts;

// A text cut into the sheet's other members and its four lists of things.
struct SheetJsonCache::Walk {
  std::vector<std::pair<std::string_view, std::string_view>> head;  // raw key, value text
  std::array<std::vector<Source>, kLists> lists;
};

namespace {

// The things a text holds that the cache does not, as read.
struct Fresh {
  NewThings<StrokeV1> strokes;
  NewThings<ImageV1> images;
  NewThings<PinV1> pins;
  NewThings<ThreadV1> threads;
};

// A sheet object whose members are only white space apart; each list once.
template <class Walk>
std::optional<Walk> walk_text(std::string_view s, const std::array<std::vector<Text>, 4>& old) {
  Walk walk;
  std::array<bool, 4> seen{};
  size_t i = skip_space(s, 0);
  if (!at(s, i, '{')) return std::nullopt;
  i = skip_space(s, i + 1);
  for (;;) {
    if (!at(s, i, '"')) return std::nullopt;
    const size_t key_end = string_end(s, i);
    if (key_end == kNone) return std::nullopt;
    const std::string_view key = s.substr(i, key_end - i);
    i = skip_space(s, key_end);
    if (!at(s, i, ':')) return std::nullopt;
    i = skip_space(s, i + 1);
    size_t list = 0;
    while (list < kListKeys.size() && kListKeys[list] != key) ++list;
    if (list < kListKeys.size()) {
      if (seen[list]) return std::nullopt;
      seen[list] = true;
      if (!walk_list(s, i, old[list], walk.lists[list])) return std::nullopt;
    } else {
      const size_t end = value_end(s, i, json::kMaxDepth);
      if (end == kNone) return std::nullopt;
      walk.head.emplace_back(key, s.substr(i, end - i));
      i = end;
    }
    i = skip_space(s, i);
    if (at(s, i, ',')) {
      i = skip_space(s, i + 1);
      continue;
    }
    if (!at(s, i, '}')) return std::nullopt;
    i = skip_space(s, i + 1);
    break;
  }
  if (i != s.size() || seen != std::array<bool, 4>{true, true, true, true}) return std::nullopt;
  return walk;
}

// The sheet's other members with empty lists, read by the whole sheet's reader.
std::optional<SheetV1> read_head(const std::vector<std::pair<std::string_view, std::string_view>>& head) {
  std::string text = "{";
  for (const auto& [key, value] : head) {
    text.append(key).append(":").append(value).append(",");
  }
  text.append(R"("strokes":[],"images":[],"pins":[],"threads":[]})");
  auto file = SheetV1::from_json(text);
  // A list under a key spelt with escapes would have been read here rather than walked.
  if (!file.ok() || !file->strokes.empty() || !file->images.empty() || !file->pins.empty() ||
      !file->threads.empty()) {
    return std::nullopt;
  }
  return std::move(file).value();
}

}  // namespace

vova::Result<void, DocError> SheetJsonCache::read(std::string_view json) {
  if (auto answer = update(json)) return std::move(*answer);
  // The text is not laid out the way the walk reads it, or a thing did not read on its own: the
  // whole reader has the last word, and its own message.
  VOVA_TRY(file, SheetV1::from_json(json));
  VOVA_TRY(sheet, convert::sheet_from_file(file));
  forget();
  sheet_ = std::move(sheet);
  return {};
}

void SheetJsonCache::forget() {
  valid_ = false;
  store_.clear();
  stored_ = 0;
  head_.clear();
  for (auto& list : items_) list.clear();
  file_ = SheetV1{};
  node_at_.clear();
  ids_unique_ = false;
  replaced_.reset();
}

std::optional<vova::Result<void, DocError>> SheetJsonCache::update(std::string_view json) {
  if (!valid_) forget();
  auto walk = walk_text<Walk>(json, items_);
  if (!walk) return std::nullopt;
  Fresh fresh;
  if (!read_new(walk->lists[0], fresh.strokes, true) || !read_new(walk->lists[1], fresh.images, true) ||
      !read_new(walk->lists[2], fresh.pins) || !read_new(walk->lists[3], fresh.threads)) {
    return std::nullopt;
  }

  bool head_changed = !valid_ || walk->head.size() != head_.size();
  for (size_t i = 0; !head_changed && i < head_.size(); ++i) {
    head_changed = walk->head[i].first != head_[i].first || walk->head[i].second != head_[i].second;
  }
  std::optional<SheetV1> head_file;
  std::optional<CoreSheet> head_sheet;
  if (head_changed) {
    head_file = read_head(walk->head);
    if (!head_file) return std::nullopt;
    auto converted = convert::sheet_from_file(*head_file);
    if (!converted.ok()) return vova::Result<void, DocError>(vova::err(std::move(converted).error()));
    head_sheet = std::move(converted).value();
  }

  // Nodes are replaced where they stand when no thing moved in the drawing order: each replaced
  // thing keeps its id (a stroke its key), and new depths, checked below, keep the order. Things
  // drawn on top come after them as nodes of their own, when their ids are new.
  const size_t had_strokes = file_.strokes.size(), had_images = file_.images.size();
  bool nodes_kept = valid_ && ids_unique_ && (!head_file || head_file->id == file_.id) &&
                    grown_in_place(walk->lists[0], had_strokes) && grown_in_place(walk->lists[1], had_images);
  const bool nodes_in_place =
      nodes_kept && walk->lists[0].size() == had_strokes && walk->lists[1].size() == had_images;
  // Whether a kept thing took another depth; things on top have depths of their own.
  bool kept_depths_changed = false;
  // A thing that only took another depth is the kept one, when that stood at its place.
  for (size_t i = 0, f = 0, r = 0, d = 0; nodes_kept && i < had_strokes; ++i) {
    const Source& source = walk->lists[0][i];
    if (source.old != kNew) continue;
    const StrokeV1& was = file_.strokes[i];
    if (fresh.strokes.depth_only[f++]) {
      nodes_kept = was.key && source.like == i;
      kept_depths_changed = kept_depths_changed || !same_z(was.z, fresh.strokes.depths[d++]);
    } else {
      const StrokeV1& now = fresh.strokes.read[r++];
      nodes_kept = was.key && now.key && *was.key == *now.key;
      kept_depths_changed = kept_depths_changed || !same_z(was.z, now.z);
    }
  }
  for (size_t i = 0, f = 0, r = 0, d = 0; nodes_kept && i < had_images; ++i) {
    const Source& source = walk->lists[1][i];
    if (source.old != kNew) continue;
    const ImageV1& was = file_.images[i];
    if (fresh.images.depth_only[f++]) {
      nodes_kept = source.like == i;
      kept_depths_changed = kept_depths_changed || !same_z(was.z, fresh.images.depths[d++]);
    } else {
      const ImageV1& now = fresh.images.read[r++];
      nodes_kept = was.id == now.id;
      kept_depths_changed = kept_depths_changed || !same_z(was.z, now.z);
    }
  }
  if (nodes_kept && !nodes_in_place) {
    // The things on top are the last read of their lists; a stroke among them needs a key, and
    // none may take an id the sheet (or another of them) has.
    std::unordered_set<Uuid> added;
    auto fresh_id = [&](const Uuid& id) { return !node_at_.contains(id) && added.insert(id).second; };
    const size_t new_strokes = walk->lists[0].size() - had_strokes;
    for (size_t k = fresh.strokes.read.size() - new_strokes; nodes_kept && k < fresh.strokes.read.size(); ++k)
      nodes_kept = fresh.strokes.read[k].key && fresh_id(*fresh.strokes.read[k].key);
    const size_t new_images = walk->lists[1].size() - had_images;
    for (size_t k = fresh.images.read.size() - new_images; nodes_kept && k < fresh.images.read.size(); ++k)
      nodes_kept = fresh_id(fresh.images.read[k].id);
  }

  // Nothing below reads the text: a failure from here on (memory) leaves the cache forgotten.
  if (!valid_) sheet_ = CoreSheet{};
  valid_ = false;
  keep_texts(*walk);
  if (head_changed) {
    head_.clear();
    for (const auto& [key, value] : walk->head) head_.emplace_back(key, value);
    file_.id = head_file->id;
    file_.name = std::move(head_file->name);
    file_.created = std::move(head_file->created);
    file_.modified = std::move(head_file->modified);
    file_.canvas_size = head_file->canvas_size;
    file_.group_parents = std::move(head_file->group_parents);
    sheet_.id = head_sheet->id;
    sheet_.name = std::move(head_sheet->name);
    sheet_.created = head_sheet->created;
    sheet_.modified = head_sheet->modified;
    sheet_.canvas_w = head_sheet->canvas_w;
    sheet_.canvas_h = head_sheet->canvas_h;
    sheet_.group_parents = std::move(head_sheet->group_parents);
  }

  const auto strokes = renew(file_.strokes, walk->lists[0], fresh.strokes);
  const auto images = renew(file_.images, walk->lists[1], fresh.images);
  replaced_.reset();
  if (nodes_kept) {
    // A thing that only took another depth stays the node it was; one on top is added after the
    // rest, where the check of the order below finds it.
    std::vector<size_t> places;
    auto put = [&](const Uuid& id, CoreNode node) {
      if (auto at = node_at_.find(id); at != node_at_.end()) {
        sheet_.nodes[at->second] = std::move(node);
        places.push_back(at->second);
      } else {
        node_at_.emplace(id, sheet_.nodes.size());
        sheet_.nodes.push_back(std::move(node));
      }
    };
    for (size_t k = 0; k < strokes->size(); ++k) {
      if (fresh.strokes.depth_only[k]) continue;
      const StrokeV1& stroke = file_.strokes[(*strokes)[k]];
      put(*stroke.key, std::move(convert::items_from_file(file_.id, {stroke}, {}).front()));
    }
    for (size_t k = 0; k < images->size(); ++k) {
      if (fresh.images.depth_only[k]) continue;
      const ImageV1& image = file_.images[(*images)[k]];
      put(image.id, std::move(convert::items_from_file(file_.id, {}, {image}).front()));
    }
    // Things only put on top need only their own order checked, and that of the topmost of the rest.
    if (kept_depths_changed) {
      nodes_kept = order_holds();
    } else if (!nodes_in_place) {
      const std::optional<bool> on_top = order_holds_on_top(had_strokes, had_images);
      nodes_kept = on_top ? *on_top : order_holds();
    }
    if (nodes_in_place) replaced_ = std::move(places);
  }
  if (!nodes_kept) {
    replaced_.reset();
    bool renamed = false;
    sheet_.nodes = convert::items_from_file(file_.id, file_.strokes, file_.images, &renamed);
    index_nodes();
    // A renamed thing is not found under its key in the file, so it is never replaced in place.
    if (renamed) ids_unique_ = false;
  }
  renew(file_.pins, walk->lists[2], fresh.pins);
  renew(file_.threads, walk->lists[3], fresh.threads);
  // Pins and threads are few; taken whole, they get their ids settled as the whole reader does.
  sheet_.pins = file_.pins;
  sheet_.threads = file_.threads;
  convert::settle_ids(file_.id, sheet_.nodes, sheet_.pins, sheet_.threads);
  valid_ = true;
  return vova::Result<void, DocError>();
}

void SheetJsonCache::keep_texts(Walk& walk) {
  // The kept bodies of things that only took another depth stay where they are: only their tails
  // are new.
  auto fresh_part = [](const Source& s) {
    return s.old != kNew ? std::string_view() : s.text.tail.empty() ? s.text.body : s.text.tail;
  };
  size_t fresh = 0, live = 0;
  for (const auto& list : walk.lists) {
    for (const Source& s : list) {
      fresh += fresh_part(s).size();
      live += s.text.size() - fresh_part(s).size();
    }
  }
  // Replaced things leave their old texts behind; once those outweigh the live ones, every text
  // moves into one fresh block.
  const bool compact = stored_ > 2 * (fresh + live) + (size_t(1) << 20);
  std::string block;
  block.reserve(compact ? fresh + live : fresh);
  for (const auto& list : walk.lists) {
    for (const Source& s : list) {
      if (compact) {
        block.append(s.text.body).append(s.text.tail);
      } else {
        block.append(fresh_part(s));
      }
    }
  }
  if (compact) {
    store_.clear();
    stored_ = 0;
  }
  const std::string& kept = block.empty() ? block : store_.emplace_back(std::move(block));
  stored_ += kept.size();
  size_t offset = 0;
  auto take = [&](size_t size) {
    const std::string_view part = std::string_view(kept).substr(offset, size);
    offset += size;
    return part;
  };
  for (size_t l = 0; l < kLists; ++l) {
    items_[l].clear();
    for (const Source& s : walk.lists[l]) {
      if (compact) {
        items_[l].push_back({take(s.text.size()), {}});
      } else if (s.old != kNew) {
        items_[l].push_back(s.text);
      } else if (s.text.tail.empty()) {
        items_[l].push_back({take(s.text.body.size()), {}});
      } else {
        items_[l].push_back({s.text.body, take(s.text.tail.size())});
      }
    }
  }
}

namespace json_cache_parts {

// Where items_from_file puts a thing.
struct ThingPlace {
  int64_t depth;
  int kind;  // as items_from_file sorts: 0 picture, 1 stroke
  size_t index;
  auto operator<=>(const ThingPlace&) const = default;
};

}  // namespace json_cache_parts

std::optional<bool> SheetJsonCache::order_holds_on_top(size_t strokes, size_t images) const {
  using Key = json_cache_parts::ThingPlace;
  const size_t count = sheet_.nodes.size();
  const size_t kept = strokes + images;
  if (count != file_.strokes.size() + file_.images.size() || kept > count) return false;
  std::vector<std::optional<Key>> keys(count - kept);
  auto place = [&](const Uuid& id, Key key) {
    auto found = node_at_.find(id);
    if (found == node_at_.end() || found->second < kept || keys[found->second - kept]) return false;
    keys[found->second - kept] = key;
    return true;
  };
  for (size_t i = images; i < file_.images.size(); ++i)
    if (!place(file_.images[i].id, {convert::depth_key(file_.images[i].z), 0, i})) return false;
  for (size_t i = strokes; i < file_.strokes.size(); ++i)
    if (!file_.strokes[i].key ||
        !place(*file_.strokes[i].key, {convert::depth_key(file_.strokes[i].z), 1, i}))
      return false;
  // The rest stand in order: the topmost of them is the one to stand below the new.
  std::optional<Key> below;
  if (kept > 0) {
    const Uuid& top = sheet_.nodes[kept - 1].id;
    if (strokes > 0 && file_.strokes[strokes - 1].key == top) {
      below = Key{convert::depth_key(file_.strokes[strokes - 1].z), 1, strokes - 1};
    } else if (images > 0 && file_.images[images - 1].id == top) {
      below = Key{convert::depth_key(file_.images[images - 1].z), 0, images - 1};
    } else {
      return std::nullopt;
    }
  }
  for (const std::optional<Key>& key : keys) {
    if (!key || (below && !(*below < *key))) return false;
    below = key;
  }
  return true;
}

bool SheetJsonCache::order_holds() const {
  using Key = json_cache_parts::ThingPlace;
  const size_t count = sheet_.nodes.size();
  if (count != file_.strokes.size() + file_.images.size()) return false;
  std::vector<Key> keys(count);
  std::vector<bool> met(count);
  auto place = [&](const Uuid& id, Key key) {
    auto found = node_at_.find(id);
    if (found == node_at_.end() || met[found->second]) return false;
    met[found->second] = true;
    keys[found->second] = key;
    return true;
  };
  for (size_t i = 0; i < file_.images.size(); ++i)
    if (!place(file_.images[i].id, {convert::depth_key(file_.images[i].z), 0, i})) return false;
  for (size_t i = 0; i < file_.strokes.size(); ++i)
    if (!file_.strokes[i].key ||
        !place(*file_.strokes[i].key, {convert::depth_key(file_.strokes[i].z), 1, i}))
      return false;
  for (size_t p = 1; p < count; ++p)
    if (!(keys[p - 1] < keys[p])) return false;
  return true;
}

void SheetJsonCache::index_nodes() {
  node_at_.clear();
  node_at_.reserve(sheet_.nodes.size());
  ids_unique_ = true;
  for (size_t i = 0; i < sheet_.nodes.size(); ++i) {
    if (!node_at_.emplace(sheet_.nodes[i].id, i).second) ids_unique_ = false;
  }
}

}  // namespace core::doc
