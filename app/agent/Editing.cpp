// The editing tools' bodies: move, resize, rewrite, delete, group, ungroup, connect, disconnect,
// arrange and lay out things already on the sheet on screen, plus the threads and layouts that
// builds share. Each runs inside one edit run.
#include <algorithm>
#include <cmath>

#include "app/agent/Agent.h"
#include "app/canvas/CanvasEditing.h"
#include "app/sounds/Sounds.h"
#include "core/geometry/tidy.h"

namespace agent {

using sheets::Uuid;

namespace {

// The first id that fails to resolve ends the lookup with its error, so a body calling this before
// any change acts on every thing or on none. An empty `ids` gives an empty list rather than an
// error; a body that needs at least one thing checks for that itself.
Answer<std::vector<Item>> lookUp(const std::vector<std::string>& ids, Run& run) {
  std::vector<Item> out;
  for (const auto& id : ids) {
    VOVA_TRY(item, Agent::thing(id, run));
    out.push_back(item);
  }
  return out;
}

// The ids of things, each given its key when it had none.
std::vector<Uuid> idsOf(const std::vector<Item>& items, Run& run) {
  std::vector<Uuid> out;
  for (const auto& item : items) out.push_back(run.model().thingID(item));
  return out;
}

json::Array texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return out;
}

// One thread between two things, pinned at their top middles: the ids the edit added, or none
// when it answered nothing.
std::optional<std::vector<Uuid>> threadBetween(canvas::CanvasEditing& model, const Item& from, const Item& to,
                                               const sheets::RGBA& colour,
                                               const std::optional<std::string>& label, bool arrow) {
  // The pin is kept as fractions of the thing's box. The thing's top is at the box's largest y,
  // hence `bottom()`. A box 200 by 100 gives an inset of 8 and the pin (0.5, 0.92); at 300 high
  // the inset stops at 9, giving y 0.97. The floor of 1.0 keeps an empty box from dividing by
  // zero.
  auto pinAt = [](const QRectF& box) {
    QPointF p(box.center().x(), box.bottom() - std::min(0.08 * box.height(), 9.0));
    return QPointF((p.x() - box.left()) / std::max(box.width(), 1.0),
                   (p.y() - box.top()) / std::max(box.height(), 1.0));
  };
  QPointF pa = pinAt(model.thingBox(from)), pb = pinAt(model.thingBox(to));
  core::edit::cases::Connect edit;
  edit.a = model.thingID(from).to_string();
  edit.b = model.thingID(to).to_string();
  edit.ax = pa.x();
  edit.ay = pa.y();
  edit.bx = pb.x();
  edit.by = pb.y();
  edit.color = {colour.r, colour.g, colour.b, colour.a};
  edit.label = label;
  edit.arrow = arrow;
  // Counted before the threads are replaced below, so the sound plays only when the edit really
  // added one.
  size_t before = model.threads().size();
  auto answer = model.edits().apply(edit, false, false);
  if (!answer) return std::nullopt;
  // The answer carries the sheet's pins and threads after the edit. Both are put into the model
  // together, before it is marked changed and redrawn, so that no thread is shown without its
  // pins.
  model.setPins(answer->sheet.pins);
  model.setThreads(answer->sheet.threads);
  model.setDirty(true);
  model.display();
  if (model.threads().size() > before) shell::Sounds::play("thunk", 0, 0.6);
  return answer->added;
}

// A synchronous body as the run takes it.
template <class F>
Body body(F work) {
  // `work` is held by value and the bodies capture by value too, so a body stays usable after the
  // tool method that built it has returned. `done` is called before the body returns.
  return [work](const std::shared_ptr<Run>& run, Then<Placed> done) { done(work(*run)); };
}

}  // namespace

// --- move, resize, words ----------------------------------------------------------------------

