/*
 * Derives text and lists from a whole sheet: its markdown, its things in order, and the
 * handwriting that still needs reading. Handwriting takes two steps. First handwriting_pieces or
 * sheet_handwriting lists the pieces without a reading; then, once the application has read them,
 * merge_handwriting joins its words with the known ones into a new text, which can be passed as
 * `known` the next time. A SheetHandwriting carries the grouping from the first step to the
 * second, while the JSON form of the merge groups the sheet again.
 */
#include "service/sheet_text.h"

#include "core/records/sheet.h"
#include "core/store/things.h"
#include "core/text/sheet_markdown.h"
#include "core/writing/writings.h"
#include "service/sheet_files.h"

namespace service {

namespace {

// Kept in the core while the text stays the same: both steps around a reading read the file.
std::shared_ptr<const core::writing::Known> known_writings(std::optional<std::string_view> known) {
  // No text gives an empty Known and not a null pointer, because the callers dereference the
  // result without testing it.
  if (!known) return std::make_shared<const core::writing::Known>();
  return core::writing::read_known(*known);
}

}  // namespace

std::map<core::Uuid, core::Frame> frames_by_id(const std::map<std::string, core::Frame>& boxes) {
  std::map<core::Uuid, core::Frame> frames;
  for (const auto& [key, frame] : boxes) {
    // Should two keys parse to the same id, the one later in the map's text order wins, because
    // insert_or_assign replaces the earlier frame.
    if (auto id = core::Uuid::parse(key)) frames.insert_or_assign(*id, frame);
  }
  return frames;
}

Answer<std::string> sheet_markdown(std::string_view json, const std::map<std::string, core::Frame>& boxes,
                                   const std::optional<std::string>& folder, int32_t offset) {
  VOVA_TRY(sheet, sheet_from_json(json));
  return core::text::sheet_markdown(sheet, frames_by_id(boxes), folder, offset);
}

Answer<std::string> sheet_markdown(const core::doc::CoreSheet& sheet,
                                   const std::map<core::Uuid, core::Frame>& boxes,
                                   const std::optional<std::string>& folder, int32_t offset) {
  return core::text::sheet_markdown(sheet, boxes, folder, offset);
}

Answer<std::vector<SheetThing>> sheet_things(std::string_view json,
                                             const std::map<std::string, core::Frame>& boxes,
                                             const std::optional<std::string>& folder) {
  VOVA_TRY(sheet, sheet_from_json(json));
  std::vector<SheetThing> things;
  for (const core::text::Item& item : core::text::items(sheet, frames_by_id(boxes), folder)) {
    SheetThing thing;
    thing.id = item.id.to_string();
    thing.kind = core::text::kind_word(item.kind);
    thing.frame = item.frame;
    thing.text = item.text;
    thing.title = item.title;
    thing.link = item.link;
    thing.path = item.path;
    // The core holds the group as an id, so it needs its own step to text; a thing in no group
    // keeps an empty optional.
    if (item.group) thing.group = item.group->to_string();
    thing.label = core::text::Item::label(item, item.kind);
    things.push_back(std::move(thing));
  }
  return things;
}

namespace {

// Gives one reading for each input, in the same order, even when some of its keys are unusable.
std::vector<core::Writing> readings_of(const std::vector<ReadWriting>& read) {
  std::vector<core::Writing> readings;
  for (const ReadWriting& r : read) {
    core::Writing w;
    w.words = r.words;
    for (const std::string& key : r.strokes) {
      // A key that is no id is dropped but its reading stays: one good key and one bad key with
      // the words "tea" give a single stroke with "tea". If no key parses, the words go on with an
      // empty stroke list.
      if (auto id = core::Uuid::parse(key)) w.strokes.push_back(*id);
    }
    readings.push_back(std::move(w));
  }
  return readings;
}

// Writes the keys as text, the form in which the application names the strokes again in
// ReadWriting.
WritingPiece piece_out(const core::writing::Piece& piece) {
  WritingPiece out;
  for (const core::Uuid& key : piece.keys) out.strokes.push_back(key.to_string());
  out.frame = piece.box;
  return out;
}

}  // namespace

Answer<std::vector<WritingPiece>> handwriting_pieces(std::string_view json,
                                                     std::optional<std::string_view> known) {
  VOVA_TRY(sheet, sheet_from_json(json));
  std::vector<WritingPiece> pieces;
  for (const auto& piece : core::writing::pieces_to_read(sheet, known_writings(known)->writings))
    pieces.push_back(piece_out(piece));
  return pieces;
}

Answer<std::string> merge_handwriting(std::string_view json, std::optional<std::string_view> known,
                                      const std::vector<ReadWriting>& read) {
  VOVA_TRY(sheet, sheet_from_json(json));
  // Groups the sheet as `json` has it now, so strokes changed since the pieces were listed are
  // taken into account when readings are matched to pieces.
  return core::writing::to_json(
      core::writing::merge_read(*core::writing::grouping(sheet), *known_writings(known), readings_of(read)));
}

Answer<SheetHandwriting> sheet_handwriting(std::string_view json, std::optional<std::string_view> known) {
  VOVA_TRY(sheet, sheet_from_json(json));
  return sheet_handwriting(sheet, known);
}

SheetHandwriting sheet_handwriting(const core::doc::CoreSheet& sheet, std::optional<std::string_view> known) {
  SheetHandwriting out;
  out.pieces = core::writing::grouping(sheet);
  // One flag per piece, by the same index. With three pieces and a known set that finds the
  // second, the flags are 0, 1, 0, and to_read gets the first and third in that order.
  std::vector<bool> covered(out.pieces->pieces.size());
  // Held in a local because the loop walks its sets by reference; a temporary pointer could be the
  // last owner and free them before the loop body runs.
  auto readings = known_writings(known);
  // A set that finds no piece marks nothing, and two sets that find the same piece just set its
  // flag twice.
  for (const auto& set : readings->sets)
    if (auto at = out.pieces->find(set)) covered[*at] = true;
  // The pieces are copied, so to_read can be used or changed without touching the shared grouping.
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) out.to_read.push_back(out.pieces->pieces[i]);
  return out;
}

std::string merge_handwriting(const SheetHandwriting& sheet, std::optional<std::string_view> known,
                              const std::vector<core::Writing>& read) {
  // Stands in when `sheet` holds no grouping, as a default-made SheetHandwriting does. Being a
  // named object of the same const type, it lets the conditional below pick a reference and copy
  // neither grouping.
  const core::writing::Grouping none;
  return core::writing::to_json(
      core::writing::merge_read(sheet.pieces ? *sheet.pieces : none, *known_writings(known), read));
}

}  // namespace service
