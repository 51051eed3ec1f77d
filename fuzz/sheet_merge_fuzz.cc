// A peer's changes merged into an open sheet and read back as a sheet. The input either is the
// updates themselves, or, after a first byte of 1, a script of changes a peer makes to the same
// sheet's document (any value under any key of its things, cards and details: deep lists,
// numbers that are not finite, odd texts), whose updates are then merged. Whatever the merged
// document reads as must write a sheet.json that reads back and writes the same bytes again, or
// be refused with an error.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/doc/live_sheet.h"
#include "core/doc/new_document.h"
#include "core/records/sheet.h"

namespace {

namespace doc = core::doc;

// Reads the script byte by byte; zeros once it is used up.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint64_t word() {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | byte();
    return w;
  }
  // Printable ASCII: a string value that is not UTF-8 encodes in the engine but fails to decode
  // on the other side, a fault of the engine left to its own work.
  std::string text() {
    std::string t;
    for (size_t n = byte() % 24; n > 0; --n) t.push_back(static_cast<char>(32 + byte() % 95));
    return t;
  }
};

const char* const kKeys[] = {
    "x",         "y",     "w",    "h",       "kind",     "points",   "tool",      "color", "card",   "text",
    "size",      "angle", "z",    "group",   "file",     "link",     "title",     "words", "fill",   "tie",
    "pressures", "note",  "area", "sticker", "paper",    "titled",   "font_size", "wrap",  "record", "region",
    "page",      "site",  "name", "created", "modified", "canvas_w", "canvas_h",  "thing", "from",   "to"};

yerl::YerlValue value(Script& s, int depth = 0) {
  switch (s.byte() % 10) {
    case 0:
      return yerl::YerlValue::null();
    case 1:
      return yerl::YerlValue::boolean(s.byte() & 1);
    case 2: {
      uint64_t bits = s.word();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return yerl::YerlValue::f64(d);
    }
    case 3: {
      const double far[] = {1e308, -1e308, INFINITY, -INFINITY, NAN, -0.0, 5e-324, 1e16};
      return yerl::YerlValue::f64(far[s.byte() % 8]);
    }
    case 4:
      return yerl::YerlValue::i64(static_cast<int64_t>(s.word()));
    case 5: {
      // A list nested as deep as the script asks, up to far beyond what JSON text may hold.
      yerl::YerlValue v = yerl::YerlValue::list({});
      for (int n = s.byte() * 2; n > 0; --n) v = yerl::YerlValue::list({v});
      return v;
    }
    case 6: {
      if (depth > 3) return yerl::YerlValue::null();
      yerl::YerlList items;
      for (int n = s.byte() % 4; n > 0; --n) items.push_back(value(s, depth + 1));
      return yerl::YerlValue::list(std::move(items));
    }
    case 7: {
      if (depth > 3) return yerl::YerlValue::null();
      yerl::YerlMap entries;
      for (int n = s.byte() % 4; n > 0; --n)
        entries[kKeys[s.byte() % std::size(kKeys)]] = value(s, depth + 1);
      return yerl::YerlValue::map(std::move(entries));
    }
    default:
      return yerl::YerlValue::string(s.text());
  }
}

// The map under `key`, when there is one.
std::optional<yerl::MapHandler> child(const yerl::MapHandler& map, std::string_view key) {
  auto entry = map.get_(key);
  if (!entry.ok() || !*entry || !(*entry)->handler()) return std::nullopt;
  return yerl::MapHandler::from_handler(*(*entry)->handler());
}

const doc::CoreSheet& base() {
  static const doc::CoreSheet sheet = [] {
    auto file = core::SheetV1::from_json(R"({
      "id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "created": "2025-03-14T09:26:53Z",
      "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200, 800], "groupParents": [],
      "strokes": [
        {"key": "BBBBBBBB-0000-4000-8000-000000000001", "tool": "pencil",
         "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [[1, 2], [3.5, 4]], "z": 0},
        {"key": "BBBBBBBB-0000-4000-8000-000000000002", "tool": "pencil",
         "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [[10, 20]], "text": "Note", "z": 2,
         "note": {"paper": {"r": 1, "g": 1, "b": 0, "a": 1}, "size": [100, 80]}}],
      "images": [
        {"id": "AAAAAAAA-0000-4000-8000-000000000001", "frame": [[0, 0], [10, 10]], "z": 1,
         "card": {"kind": "paper", "size": "card", "title": "T", "site": "s", "record": {"type": "book"}}}],
      "pins": [{"id": "99999999-0000-4000-8000-000000000001",
                "thing": "AAAAAAAA-0000-4000-8000-000000000001", "at": [0.5, 0.5]}],
      "threads": []})");
    return *core::convert::sheet_from_file(*file);
  }();
  return sheet;
}

const char* const kThings[] = {"BBBBBBBB-0000-4000-8000-000000000001", "BBBBBBBB-0000-4000-8000-000000000002",
                               "AAAAAAAA-0000-4000-8000-000000000001",
                               "99999999-0000-4000-8000-000000000001"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto live = doc::new_document(base());
  if (!live.ok()) std::abort();
  if (size > 0 && data[0] == 1) {
    auto peer = doc::new_document(base());
    if (!peer.ok() || !peer->doc.set_peer_id(0x5EED).ok()) std::abort();
    Script s{data + 1, size - 1};
    for (int ops = 0; !s.done() && ops < 64; ++ops) {
      const uint8_t op = s.byte();
      const char* const roots[] = {"nodes", "nodes", "pins", "sheet"};
      const yerl::MapHandler root = doc::root_map(peer->doc, roots[op % 4]);
      std::optional<yerl::MapHandler> target = root;
      if (op % 4 != 3) target = child(root, kThings[s.byte() % std::size(kThings)]);
      if (target && (op & 0x10)) target = child(*target, "card");
      if (!target) continue;
      const std::string key = (op & 0x20) ? s.text() : kKeys[s.byte() % std::size(kKeys)];
      if (op & 0x40) {
        (void)doc::remove(*target, key);
      } else {
        (void)doc::set(*target, key, value(s));
      }
      doc::commit(peer->doc, false);
    }
    auto changes = doc::changes_since(*peer, doc::version_bytes(*live));
    if (!changes.ok()) {
      std::fprintf(stderr, "%s\n", changes.error().message().c_str());
      std::abort();
    }
    if (auto merged = doc::merge(*live, *changes); !merged.ok()) {
      std::fprintf(stderr, "%s\n", merged.error().message().c_str());
      std::abort();
    }
  } else {
    (void)doc::merge(*live, std::span<const uint8_t>(data, size));
  }

  auto read = doc::read_back(*live);
  if (!read.ok()) return 0;
  auto text = core::convert::sheet_for_file(**read).to_readable_json();
  if (!text.ok()) return 0;
  auto file = core::SheetV1::from_json(*text);
  if (!file.ok()) std::abort();
  auto again = core::convert::sheet_from_file(*file);
  if (!again.ok() || core::convert::sheet_for_file(*again).to_json() != *text) std::abort();
  return 0;
}
