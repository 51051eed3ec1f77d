/*
 * Offers the app's sheet actions to outside callers by checking their arguments, passing them to
 * AgentOperations and turning the replies into entities or failures. Listing, finding and
 * suggesting all pass through listed() and entities(), in one form that returns its answer and one
 * that hands it to a callback. Agent errors go through failed(), which adapts their wording and
 * marks a missing sheet. The callback forms can be answered after this object is gone, so their
 * lambdas hold copies and never the object itself.
 */
#include "app/shell/Shortcuts.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <limits>
#include <string_view>

namespace shell {
namespace {

// A summary that is no object, a missing key and a value that is no string all read as empty text,
// so callers needn't check the shape first.
std::string text(const core::json::Value& summary, std::string_view key) {
  if (!summary.is_object()) return {};
  const auto* s = summary.get(key).if_string();
  return s ? *s : std::string();
}

// The agent's words for a sheet that isn't there send its MCP clients to their listing tool; a
// caller of these actions lists sheets with FindSheets.
constexpr std::string_view kNoSheet = "No sheet with id ";
constexpr std::string_view kToolListing = " list_sheets shows them.";
constexpr std::string_view kBusListing = " Shortcuts.FindSheets shows them.";

// Recognises a missing sheet by the agent's exact opening words, so those and kNoSheet have to
// change together. "No sheet with id 7. list_sheets shows them." becomes "No sheet with id 7.
// Shortcuts.FindSheets shows them." and gets the third field set; other errors pass through
// unchanged.
Shortcuts::Failure failed(std::string text) {
  if (!text.starts_with(kNoSheet)) return {std::move(text), false};
  if (text.ends_with(kToolListing))
    text.replace(text.size() - kToolListing.size(), kToolListing.size(), kBusListing);
  return {std::move(text), false, true};
}

}  // namespace

// Seconds since the epoch go in and UTC text comes out: 12.75 becomes 12750 ms and reads
// 1970-01-01T00:00:12Z, since this format leaves out fractions.
std::string SheetEntity::createdText() const {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(created * 1000), Qt::UTC)
      .toString(Qt::ISODate)
      .toStdString();
}

SheetEntity SheetEntity::fromSummary(const core::json::Value& summary, double now) {
  // The time passed in stands as the creation time unless the summary has one that parses.
  // Dividing by 1000.0 below keeps the milliseconds.
  SheetEntity entity{text(summary, "id"), text(summary, "first_words"), now};
  auto when = QDateTime::fromString(QString::fromStdString(text(summary, "created")), Qt::ISODateWithMs);
  if (when.isValid()) entity.created = when.toMSecsSinceEpoch() / 1000.0;
  return entity;
}

const std::vector<NotePaper>& noteColourChoices() {
  static const std::vector<NotePaper> papers{
      {"butter", "Butter"}, {"pink", "Pink"}, {"mint", "Mint"}, {"sky", "Sky"}};
  return papers;
}

Shortcuts::Shortcuts(AgentOperations& agent, std::function<double()> now)
    : agent_(agent), now_(std::move(now)) {}

// Arguments are checked before the agent is asked, and such refusals set the failure's second
// field, which failed() leaves false. An empty colour is allowed and simply leaves "color" out.
void Shortcuts::addStickyNote(const std::string& words, const std::string& colour, Then<std::string> done) {
  if (words.empty()) return done(vova::err(Failure{"A sticky note needs words.", true}));
  core::json::Object arguments{{"kind", "note"}, {"text", words}};
  if (!colour.empty()) {
    bool known = false;
    // Compares with the raw value, so "mint" is accepted and "Mint" refused.
    for (const auto& paper : noteColourChoices()) known = known || paper.raw == colour;
    if (!known) return done(vova::err(Failure{"No note colour called " + colour, true}));
    arguments.set("color", colour);
  }
  agent_.add(std::nullopt, arguments, [done](AgentOperations::Answer<core::json::Value> added) {
    if (!added) return done(vova::err(failed(added.error())));
    done(std::string("Stuck on your sheet."));
  });
}

void Shortcuts::addLinkToSheet(const std::string& url, Then<void> done) {
  // Strict parsing refuses malformed text, and a link without a scheme, such as "a/b", counts as
  // relative. The agent receives the caller's own text, not the parsed form.
  QUrl link(QString::fromStdString(url), QUrl::StrictMode);
  if (!link.isValid() || link.isRelative())
    return done(vova::err(Failure{url + " is no absolute link", true}));
  agent_.add(std::nullopt, {{"kind", "link"}, {"url", url}},
             [done](AgentOperations::Answer<core::json::Value> added) {
               if (!added) return done(vova::err(failed(added.error())));
               done({});
             });
}

