// The structural edits of a sheet: one `Edit` value names the operation and its arguments as they
// cross from the application (ids as texts); `apply` carries it out on a working copy of the sheet.
// Ids that do not read name nothing: in lists they are passed over, and a required one that does
// not read makes the edit change nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/convert.h"
#include "core/doc/sheet_model.h"
#include "core/edit/selection.h"
#include "core/records/stroke.h"
#include "core/types.h"

namespace core::edit {

enum class Reorder { Forward, Backward, Front, Back };

namespace cases {
struct Reorder {
  std::vector<std::string> ids;
  edit::Reorder how;
};
struct Group {
  std::vector<std::string> ids;
  std::optional<std::string> within;
};
struct Ungroup {
  std::vector<std::string> ids;
  std::optional<std::string> within;
};
struct Delete {
  std::vector<std::string> ids;
};
struct Paste {
  std::string clip;  // ClipV1 JSON
  double dx = 0;
  double dy = 0;
  std::map<std::string, std::string> ids;  // old id to new id
};
struct LeaveGroups {
  std::vector<std::string> ids;
};
struct StickPin {
  std::string thing;
  double x = 0;
  double y = 0;
  std::optional<Colour> color;
};
struct MovePin {
  std::string pin;
  std::string thing;
  double x = 0;
  double y = 0;
};
struct PullPin {
  std::string pin;
};
struct Tie {
  std::string from;
  std::string to;
  Colour color;
};
struct CutThread {
  std::string thread;
};
struct LabelThread {
  std::string thread;
  std::string label;
};
struct PointThread {
  std::string thread;
  std::optional<std::string> to;
};
struct ColourThread {
  std::string thread;
  Colour color;
};
struct ColourPin {
  std::string pin;
  Colour color;
};
struct Connect {
  std::string a;
  std::string b;
  double ax = 0;
  double ay = 0;
  double bx = 0;
  double by = 0;
  Colour color;
  std::optional<std::string> label;
  bool arrow = false;
};
struct Disconnect {
  std::string a;
  std::string b;
};
struct MovePart {
  std::optional<std::string> group;
  std::optional<std::string> thing;
  std::optional<std::string> within;
  uint32_t to = 0;
};
struct Join {
  std::vector<std::string> marks;
  std::string holder;
};
struct Recolour {
  std::map<std::string, Colour> colours;
};
struct Repaper {
  std::map<std::string, Colour> papers;
};
struct Fill {
  std::vector<std::string> ids;
  std::optional<std::string> fill;
};
}  // namespace cases

using Edit = std::variant<cases::Reorder, cases::Group, cases::Ungroup, cases::Delete, cases::Paste,
                          cases::LeaveGroups, cases::StickPin, cases::MovePin, cases::PullPin, cases::Tie,
                          cases::CutThread, cases::LabelThread, cases::PointThread, cases::ColourThread,
                          cases::ColourPin, cases::Connect, cases::Disconnect, cases::MovePart, cases::Join,
                          cases::Recolour, cases::Repaper, cases::Fill>;

// What an edit did to the working copy.
struct Applied {
  bool changed = false;
  std::optional<Uuid> group;  // made or chosen by group and join
  std::vector<Uuid> added;    // in the order made
};

// Carries out one edit on `sheet`. A paste takes its clip from `clip`, read beforehand; without
// one a paste changes nothing.
Applied apply(doc::CoreSheet& sheet, const Edit& edit, const convert::CoreClip* clip);

bool reorder(doc::CoreSheet& sheet, const IdSet& ids, Reorder how);
// Removes the chosen things, then prunes.
bool remove(doc::CoreSheet& sheet, const IdSet& ids);
std::optional<Uuid> stick_pin(doc::CoreSheet& sheet, const Uuid& thing, Spot at,
                              const std::optional<Rgba>& color);
bool move_pin(doc::CoreSheet& sheet, const Uuid& pin, const Uuid& thing, Spot at);
// Removes the pin and every thread tied to it.
bool pull_pin(doc::CoreSheet& sheet, const Uuid& pin);
std::optional<Uuid> tie(doc::CoreSheet& sheet, const Uuid& from, const Uuid& to, const Rgba& color);
bool cut_thread(doc::CoreSheet& sheet, const Uuid& thread);
// The label trimmed of white space; empty means none.
bool label_thread(doc::CoreSheet& sheet, const Uuid& thread, const std::string& label);
// Points the thread's arrow at its end `to` (swapping ends when needed); none clears the arrow.
bool point_thread(doc::CoreSheet& sheet, const Uuid& thread, const std::optional<Uuid>& to);
bool colour_thread(doc::CoreSheet& sheet, const Uuid& thread, const Rgba& color);
bool colour_pin(doc::CoreSheet& sheet, const Uuid& pin, const Rgba& color);

// Connecting two things; new pins stand at a and b.
struct Link {
  Uuid a;
  Uuid b;
  Spot at_a;
  Spot at_b;
  Rgba color;
  std::optional<std::string> label;
  bool arrow = false;
};
// The thread joining the two things' first pins, made or updated; none when an end resolves to
// no pin, and then no pin is added.
std::optional<Uuid> connect(doc::CoreSheet& sheet, const Link& link);
// Cuts every thread between a pin of `a` and a pin of `b`.
bool disconnect(doc::CoreSheet& sheet, const Uuid& a, const Uuid& b);

bool recolour(doc::CoreSheet& sheet, const std::map<Uuid, Rgba>& colours);
bool repaper(doc::CoreSheet& sheet, const std::map<Uuid, Rgba>& papers);
bool fill(doc::CoreSheet& sheet, const IdSet& ids, const std::optional<std::string>& fill);

}  // namespace core::edit
