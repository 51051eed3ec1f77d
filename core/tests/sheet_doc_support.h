// A sheet with one thing of every kind, and a document that holds it, for the sheet document's
// reader and writer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/doc/doc_access.h"
#include "core/doc/order_keys.h"
#include "core/doc/sheet_reader.h"
#include "core/doc/sheet_writer.h"

namespace core::doc::testing {

// The text must be a valid UUID, because the parse result is dereferenced without a check.
inline Uuid id(const char* text) { return *Uuid::parse(text); }

// The ids are fixed so that tests can name each thing. The first block tells the sorts apart: D
// for nodes, 9 for pins, 7 for the thread and A for groups.
inline const Uuid kSheet = id("11111111-2222-4333-8444-555555555555");
inline const Uuid kPicture = id("DDDDDDDD-0000-4000-8000-000000000001");
inline const Uuid kInk = id("DDDDDDDD-0000-4000-8000-000000000002");
inline const Uuid kSticker = id("DDDDDDDD-0000-4000-8000-000000000003");
inline const Uuid kNote = id("DDDDDDDD-0000-4000-8000-000000000004");
inline const Uuid kArea = id("DDDDDDDD-0000-4000-8000-000000000005");
inline const Uuid kWords = id("DDDDDDDD-0000-4000-8000-000000000006");
inline const Uuid kPin1 = id("99999999-0000-4000-8000-000000000001");
inline const Uuid kPin2 = id("99999999-0000-4000-8000-000000000002");
inline const Uuid kThread = id("77777777-0000-4000-8000-000000000001");
inline const Uuid kGroup1 = id("AAAAAAAA-0000-4000-8000-000000000001");
inline const Uuid kGroup2 = id("AAAAAAAA-0000-4000-8000-000000000002");

// The parameter has the type of the stroke's own variant, so callers can pass an Ink, a Sticker or
// another kind directly. Each stroke made here has two points.
inline Stroke stroke(decltype(Stroke::kind) kind) {
  return Stroke{"pencil", Rgba{0, 0, 0.5, 1}, {{0, 0}, {20, 30.25}}, std::nullopt,
                2,        std::nullopt,       std::move(kind)};
}

// Every kind of thing, pins, a thread and nested groups. Without `texts` it holds no text
// containers: no words, no note or area text and no thread label.
inline CoreSheet sample_sheet(bool texts) {
  CoreSheet s;
  s.id = kSheet;
  s.name = "Ideas";
  // Quarters and halves of a second are exact in a double, so the times can be compared for
  // equality after a round trip.
  s.created = 1741939500.25;
  s.modified = 1741943000.5;
  s.canvas_w = 800;
  s.canvas_h = 600;

  Card card = *Card::from_json(R"({"kind":"paper","size":"card","title":"On Things","site":"example.org",
      "page":3,"authors":["A. B."],"record":{"type":"book","fields":{"title":"On Things"}}})");
  s.nodes.push_back({kPicture, 50, 60, kGroup1,
                     Picture{200, 100, std::nullopt, "https://example.org", "Example", std::nullopt, card}});
  // Both ends of the tie name things on this sheet, though the sticker is only added afterwards.
  Stroke ink = stroke(Ink{
      std::string("hatch"),
      TieV1{id("CCCCCCCC-0000-4000-8000-000000000001"), kPicture, kSticker, {0, 0}, {20, 30.25}, 7, true}});
  // One pressure for each of the stroke's two points.
  ink.pressures = std::vector<double>{0.5, 0.75};
  ink.angle = 0.25;
  s.nodes.push_back({kInk, 40, 40, kGroup1, ink});
  s.nodes.push_back({kSticker, 100, 100, std::nullopt, stroke(Sticker{"heart"})});
  std::optional<std::string> note_text, area_text;
  if (texts) {
    note_text = "Buy milk";
    area_text = "Zone";
  }
  s.nodes.push_back(
      {kNote, 200, 300, std::nullopt, stroke(Note{note_text, Rgba{1, 0.9, 0.5, 1}, 160, 120, true, 18})});
  s.nodes.push_back({kArea, 0, 0, kGroup2, stroke(Area{area_text, 300, 200, 12})});
  if (texts) s.nodes.push_back({kWords, 5, 500, std::nullopt, stroke(Words{"Hello", 18, 240})});

  // Pins refer to nodes by id and the thread refers to pins, so removing a node from the sample
  // means changing these too.
  s.pins.push_back({kPin1, kPicture, {0.5, 0.5}, Rgba{1, 0, 0, 1}});
  s.pins.push_back({kPin2, kSticker, {0.25, 0.75}, std::nullopt});
  s.threads.push_back({kThread, kPin1, kPin2, Rgba{0, 1, 0, 1},
                       texts ? std::optional<std::string>("because") : std::nullopt, true});
  // Group 1, with the picture and the ink, lies inside group 2, which holds the area.
  s.group_parents = {{kGroup1, kGroup2}};
  return s;
}

// A document that holds a sheet, written into an empty document the way the writer writes every
// later version.
struct SheetDoc {
  yerl::YerlDoc doc;
  OrderKeys keys;
  CoreSheet current;
  std::vector<std::string> origins;  // of every commit
  // Declared last because it uses doc and its callback fills origins: both exist before it and
  // outlive it. The callback holds this object's address, so the object must stay where it was
  // made.
  yerl::Subscription sub = doc.subscribe_root(
      [this](const yerl::DiffEvent& e) { origins.emplace_back(e.batch->origin.as_str()); });

  explicit SheetDoc(const CoreSheet& sheet) {
    doc.start_auto_commit();
    // The id and schema are set directly, before the first write. Then current starts as an empty
    // sheet with the same id, so write passes on the rest of the sheet as changes.
    EXPECT_TRUE(set(root_map(doc, "sheet"), "id", sheet.id.to_string()));
    EXPECT_TRUE(set(root_map(doc, "sheet"), "schema", yerl::YerlValue::i64(2)));
    current.id = sheet.id;
    write(sheet);
    // Forgets the commits of the set-up, so tests see only the origins of later writes.
    origins.clear();
  }

  // Writes the next version; answers the number of operations it made.
  int64_t write(const CoreSheet& next, bool background = false) {
    const int64_t before = doc.op_count();
    auto done = write_changes(doc, current, next, background, keys);
    EXPECT_TRUE(done) << done.error().message();
    // The next call compares against this version, so versions must be written through this method
    // to keep current in step with the document.
    current = next;
    return doc.op_count() - before;
  }

  // The thing must already be in that root map, as a map of its own, because each lookup is
  // dereferenced unchecked.
  yerl::MapHandler record(std::string_view root, const Uuid& thing) const {
    auto child = root_map(doc, root).get_(thing.to_string());
    return *yerl::MapHandler::from_handler(*(*child)->handler());
  }
  std::optional<yerl::YerlValue> field(std::string_view root, const Uuid& thing, std::string_view key) const {
    return *record(root, thing).get(key);
  }
  // The node must have a depth, and it is stored as text, not as a number.
  std::string z(const Uuid& node) const { return field("nodes", node, "z")->as_string()->str(); }

  // Reads the document afresh and takes nothing from current, so comparing the two tests what was
  // really written.
  LoadedSheet load() const {
    auto loaded = load_sheet(doc);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return *loaded;
  }
};

}  // namespace core::doc::testing