void Agent::move(const Args& args, Then<json::Value> done) {
  std::vector<std::string> ids = args.strings("ids");
  // Checked before the run, so a number that is not finite is answered without starting an edit.
  for (const char* key : {"dx", "dy", "x", "y", "gap"})
    if (auto given = finite(args, key); !given) return done(vova::err(given.error()));
  runEdit(args.string("sheet"), body([ids, args](Run& run) -> Answer<Placed> {
            VOVA_TRY(things, lookUp(ids, run));
            if (things.empty()) return vova::err(std::string("Say which things, by their ids."));
            auto& model = run.model();
            // The key is taken before anything moves, because the first thing is found again by it
            // after it is placed.
            Uuid first = model.thingID(things.front());
            auto dx = args.number("dx"), dy = args.number("dy");
            bool beside = false;
            for (const char* key : {"below", "above", "right_of", "left_of"})
              beside = beside || args.string(key);
            // An offset wins over x and over the beside keys when several are given. A missing
            // half counts as 0: `dx` 40 alone moves everything by (40, 0).
            if (dx || dy) {
              model.moveThings(things, std::nullopt, QPointF(dx.value_or(0), dy.value_or(0)));
            } else if (args.number("x") || beside) {
              // Only the first thing is placed; the others follow by the distance its middle
              // travelled, which keeps their positions relative to it. If that middle goes from
              // (100, 100) to (300, 150), each of the others moves by (200, 50).
              QRectF before = model.thingBox(things.front());
              VOVA_TRY_VOID(placeBeside(first, args, {}, run));
              // Looked up afresh so that the box read is the one after placing. If the thing is
              // not found, `after` equals `before` and the shift is zero.
              auto item = model.itemForIdPrefix(first.to_string());
              QRectF after = item ? model.thingBox(*item) : before;
              QPointF shift = after.center() - before.center();
              for (size_t i = 1; i < things.size(); ++i) model.moveThings({things[i]}, std::nullopt, shift);
            } else {
              return vova::err(
                  std::string("Give x and y (where the first thing's middle goes), "
                              "below/above/right_of/left_of another thing, "
                              "or dx and dy."));
            }
            return Placed{idsOf(things, run), {}};
          }),
          std::move(done));
}

void Agent::resize(const std::string& id, double width, std::optional<double> height,
                   const std::optional<std::string>& sheet, Then<json::Value> done) {
  if (!std::isfinite(width)) return done(vova::err(std::string("`width` needs a finite number.")));
  if (height && !std::isfinite(*height))
    return done(vova::err(std::string("`height` needs a finite number.")));
  // Zero and negative widths are refused here; NaN and infinities were already answered above. A
  // height left out is passed on as none, for the model to settle.
  if (!(width > 0)) return done(vova::err(std::string("`width` needs a number above 0.")));
  if (height && !(*height > 0)) return done(vova::err(std::string("`height` needs a number above 0.")));
  runEdit(sheet, body([id, width, height](Run& run) -> Answer<Placed> {
            VOVA_TRY(item, thing(id, run));
            if (!run.model().resizeThing(item, width, height))
              return vova::err(std::string("Only pictures, cards and sticky notes can be resized."));
            return Placed{{run.model().thingID(item)}, {}};
          }),
          std::move(done));
}

void Agent::editText(const std::string& id, const std::string& text, const std::optional<std::string>& sheet,
                     Then<json::Value> done) {
  runEdit(sheet, body([id, text](Run& run) -> Answer<Placed> {
            VOVA_TRY(item, thing(id, run));
            if (!run.model().editText(item, text))
              return vova::err(std::string("Only sticky notes, words and quotes have words to change."));
            return Placed{{run.model().thingID(item)}, {}};
          }),
          std::move(done));
}

// --- delete, group, ungroup ---------------------------------------------------------------------

