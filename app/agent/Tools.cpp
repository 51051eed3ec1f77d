/*
 * Builds the table of tools an agent can call: each row holds a name, a description, the schema of
 * its arguments, the required ones, a read-only flag and the function that runs it. A call goes
 * first through the argument check that row wraps around the function, then to the Agent, and its
 * answer comes back through the ToolDone as content or an error. Schema pieces used by several
 * tools are built once in shared and merged for each tool by joined. The functions keep a
 * reference to the Agent, so it has to outlive the table.
 */
#include "app/agent/Tools.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "app/agent/Agent.h"

namespace agent {
namespace {

using Props = json::Object;

// An empty description leaves the key out altogether, so prop("string") gives just {"type":
// "string"}. A given one passes through forAgent first, as the tools' own descriptions do in row.
json::Object prop(std::string_view type, std::string_view description = {}) {
  json::Object p{{"type", std::string(type)}};
  if (!description.empty()) p.set("description", forAgent(description));
  return p;
}

// The values are listed in the order given: choice({"in", "out"}) adds "enum": ["in", "out"]. Only
// the description goes through forAgent; the values stay as written, which matters where code
// compares them, as arrange does with "back".
json::Object choice(std::initializer_list<std::string_view> values, std::string_view description = {}) {
  json::Object p = prop("string", description);
  json::Array list;
  for (auto v : values) list.emplace_back(std::string(v));
  p.set("enum", std::move(list));
  return p;
}

// `items` is the schema of one element and can itself describe an array, as in build's groups, a
// list of lists of strings.
json::Object listOf(json::Value items, std::string_view description) {
  json::Object p = prop("array", description);
  p.set("items", std::move(items));
  return p;
}

// Joins sets in order; a name already there keeps its schema.
Props joined(std::initializer_list<const Props*> sets) {
  Props out;
  // The order of the sets decides which schema is kept. In thingSchema both `own` and the note set
  // have a "text"; `own` comes first, so the agent reads what text means for a note, words or a
  // quote, not the note's wording alone.
  for (const Props* set : sets)
    for (const auto& [name, schema] : *set)
      if (!out.contains(name)) out.set(name, schema);
  return out;
}

// The five Props are sets of arguments to merge with a tool's own. The two schemas describe whole
// objects instead: they are the elements of build's `things` and `threads` and of connect's
// `pairs`.
struct Shared {
  Props sheet, ids, place, note, thread;
  json::Object threadSchema, thingSchema;
};

// Built at the first call and kept until the program ends; C++ runs the initializer once even if
// several threads arrive together. Callers get a const reference and copy what they need, so what
// one tool adds can't show up in another's schema.
const Shared& shared() {
  static const Shared built = [] {
    Shared s;
    s.sheet.set("sheet",
                prop("string",
                     "Which sheet (its id, or the start of it). Left out: the one on screen. Given: that "
                     "sheet is put on screen first."));
    s.ids.set("ids", listOf(prop("string"), "Ids of things on the sheet (from read_sheet or a reply)."));
    // Merged into the add tools, move and the things of build. No tool lists these names as
    // required, so a call may give a middle, a neighbour or no place at all.
    s.place = Props{
        {"x", prop("number", "Where its middle goes, across (x grows to the right).")},
        {"y", prop("number", "Where its middle goes, up (y grows UPWARDS).")},
        {"below", prop("string", "Put it under this thing (an id, or a ref from the same build).")},
        {"above", prop("string", "Put it over this thing.")},
        {"right_of", prop("string", "Put it to the right of this thing.")},
        {"left_of", prop("string", "Put it to the left of this thing.")},
        {"gap", prop("number", "Room between it and the thing it's beside (30).")},
    };
    // Serves add_note and the things of build, so a change here shows in both. The figures in
    // brackets, such as 200 for the width, are only text for the agent to read: changing one here
    // changes no default.
    s.note = Props{
        {"text", prop("string", "What's written on it. Keep it short: a few words to a couple of lines.")},
        {"title", prop("boolean", "Show the first line as a bold title.")},
        {"color", prop("string", "Butter, Pink, Mint or Sky, or #RRGGBB. Left out: the user's note colour.")},
        {"width", prop("number", "Its width (200).")},
        {"height",
         prop("number", "Its height (190). Given a size, the note keeps it: the words shrink to fit.")},
        {"font_size", prop("number", "Letter size (20).")},
    };
    s.thread = Props{
        {"from", prop("string", "One thing (an id, or a ref from the same build).")},
        {"to", prop("string", "The other.")},
        {"color", prop("string", "red, blue, yellow, green, black or #RRGGBB (red).")},
        {"label", prop("string", "A word or two on a tag halfway along, like \"led to\" or \"inspired\".")},
        {"arrow", prop("boolean", "Point it from `from` to `to`.")},
    };
    // Copies s.thread, which has to be filled by now. Each element needs both `from` and `to`,
    // whereas the connect tool requires neither, as its call may bring `pairs` instead.
    s.threadSchema =
        json::Object{{"type", "object"}, {"required", json::Array{"from", "to"}}, {"properties", s.thread}};
    // One flat set serves the different kinds, with the kind named at the start of a description
    // where an argument belongs to it. Only `kind` is required in the schema, because no other
    // argument applies to them all: a sticker has a number, a link has a url.
    Props own{
        {"ref",
         prop("string",
              "A name for it in this call, so threads, groups and placement can point at it before it has an "
              "id.")},
        {"kind", choice({"note", "words", "link", "quote", "picture", "sticker"})},
        {"text", prop("string", "note: what's on it. words: the words. quote: the words quoted.")},
        {"url", prop("string", "link: the page. picture: a picture's web address.")},
        {"source", prop("string", "quote: the page the words are from.")},
        {"path", prop("string", "picture: a file inside the zazez folder.")},
        {"group", prop("string", "sticker: its group (list_stickers).")},
        {"number", prop("integer", "sticker: its number in the group.")},
        {"size", prop("number", "words: letter size (28). sticker: how big, 1 is usual (96 points).")},
        {"angle", prop("number", "sticker: a tilt in degrees.")},
    };
    s.thingSchema = json::Object{{"type", "object"},
                                 {"required", json::Array{"kind"}},
                                 {"properties", joined({&own, &s.note, &s.place})}};
    return s;
  }();
  return built;
}

// Runs a synchronous operation and answers its value as JSON text.
template <class Run>
auto replying(Run run) {
  // `run` is copied into the returned function, which can be called again and again. The answer is
  // ready when `run` returns, so `done` is called before this function ends. The error is wrapped
  // anew because the operation's result and the one `done` takes hold different values. Making the
  // text can fail too, and that error reaches `done` by the same path as the content.
  return [run](const Args& args, ToolDone done) {
    auto answer = run(args);
    if (!answer)
      done(vova::err(answer.error()));
    else
      done(textContent(*answer));
  };
}

// Answers an operation that answers through a continuation, as JSON text.
Then<json::Value> asText(ToolDone done) {
  // `done` moves into the continuation, which keeps it alive if the answer comes after the tool's
  // function has returned. The caller's own `done` is spent from then on, so a function that
  // checks arguments itself reports their errors before it calls asText, as open_sheet does.
  return [done = std::move(done)](Agent::Answer<json::Value> answer) {
    if (!answer)
      done(vova::err(answer.error()));
    else
      done(textContent(*answer));
  };
}

// The connect tool's pairs: "pairs" when it is a list of objects, else the call itself when
// "from" is text, else none.
std::vector<json::Object> pairsOf(const Args& args) {
  if (const auto* pairs = args.values.find("pairs"); pairs && pairs->is_array()) {
    std::vector<json::Object> list;
    bool objects = true;
    for (const auto& item : pairs->items()) {
      // Once an item isn't an object the flag stays false for the rest of the loop. A list such as
      // [{"from": "a", "to": "b"}, "c"] is therefore passed over whole, never used in part.
      objects = objects && item.is_object();
      if (objects) list.push_back(*item.if_object());
    }
    // An empty list leaves the flag true as well, so it is returned as no pairs, even when the
    // call also has a `from`.
    if (objects) return list;
  }
  // The whole call stands in for one pair: its `from`, `to`, `color`, `label` and `arrow` have the
  // same names as in a listed pair. Its other arguments, such as `sheet`, come along in the copy.
  if (args.string("from")) return {args.values};
  return {};
}

// A row whose operation runs only on arguments its schema takes; `needed` gives a required
// argument's own text for when it is missing, and `loose` names the arguments the operation reads
// in more forms than the schema shows (view's `to`, a step or a level).
Tool row(std::string name, std::string_view description, Props properties, std::vector<std::string> required,
         bool readOnly, std::function<void(const Args&, ToolDone)> run,
         std::map<std::string, std::string> needed = {}, std::vector<std::string> loose = {}) {
  // The check gets a copy of its own, so taking the loose names out leaves the published schema
  // whole. With `to` loose, view still shows the agent "in" and "out", but checkArguments isn't
  // given that schema, and the value goes on to agent.view as it came.
  Props checking = properties;
  for (const auto& key : loose) checking.erase(key);
  // `required` is copied here, not moved, because the Tool below takes it too. `properties` can be
  // moved there only because `checking` already has its copy.
  auto checked = [checking = std::move(checking), required, needed = std::move(needed), run = std::move(run)](
                     const Args& args, ToolDone done) {
    // On a refusal `done` gets the error and `run` isn't called, so the operation never starts on
    // arguments that don't fit.
    if (auto fits = checkArguments(checking, required, args, needed); !fits)
      return done(vova::err(fits.error()));
    run(args, std::move(done));
  };
  return Tool{std::move(name), forAgent(description), std::move(properties), std::move(required),
              readOnly,        std::move(checked)};
}

}  // namespace

std::vector<Tool> toolTable(Agent& agent) {
  const Shared& s = shared();
  // delete, group and ungroup differ only in `what`. The outer call fixes it and the function it
  // returns carries a copy, since that function runs after toolTable's locals are gone. Only the
  // agent is held by reference.
  auto structure = [&agent](Agent::Structure what) {
    return [&agent, what](const Args& args, ToolDone done) {
      agent.structure(what, args.strings("ids"), args.string("sheet"), asText(std::move(done)));
    };
  };
  std::vector<Tool> t;
  // One place for each row pushed below. It only saves the vector from growing on the way, so a
  // new row works without it, though the number is best kept in step.
  t.reserve(29);

  t.push_back(row("list_workspaces",
                  "The user's workspaces (each a zazez folder of its own) and which one is open.", {}, {},
                  true, replying([&agent](const Args&) { return agent.listWorkspaces(); })));
  t.push_back(row("open_workspace", "Opens another workspace, by name or id.",
                  Props{{"workspace", prop("string", "Its name or id.")}}, {"workspace"}, false,
                  replying([&agent](const Args& args) -> Agent::Answer<json::Value> {
                    // The lambda's return type is written out so that both the error passed on
                    // from here and openWorkspace's answer fit it.
                    VOVA_TRY(workspace, args.required("workspace"));
                    return agent.openWorkspace(workspace);
                  })));
  t.push_back(
      row("list_sheets",
          "Sheets in the open workspace, newest first, with their first words. With a query, only sheets "
          "whose words contain it.",
          Props{{"query", prop("string", "Words to look for.")},
                {"limit", prop("integer", "At most this many (50).")}},
          {}, true, [&agent](const Args& args, ToolDone done) {
            auto query = args.string("query");
            int64_t limit = 50;
            // Without a numeric limit, 50 stands. With one, integer reads it again and its error,
            // if it has one, ends the call before any sheet is looked at. It gives an optional
            // inside a result, hence the two stars; the test on number comes first so that the
            // inner one is filled.
            if (args.number("limit")) {
              auto given = args.integer("limit");
              if (!given) return done(vova::err(given.error()));
              limit = **given;
            }
            // Answered once a big sheet read aside is searched too.
            agent.listSheetsThen(query, limit, [done](Agent::Answer<std::vector<json::Value>> list) {
              if (!list) return done(vova::err(list.error()));
              // An empty list is answered as an empty JSON array, not as an error, so the agent
              // can tell a search without matches from one that failed.
              done(textContent(json::Value(json::Array(std::move(*list)))));
            });
          }));
  t.push_back(row(
      "read_sheet",
      "A sheet: each thing's id, kind, short label and box (x, y = its middle; w, h), the threads, the "
      "view, and a picture of the sheet (threads and pins included). With full, every thing's words and "
      "the sheet as Markdown too.",
      Props{{"sheet", prop("string", "Which sheet. Left out: the one on screen.")},
            {"full", prop("boolean",
                          "Every thing's words and links, and the Markdown (false: just enough to lay "
                          "things out).")},
            {"picture", prop("boolean", "Include a picture of the sheet (true).")}},
      {}, true, [&agent](const Args& args, ToolDone done) {
        // These fallbacks are where the defaults told in the schema take effect: no Markdown or
        // full words unless asked for, and a picture unless refused. Change the text and the
        // fallback together.
        agent.readThen(args.string("sheet"), args.boolean("full").value_or(false),
                       args.boolean("picture").value_or(true), [done](Agent::Answer<Agent::Reading> reading) {
                         if (!reading) return done(vova::err(reading.error()));
                         auto reply = textContent(reading->reply);
                         if (!reply) return done(vova::err(reply.error()));
                         // The order is the one the agent reads in: the Markdown when there is
                         // any, then the JSON reply, then the picture. The reply's text is made
                         // before this, so a failure there answers with the error alone and no
                         // half-filled content.
                         json::Array content;
                         if (reading->markdown) content.push_back(textItem(*reading->markdown));
                         for (auto& item : *reply) content.push_back(std::move(item));
                         // The string_view only looks into the picture's bytes, which `reading`
                         // owns, so the item has to be made while `reading` is still here. Qt's
                         // size is signed, hence the cast.
                         if (reading->picture)
                           content.push_back(imageItem(std::string_view(reading->picture->constData(),
                                                                        size_t(reading->picture->size()))));
                         done(std::move(content));
                       });
      }));
  t.push_back(row("open_sheet", "Puts a sheet on screen (the one there is saved first).",
                  Props{{"sheet", prop("string", "Which sheet.")}}, {"sheet"}, false,
                  [&agent](const Args& args, ToolDone done) {
                    // A result, not an optional: it carries its own error text, which is passed on
                    // unchanged. It has to be tested before `done` is moved into asText.
                    auto sheet = args.required("sheet");
                    if (!sheet) return done(vova::err(sheet.error()));
                    agent.openSheetThen(*sheet, asText(std::move(done)));
                  }));
  t.push_back(
      row("new_sheet",
          "Starts a fresh sheet on screen (the one there is saved first) and says how much of it is on "
          "screen. Things added next go on it.",
          {}, {}, false, replying([&agent](const Args&) { return agent.newSheet(); })));
  t.push_back(row("delete_sheet", "Moves a whole sheet to the Trash. Ask the user first.",
                  Props{{"sheet", prop("string", "Which sheet.")}}, {"sheet"}, false,
                  replying([&agent](const Args& args) -> Agent::Answer<json::Value> {
                    VOVA_TRY(sheet, args.required("sheet"));
                    return agent.deleteSheet(sheet);
                  })));

  // prop gives the type and the description, and the properties are added after, so the object has
  // to be complete before it moves into buildOwn. The layout tool has a set of its own, layoutOwn:
  // an argument added to one doesn't appear in the other.
  json::Object layoutSchema = prop("object", "Arrange things in order instead of placing each.");
  layoutSchema.set(
      "properties",
      Props{{"style", choice({"grid", "row", "column", "timeline"})},
            {"things", listOf(prop("string"), "Refs to arrange, in order (all of them, if left out).")},
            {"columns", prop("integer", "How many across (grid: about square; timeline: as many as fit).")},
            {"gap", prop("number", "Room between them (30).")},
            {"x", prop("number", "Where the layout's middle goes (left out: free space on screen).")},
            {"y", prop("number", "Where the layout's middle goes, up.")},
            {"color", prop("string", "timeline: the arrows' colour (black).")}});
  // The groups are lists within a list: [["a", "b"], ["c", "d"]] makes two groups of two. The
  // things and threads take their element schemas from shared, so connect's pairs and build's
  // threads have the same form.
  Props buildOwn{
      {"things", listOf(s.thingSchema, "What to put on the sheet, in order.")},
      {"layout", std::move(layoutSchema)},
      {"threads", listOf(s.threadSchema, "Threads between things, by ref or id.")},
      {"groups", listOf(json::Object{{"type", "array"}, {"items", json::Object{{"type", "string"}}}},
                        "Sets of refs to group, so they move together.")},
      {"new_sheet", prop("boolean", "Start a fresh sheet for it first.")},
      {"fit", prop("boolean", "Zoom out to show it all if it doesn't fit on screen (true).")},
  };
  t.push_back(
      row("build",
          "Builds a whole board in one call, as one undo step: the best way to make a board. Things are "
          "added in order, each placed at x/y, beside an earlier thing (below/above/right_of/left_of a ref "
          "or id), or in the first free space on screen. Or give a layout to arrange them (or some of them) "
          "as a grid, row, column or timeline. Then threads and groups between them, by ref. Link cards are "
          "given time to fill in before they're placed, so their size is known. If it doesn't all fit on "
          "screen, the view zooms out to show it. The reply maps each ref to its id and box, and lists "
          "anything that overlaps.",
          joined({&buildOwn, &s.sheet}), {"things"}, false,
          [&agent](const Args& args, ToolDone done) {
            // The fresh sheet comes first, so that the things land on it. row has checked the
            // arguments by now, so a call without `things` is refused before a sheet is started.
            // If the sheet can't be made, nothing is built.
            if (args.boolean("new_sheet").value_or(false))
              if (auto made = agent.newSheet(); !made) return done(vova::err(made.error()));
            agent.build(args, asText(std::move(done)));
          },
          {{"things", "`things` is needed: a list of things to put on the sheet."}}));

  // The add tools share one path: each has its own arguments, the place and sheet sets are merged
  // in, and the call ends in agent.add with the kind set. This helper captures by reference
  // because it is used only within toolTable; the function it puts in the row outlives that, so it
  // takes a copy of `kind`.
  auto adding = [&](std::string name, std::string_view description, Props own,
                    std::vector<std::string> required) {
    // Cuts off the four characters of "add_", so "add_sticker" gives "sticker". A new tool made
    // through this helper needs that prefix and a kind agent.add knows. It is read here because
    // `name` is moved away in the next statement.
    std::string kind = name.substr(4);  // add_note adds a note whatever "kind" the agent sent
    t.push_back(row(std::move(name), description, joined({&own, &s.place, &s.sheet}), std::move(required),
                    false, [&agent, kind](const Args& args, ToolDone done) {
                      // The arguments come in const, so the kind is set on a copy, and it replaces
                      // one the call may have brought.
                      json::Object values = args.values;
                      values.set("kind", kind);
                      agent.add(args.string("sheet"), values, asText(std::move(done)));
                    }));
  };
  adding(
      "add_note",
      "Sticks a sticky note with words on it onto the sheet. The reply gives its id and box, and anything it "
      "overlaps.",
      s.note, {"text"});
  adding("add_words",
         "Writes words straight on the sheet, like a heading or a label. x and y are their middle. The reply "
         "gives "
         "its id and box, and anything it overlaps.",
         Props{{"text", prop("string", "The words.")},
               {"color", prop("string", "#RRGGBB. Left out: the pen in hand.")},
               {"size", prop("number", "Letter size in points (28).")}},
         {"text"});
  adding("add_link",
         "Tapes a card for a web page onto the sheet; its title and picture are fetched first, so its size "
         "is known. "
         "The reply gives its id and box, and anything it overlaps.",
         Props{{"url", prop("string", "The web address.")}}, {"url"});
  adding("add_quote",
         "Tapes a quote card onto the sheet: words from a web page, with the page they're from. The reply "
         "gives its "
         "id and box, and anything it overlaps.",
         Props{{"text", prop("string", "The words quoted.")},
               {"source", prop("string", "The page's web address.")}},
         {"text", "source"});
  // No argument is required, because the picture can come by any one of the three. A call with
  // none of them therefore passes the required list and goes on to agent.add.
  adding(
      "add_picture",
      "Tapes a picture onto the sheet, from a web address, from base64 data, or from a file inside the zazez "
      "folder (other files land as their card: PDFs, videos, documents). Vovadavare can't open files outside "
      "the "
      "zazez folder: copy them into its Archive/ folder first. The reply gives its id and box, and anything "
      "it "
      "overlaps.",
      Props{
          {"url", prop("string", "A picture's web address.")},
          {"base64", prop("string", "The picture's data, base64.")},
          {"path", prop("string", "A file in the zazez folder: a full path, or one from the zazez folder.")}},
      {});
  // Only the number is required. The argument names are those of a sticker inside build's things,
  // where the group, number, size and angle mean the same.
  adding(
      "add_sticker",
      "Sticks a sticker from the user's sticker library onto the sheet (list_stickers shows them, numbered). "
      "Stuck on a note or picture, it moves with it. The reply gives its id and box, and anything it "
      "overlaps.",
      Props{{"group", prop("string", "Its group (the first, if left out).")},
            {"number", prop("integer", "Its number in the group.")},
            {"size", prop("number", "How big: 1 is usual (96 points).")},
            {"angle", prop("number", "A tilt in degrees.")}},
      {"number"});

  t.push_back(row("list_stickers",
                  "The user's sticker groups, and a numbered picture of one group's stickers to choose from.",
                  Props{{"group", prop("string", "Which group to show (the first, if left out).")}}, {}, true,
                  [&agent](const Args& args, ToolDone done) {
                    auto listing = agent.listStickers(args.string("group"));
                    if (!listing) return done(vova::err(listing.error()));
                    auto content = textContent(listing->reply);
                    // The content is itself a result: when making the text failed there is nothing
                    // to add the picture to, and the last line hands that error to `done`. A
                    // listing without a picture answers with its text alone.
                    if (content && listing->picture)
                      content->push_back(imageItem(
                          std::string_view(listing->picture->constData(), size_t(listing->picture->size()))));
                    done(std::move(content));
                  }));
  Props moveOwn{{"dx", prop("number", "How far right (negative: left).")},
                {"dy", prop("number", "How far up (negative: down).")}};
  // The target can be a middle, a neighbour or a distance, and the schema leaves them all optional
  // with only `ids` required. The whole of the arguments goes to agent.move, which chooses among
  // them.
  t.push_back(
      row("move",
          "Moves things (and whatever's grouped with them). Give x and y for where the first one's middle "
          "goes, or below/above/right_of/left_of another thing; the rest keep their places around it. Or dx "
          "and dy to move them all by that much.",
          joined({&s.ids, &moveOwn, &s.sheet, &s.place}), {"ids"}, false,
          [&agent](const Args& args, ToolDone done) { agent.move(args, asText(std::move(done))); }));
  // `style` is required for this tool, while the layout object inside build has no required list
  // of its own.
  Props layoutOwn{{"style", choice({"grid", "row", "column", "timeline"})},
                  {"columns", prop("integer", "How many across.")},
                  {"gap", prop("number", "Room between them (30).")},
                  {"x", prop("number", "Where the layout's middle goes.")},
                  {"y", prop("number", "Where the layout's middle goes, up.")},
                  {"color", prop("string", "timeline: the arrows' colour (black).")}};
  t.push_back(
      row("layout",
          "Arranges things already on the sheet, in the order given: a grid, a row, a column, or a timeline "
          "(rows read left to right, joined by arrows). Its middle stays where the things' middle is, unless "
          "x and y are given.",
          joined({&s.ids, &layoutOwn, &s.sheet}), {"ids", "style"}, false,
          [&agent](const Args& args, ToolDone done) { agent.layout(args, asText(std::move(done))); }));
  Props resizeOwn{{"id", prop("string", "Which thing.")},
                  {"width", prop("number", "New width.")},
                  {"height", prop("number", "New height.")}};
  // `width` before `id`, so a call missing both is told of the width.
  t.push_back(
      row("resize",
          "A picture, card or sticky note at a new size, keeping its middle where it is. Pictures and cards "
          "keep their shape when only the width is given; a note given a height keeps it, its words "
          "shrinking to fit.",
          joined({&resizeOwn, &s.sheet}), {"width", "id"}, false, [&agent](const Args& args, ToolDone done) {
            // Read in the order of the required list, width first. number gives an optional
            // without an error, so the text is written here, whereas required brings its own. The
            // height goes on as an optional, which lets agent.resize tell a missing height from a
            // given one.
            auto width = args.number("width");
            if (!width) return done(vova::err(std::string("`width` is needed.")));
            auto id = args.required("id");
            if (!id) return done(vova::err(id.error()));
            agent.resize(*id, *width, args.number("height"), args.string("sheet"), asText(std::move(done)));
          }));
  Props textOwn{{"id", prop("string", "Which thing.")}, {"text", prop("string", "The new words.")}};
  t.push_back(row(
      "edit_text",
      "Changes the words on a sticky note, words on the sheet, or a quote, keeping its middle where it "
      "is.",
      joined({&textOwn, &s.sheet}), {"id", "text"}, false, [&agent](const Args& args, ToolDone done) {
        auto id = args.required("id");
        if (!id) return done(vova::err(id.error()));
        // The fallback turns a missing text into an empty one; `text` is in the required list, so
        // row's check looks at that before this line is reached.
        agent.editText(*id, args.string("text").value_or(""), args.string("sheet"), asText(std::move(done)));
      }));
  // The tool's name and the enum's differ here because `delete` is a C++ keyword. The ids go on as
  // a list, so one call is one operation however many things it names.
  t.push_back(row("delete", "Takes things off the sheet (\u2318Z brings them back).",
                  joined({&s.ids, &s.sheet}), {"ids"}, false, structure(Agent::Structure::remove)));
  t.push_back(row("group", "Groups things so they're picked up and moved together (as \u2318G does).",
                  joined({&s.ids, &s.sheet}), {"ids"}, false, structure(Agent::Structure::group)));
  t.push_back(row("ungroup", "Takes things out of the groups they're in.", joined({&s.ids, &s.sheet}),
                  {"ids"}, false, structure(Agent::Structure::ungroup)));
  // Set beside the single pair's arguments, not in place of them, so one schema covers both ways
  // of calling connect.
  Props pairs{{"pairs", listOf(s.threadSchema, "Many threads at once.")}};
  t.push_back(
      row("connect",
          "Sticks a pin in two things and runs a thread between them, like an investigation board, "
          "optionally with a label and an arrow. Give from and to, or many pairs at once. Connecting two "
          "things already connected changes that thread.",
          joined({&s.thread, &pairs, &s.sheet}), {}, false, [&agent](const Args& args, ToolDone done) {
            // When the call has neither a usable list nor a `from`, an empty vector goes to
            // agent.connect, since nothing is required by the row.
            agent.connect(pairsOf(args), args.string("sheet"), asText(std::move(done)));
          }));
  Props apart{{"from", prop("string", "One thing.")}, {"to", prop("string", "The other.")}};
  t.push_back(row("disconnect", "Takes away the threads between two things.", joined({&apart, &s.sheet}),
                  {"from", "to"}, false, [&agent](const Args& args, ToolDone done) {
                    // Both ends are read before the agent is asked for anything, so a call with
                    // only one of them takes no thread away.
                    auto from = args.required("from");
                    if (!from) return done(vova::err(from.error()));
                    auto to = args.required("to");
                    if (!to) return done(vova::err(to.error()));
                    agent.disconnect(*from, *to, args.string("sheet"), asText(std::move(done)));
                  }));
  Props arrangeTo{{"to", choice({"front", "back"})}};
  t.push_back(row("arrange", "Brings things to the front (on top of everything) or sends them to the back.",
                  joined({&s.ids, &arrangeTo, &s.sheet}), {"ids", "to"}, false,
                  [&agent](const Args& args, ToolDone done) {
                    // Only "back" sends things back: the optional compares unequal to it when it
                    // holds anything else or nothing, and that means front. A third choice added
                    // to the schema would need its own case here.
                    agent.arrange(args.strings("ids"), args.string("to") != "back", args.string("sheet"),
                                  asText(std::move(done)));
                  }));
  // Unlike most tools that change a sheet, undo and redo take no `sheet`: they work on the one on
  // screen.
  t.push_back(
      row("undo",
          "Takes back the last change on the sheet on screen, as \u2318Z does (a whole build is one change).",
          {}, {}, false, replying([&agent](const Args&) { return agent.undo(); })));
  t.push_back(row("redo", "Puts back the last change undo took back, as \u2318\u21e7Z does.", {}, {}, false,
                  replying([&agent](const Args&) { return agent.redo(); })));
  // The arguments of the five actions lie side by side, and only `action` is required, so the
  // schema alone doesn't tie an argument to its action; the descriptions do that. `zoom` is both
  // an action and an argument, the level to zoom to.
  Props viewOwn{
      {"action", choice({"fit", "zoom", "pan", "center", "home"})},
      {"zoom", prop("number", "zoom: the level, 1 is 100% (0.1 to 4). center: a level to zoom to as well.")},
      {"to", choice({"in", "out"}, "zoom: a step in or out.")},
      {"direction", choice({"left", "right", "up", "down"})},
      {"amount", prop("number", "pan: how far, as a share of the screen (0.5).")},
      {"dx", prop("number", "pan: how far right, in sheet points.")},
      {"dy", prop("number", "pan: how far up.")},
      {"id", prop("string", "center: the thing to center on.")},
      {"x", prop("number", "center: a place, across.")},
      {"y", prop("number", "center: a place, up.")},
  };
  // The read-only flag is false although the sheet stays as it is, since the user's view moves.
  // The empty braces near the end are `needed`, given only so that `loose` can follow it.
  t.push_back(
      row("view",
          "Moves the user's view of the sheet without changing it: fit (everything, or the ids given), zoom "
          "(to a level, or in/out), pan (left/right/up/down by a share of the screen, or dx/dy), center (on "
          "a thing or a place), or home (1\u00d7). Says what's on screen after.",
          joined({&s.ids, &viewOwn}), {"action"}, false,
          replying([&agent](const Args& args) { return agent.view(args); }), {}, {"to"}));
  Props showOwn{{"id", prop("string", "A thing to bring into view.")},
                {"x", prop("number", "Or a place: across.")},
                {"y", prop("number", "Up.")}};
  // Nothing is required: the thing, the place and the sheet may each be left out, and the
  // arguments go to agent.show whole.
  t.push_back(row(
      "show",
      "Opens the zazez so the user sees the sheet, with a thing (or a place) in the middle of the screen.",
      joined({&showOwn, &s.sheet}), {}, false,
      replying([&agent](const Args& args) { return agent.show(args); })));
  return t;
}

}  // namespace agent