// Reveals the panel only once the sheet has been made. A failed reveal is reported as a failure
// although the new sheet exists by then.
Shortcuts::Answer<void> Shortcuts::newSheet() {
  if (auto made = agent_.newSheet(); !made) return vova::err(failed(made.error()));
  if (auto shown = agent_.reveal(); !shown) return vova::err(failed(shown.error()));
  return {};
}

// An empty id means no particular sheet: nothing is opened and the panel is just revealed.
Shortcuts::Answer<void> Shortcuts::openSheet(const std::string& id) {
  if (!id.empty()) {
    // A sheet that can't be opened leaves the panel where it is.
    if (auto opened = agent_.openSheet(id); !opened) return vova::err(failed(opened.error()));
  }
  if (auto shown = agent_.reveal(); !shown) return vova::err(failed(shown.error()));
  return {};
}

Shortcuts::Answer<std::vector<SheetEntity>> Shortcuts::listed(const std::optional<std::string>& query,
                                                              int64_t limit) {
  return entities(agent_.listSheets(query, limit), now_());
}

void Shortcuts::listed(const std::optional<std::string>& query, int64_t limit,
                       Then<std::vector<SheetEntity>> done) {
  // Answered maybe after these actions have gone: nothing of them is held.
  agent_.listSheetsThen(query, limit,
                        [now = now_, done](AgentOperations::Answer<std::vector<core::json::Value>> list) {
                          // Runs without the object, which works only as long as entities() is
                          // static. The clock is read when the answer arrives, not when the
                          // question was asked.
                          done(entities(std::move(list), now()));
                        });
}

Shortcuts::Answer<std::vector<SheetEntity>> Shortcuts::entities(
    AgentOperations::Answer<std::vector<core::json::Value>> list, double now) {
  if (!list) return vova::err(failed(list.error()));
  std::vector<SheetEntity> sheets;
  for (const auto& summary : *list)
    // A sheet whose sheet.json doesn't read has no id to act on.
    if (!summary.get("unreadable").as_bool().value_or(false))
      sheets.push_back(SheetEntity::fromSummary(summary, now));
  return sheets;
}

Shortcuts::Answer<std::vector<SheetEntity>> Shortcuts::findSheets(const std::string& query) {
  return listed(query, 50);
}

Shortcuts::Answer<std::string> Shortcuts::sheetText(const std::optional<std::string>& id) {
  auto reading = agent_.readSheet(id, true);
  if (!reading) return vova::err(failed(reading.error()));
  // A successful reading without any text gives an empty string, so callers can tell it from an
  // error.
  return reading->value_or(std::string());
}

Shortcuts::Answer<std::vector<SheetEntity>> Shortcuts::sheetsForIds(const std::vector<std::string>& ids) {
  // Asks for the largest possible limit, since a smaller one could cut off a sheet whose id is
  // wanted.
  auto all = listed(std::nullopt, std::numeric_limits<int64_t>::max());
  if (!all) return all;
  std::vector<SheetEntity> kept;
  // The result keeps the listing's order, not that of ids. An id without a sheet is left out
  // silently, and one given twice yields its sheet once.
  for (auto& sheet : *all)
    if (std::find(ids.begin(), ids.end(), sheet.id) != ids.end()) kept.push_back(std::move(sheet));
  return kept;
}

Shortcuts::Answer<std::vector<SheetEntity>> Shortcuts::suggestedSheets() { return listed(std::nullopt, 20); }

void Shortcuts::findSheets(const std::string& query, Then<std::vector<SheetEntity>> done) {
  listed(query, 50, std::move(done));
}

void Shortcuts::sheetsForIds(const std::vector<std::string>& ids, Then<std::vector<SheetEntity>> done) {
  // The ids are copied into the callback, because the caller's vector may be gone when the answer
  // comes.
  listed(std::nullopt, std::numeric_limits<int64_t>::max(),
         [ids, done](Answer<std::vector<SheetEntity>> all) {
           if (!all) return done(std::move(all));
           std::vector<SheetEntity> kept;
           for (auto& sheet : *all)
             if (std::find(ids.begin(), ids.end(), sheet.id) != ids.end()) kept.push_back(std::move(sheet));
           done(std::move(kept));
         });
}

void Shortcuts::suggestedSheets(Then<std::vector<SheetEntity>> done) {
  listed(std::nullopt, 20, std::move(done));
}

}  // namespace shell