void Agent::structure(Structure what, const std::vector<std::string>& ids,
                      const std::optional<std::string>& sheet, Then<json::Value> done) {
  // The ids are resolved before the switch, so one unknown id stops any of the three actions
  // before it changes something.
  runEdit(sheet, body([what, ids](Run& run) -> Answer<Placed> {
            VOVA_TRY(things, lookUp(ids, run));
            auto& model = run.model();
            switch (what) {
              case Structure::remove:
                // Answered as deleted, nothing would be.
                if (things.empty()) return vova::err(std::string("Say which things, by their ids."));
                model.deleteThings(things);
                return Placed{
                    {},
                    {{"deleted", texts(ids)}, {"note", forAgent("\u2318Z in Vovadavare brings them back.")}}};
              // Having too few things, or things already sharing one group, is for `groupThings`
              // to detect: it gives no group, and that becomes the error.
              case Structure::group: {
                auto group = model.groupThings(things);
                if (!group)
                  return vova::err(std::string("Give two or more things (not all in one group already)."));
                return Placed{{}, {{"group", group->to_string()}}};
              }
              case Structure::ungroup:
                model.ungroupThings(things);
                return Placed{{}, {{"ungrouped", texts(ids)}}};
            }
            // Reached only for a value outside the three cases, since each of them returns.
            return Placed{};
          }),
          std::move(done));
}

// --- threads -------------------------------------------------------------------------------------

Agent::Answer<Uuid> Agent::addThread(const Args& thread, Run& run) {
  VOVA_TRY(fromText, thread.required("from"));
  VOVA_TRY(from, thing(fromText, run));
  VOVA_TRY(toText, thread.required("to"));
  VOVA_TRY(to, thing(toText, run));
  // The colour used when none is given. Text that `parseColor` refuses ends the call with its
  // error instead of falling back to this.
  sheets::RGBA colour = sheets::Pin::colors()[0];
  if (auto text = thread.string("color")) {
    VOVA_TRY(read, parseColor(*text));
    colour = read;
  }
  auto label = thread.string("label");
  bool arrow = thread.boolean("arrow").value_or(false);
  auto& model = run.model();
  Uuid a = model.thingID(from), b = model.thingID(to);
  auto refused = [&] {
    return vova::err("A thread needs two different things (" + thread.string("from").value_or("") + " and " +
                     thread.string("to").value_or("") + ").");
  };
  // Compares keys, not the texts given, so two texts that resolve to the same thing are caught. It
  // comes before typing is ended and held things are put down, so this refusal leaves those as
  // they were.
  if (a == b) return refused();
  model.endTyping();
  model.putDown();
  auto added = threadBetween(model, from, to, colour, label, arrow);
  // No answer from the edit and an answer that added nothing are refused alike, which also ensures
  // `front()` below has an element.
  if (!added || added->empty()) return refused();
  return added->front();
}

void Agent::connect(std::vector<json::Object> pairs, const std::optional<std::string>& sheet,
                    Then<json::Value> done) {
  if (pairs.empty())
    return done(vova::err(std::string("Say which two things to connect (from and to), or give `pairs`.")));
  // Read before `pairs` is moved into the body, as a moved-from vector has no dependable size.
  size_t count = pairs.size();
  runEdit(sheet, body([pairs = std::move(pairs), count](Run& run) -> Answer<Placed> {
            // Pairs are joined in order and the first that fails ends the body with its error, so
            // the count is answered only when every pair succeeded.
            for (const auto& pair : pairs) VOVA_TRY_VOID(addThread(Args{pair}, run));
            return Placed{{}, {{"threads", static_cast<int64_t>(count)}}};
          }),
          std::move(done));
}

void Agent::disconnect(const std::string& from, const std::string& to,
                       const std::optional<std::string>& sheet, Then<json::Value> done) {
  runEdit(sheet, body([from, to](Run& run) -> Answer<Placed> {
            VOVA_TRY(a, thing(from, run));
            VOVA_TRY(b, thing(to, run));
            if (!run.model().disconnectThings(a, b))
              return vova::err(std::string("There's no thread between those two."));
            return Placed{{}, {{"disconnected", json::Array{from, to}}}};
          }),
          std::move(done));
}

void Agent::arrange(const std::vector<std::string>& ids, bool toFront,
                    const std::optional<std::string>& sheet, Then<json::Value> done) {
  runEdit(sheet, body([ids, toFront](Run& run) -> Answer<Placed> {
            VOVA_TRY(things, lookUp(ids, run));
            run.model().arrangeThings(things, toFront);
            // The key tells which way the things went, and the ids are echoed as the caller gave
            // them.
            return Placed{{}, {{toFront ? "brought_to_front" : "sent_to_back", texts(ids)}}};
          }),
          std::move(done));
}

// --- layouts -------------------------------------------------------------------------------------

namespace {

// Names must match exactly, in lower case. Applying and planning a layout both go through this, so
// they accept the same styles.
Answer<std::string> knownStyle(const std::string& style) {
  if (style == "grid" || style == "row" || style == "column" || style == "timeline") return style;
  return vova::err("There's no layout called \u201c" + style + "\u201d: use grid, row, column or timeline.");
}

// Gives one box per id in the same order. An id with no thing gets an empty box instead of being
// skipped, so that indexes still match `ids`.
std::vector<QRectF> boxesOf(const std::vector<Uuid>& ids, canvas::CanvasEditing& model) {
  std::vector<QRectF> boxes;
  for (const auto& id : ids) {
    auto item = model.itemForIdPrefix(id.to_string());
    boxes.push_back(item ? model.thingBox(*item) : QRectF());
  }
  return boxes;
}

// How many timeline cells fit across the view; 1 when fewer than two.
int64_t acrossView(double widest, double gap, canvas::CanvasEditing& model) {
  // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing. With 1100
  // visible, widest 200 and gap 30, (1100 - 80 + 30) / 230 is 4.56, so 4 cells fit.
  double q = std::trunc((model.viewState().visible.width() - 80 + gap) / (widest + gap));
  // A zero divisor gives a quotient that is not finite, which becomes 1. The cap at 1e9 comes
  // before the cast, since converting a double too large for the integer is undefined.
  return std::isfinite(q) && q >= 2 ? static_cast<int64_t>(std::min(q, 1e9)) : 1;
}

// The count the core takes: 0 and below are 0, which it reads as one column.
uint32_t coreColumns(int64_t columns) {
  // Clamped before the cast, because -1 converted directly would wrap to 4294967295 columns.
  return static_cast<uint32_t>(std::clamp<int64_t>(columns, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

Agent::Answer<void> Agent::applyLayout(const std::vector<Uuid>& ids, const std::string& style,
                                       std::optional<int64_t> columns, std::optional<QPointF> middle,
                                       double gap, const sheets::RGBA& colour, canvas::CanvasEditing& model) {
  // Checked before anything moves, so an unknown style leaves the sheet alone.
  VOVA_TRY_VOID(knownStyle(style));
  auto boxes = boxesOf(ids, model);
  double widest = ids.empty() ? 200 : 0;
  for (const auto& b : boxes) widest = std::max(widest, b.width());
  auto n = static_cast<int64_t>(ids.size());
  // Rows and columns ignore `columns`. A grid without it is made nearly square: 5 things give
  // ceil(2.24) = 3 columns. A timeline without it takes what fits the view.
  int64_t count = style == "row"      ? n
                  : style == "column" ? 1
                  : style == "grid" ? columns.value_or(static_cast<int64_t>(std::ceil(std::sqrt(double(n)))))
                                    : columns.value_or(acrossView(widest, gap, model));
  std::vector<core::Frame> frames;
  for (const auto& b : boxes) frames.push_back({b.x(), b.y(), b.width(), b.height()});
  std::optional<core::Spot> centre;
  if (middle) centre = core::Spot{middle->x(), middle->y()};
  auto spots = core::tidy::arrange_grid(frames, coreColumns(count), gap, centre, std::nullopt);
  // Spots are matched to ids by index. An id with no thing is passed over without shifting the
  // others.
  for (size_t i = 0; i < ids.size() && i < spots.size(); ++i)
    if (auto item = model.itemForIdPrefix(ids[i].to_string()))
      model.moveThings({*item}, QPointF(spots[i].x, spots[i].y), std::nullopt);
  if (style != "timeline") return {};
  // Each thing is joined to the next with an arrow, so 4 things get up to 3 threads. Missing
  // things and a thing repeated next to itself are passed over, and a thread that the edit refuses
  // does not fail the layout.
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    auto a = model.itemForIdPrefix(ids[i].to_string()), b = model.itemForIdPrefix(ids[i + 1].to_string());
    if (!a || !b || *a == *b) continue;
    threadBetween(model, *a, *b, colour, std::nullopt, true);
  }
  return {};
}

// Works out the room a layout would take without moving anything, counting every cell as wide as
// the widest thing and as high as the tallest.
Agent::Answer<QSizeF> Agent::planLayout(const std::vector<Uuid>& ids, const std::string& style,
                                        std::optional<int64_t> columns, double gap,
                                        canvas::CanvasEditing& model) {
  VOVA_TRY_VOID(knownStyle(style));
  auto boxes = boxesOf(ids, model);
  double widest = 0, tallest = 0;
  for (const auto& b : boxes) widest = std::max(widest, b.width()), tallest = std::max(tallest, b.height());
  auto n = static_cast<int64_t>(ids.size());
  int64_t c = 1;
  if (style == "row") {
    c = std::max<int64_t>(n, 1);
  } else if (style == "grid") {
    // Capped at the number of things, so asking for 5 columns with 3 things does not count empty
    // cells in the width.
    c = std::min(columns.value_or(static_cast<int64_t>(std::ceil(std::sqrt(double(n))))), n);
  } else if (style == "timeline") {
    int64_t q = acrossView(widest, gap, model);
    c = columns ? std::min(*columns, n) : std::min(q, n);
  }
  // Keeps the division below from dividing by zero when there are no things or `columns` is 0 or
  // less.
  c = std::max<int64_t>(c, 1);
  // Division rounded up: 7 things in 3 columns give (7 + 2) / 3 = 3 rows.
  int64_t rows = (n + c - 1) / c;
  // The last cell in each direction has no gap after it. With 3 columns, widest 200 and gap 30,
  // the width is 3 * 230 - 30 = 660.
  return QSizeF(double(c) * (widest + gap) - gap, double(rows) * (tallest + gap) - gap);
}

void Agent::layout(const Args& args, Then<json::Value> done) {
  std::vector<std::string> ids = args.strings("ids");
  auto style = args.required("style");
  if (!style) return done(vova::err(style.error()));
  std::optional<int64_t> columns;
  if (auto given = args.number("columns")) {
    double whole = std::trunc(*given);
    // The fraction is dropped first, so 3.7 counts as 3. The bounds keep the cast below defined
    // and the count within the core's 32 bits. Zero and negative counts pass, and end as one
    // column.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0 || whole > 4294967295.0)
      return done(vova::err(std::string("`columns` needs a whole number in range.")));
    columns = static_cast<int64_t>(whole);
  }
  for (const char* key : {"gap", "x", "y"})
    if (auto given = finite(args, key); !given) return done(vova::err(given.error()));
  double gap = args.number("gap").value_or(30);
  std::optional<QPointF> middle;
  // Both coordinates are needed for a middle; one alone leaves it unset.
  if (auto x = args.number("x"), y = args.number("y"); x && y) middle = QPointF(*x, *y);
  auto colourText = args.string("color");
  runEdit(args.string("sheet"),
          body([ids, style = *style, columns, gap, middle, colourText](Run& run) -> Answer<Placed> {
            std::vector<Uuid> things;
            for (const auto& id : ids) {
              VOVA_TRY(uuid, thingID(id, run));
              things.push_back(uuid);
            }
            // The colour of a timeline's threads; the other styles draw none. Given text is parsed
            // whatever the style, and before the layout, so a colour that is refused stops the
            // call before anything moves.
            sheets::RGBA colour = sheets::Pin::colors()[4];
            if (colourText) {
              VOVA_TRY(read, parseColor(*colourText));
              colour = read;
            }
            VOVA_TRY_VOID(applyLayout(things, style, columns, middle, gap, colour, run.model()));
            // Called after the layout, so that it works with the things in their new places.
            return Placed{things, fitAfterChanges(run.model())};
          }),
          std::move(done));
}

}  // namespace agent
