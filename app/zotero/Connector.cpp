/*
 * Talks to the Zotero desktop application's connector over HTTP and keeps the table of item types.
 * Each request goes through post, which turns the reply into a body or a Problem;
 * selectedCollection and save build on it and pass its problems on unchanged. A save is up to two
 * requests sharing one session id: the items first, then their target and tags once the first has
 * succeeded. The type table is filled from the core's list on first use, with a symbol added to
 * each type, and lives until the program ends.
 */
#include "app/zotero/Connector.h"

#include <QtGlobal>

#include "app/web/Exchange.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/uuid.h"

namespace zotero {

namespace connector {

namespace json = core::json;

constexpr const char* kProductSite = "https://vovadavare.app";

// Built at the first call and never changed, so the reference stays good. A type missing here
// isn't an error: symbolOf gives it the general document symbol.
const std::map<std::string, std::string>& symbols() {
  static const std::map<std::string, std::string> table{
      {"artwork", "paintpalette"},
      {"audioRecording", "waveform"},
      {"bill", "paragraphsign"},
      {"blogPost", "text.bubble"},
      {"book", "book.closed"},
      {"bookSection", "book"},
      {"case", "hammer"},
      {"computerProgram", "chevron.left.forwardslash.chevron.right"},
      {"conferencePaper", "person.2.wave.2"},
      {"dataset", "tablecells"},
      {"dictionaryEntry", "character.book.closed"},
      {"document", "doc"},
      {"email", "envelope"},
      {"encyclopediaArticle", "books.vertical"},
      {"film", "film"},
      {"forumPost", "bubble.left.and.bubble.right"},
      {"hearing", "person.3"},
      {"instantMessage", "message"},
      {"interview", "mic"},
      {"journalArticle", "doc.text"},
      {"letter", "envelope.open"},
      {"magazineArticle", "magazine"},
      {"manuscript", "pencil.and.scribble"},
      {"map", "map"},
      {"newspaperArticle", "newspaper"},
      {"patent", "lightbulb"},
      {"podcast", "dot.radiowaves.left.and.right"},
      {"preprint", "doc.badge.clock"},
      {"presentation", "rectangle.inset.filled.and.person.filled"},
      {"radioBroadcast", "radio"},
      {"report", "doc.plaintext"},
      {"standard", "checkmark.seal"},
      {"statute", "building.columns"},
      {"thesis", "graduationcap"},
      {"tvBroadcast", "tv"},
      {"videoRecording", "video"},
      {"webpage", "globe"},
  };
  return table;
}

}  // namespace connector

using namespace connector;

void Connector::post(const std::string& path, const json::Object& body,
                     std::function<void(Result<QByteArray>)> done) {
  QUrl url = localAddress(client_.defaults());
  QString at = url.path();
  // The slash is added only when missing, so a local address with the path "/api" and one with
  // "/api/" both lead to "/api/connector/saveItems".
  if (!at.endsWith('/')) at += '/';
  url.setPath(at + "connector/" + QString::fromStdString(path));
  services::Outgoing out{.url = url, .method = "POST", .timeoutMs = 20'000};
  out.headers.emplace_back("Content-Type", "application/json");
  out.headers.emplace_back("X-Zotero-Connector-API-Version", "3");
  out.body = QByteArray::fromStdString(json::to_text(json::Value(body), json::Layout::Compact));
  client_.exchange().send(std::move(out), [path, done = std::move(done)](services::Reply reply) {
    // The replies are sorted in order: no connection means Zotero isn't running, a 2xx status
    // gives the body, and the rest are failures whose body is still read for a reason.
    if (reply.fault == services::Reply::Fault::unreachable)
      return done(vova::err(Problem{Problem::Kind::notRunning}));
    if (reply.fault == services::Reply::Fault::none && reply.status >= 200 && reply.status <= 299)
      return done(std::move(reply.body));
    // A refusal may say that the selected library can't be edited. That becomes readOnly, so the
    // caller can tell it from a general failure; a body that is no JSON object falls through to
    // failed.
    auto value = json::parse(reply.body.toStdString());
    if (value && value->is_object() && (*value)["libraryEditable"].as_bool() == false)
      return done(vova::err(Problem{Problem::Kind::readOnly}));
    // The Problem handed on carries only its kind, so the status and the answer's text are kept in
    // the log.
    qWarning("Vovadavare: Zotero's connector said %d to %s: %s", reply.status, path.c_str(),
             QString::fromUtf8(reply.body).toUtf8().constData());
    done(vova::err(Problem{Problem::Kind::failed}));
  });
}

std::optional<Targets> readTargets(const QByteArray& answer) {
  auto value = json::parse(answer.toStdString());
  if (!value || !value->is_object()) return std::nullopt;
  Targets out;
  const json::Value& targets = (*value)["targets"];
  // One target that is no object empties the whole list, while an object that lacks an id or a
  // name is only left out by itself. The selection below is read in either case.
  bool allObjects = targets.is_array();
  for (const json::Value& each : targets.items()) allObjects = allObjects && each.is_object();
  if (allObjects) {
    for (const json::Value& each : targets.items()) {
      auto id = each["id"].as_string();
      auto name = each["name"].as_string();
      if (!id || !name) continue;
      auto level = each["level"].is_integer() ? each["level"].as_i64() : std::nullopt;
      out.list.push_back({std::string(*id), std::string(*name), level ? static_cast<int>(*level) : 0});
    }
  }
  // The collection wins over its library: an answer with id 12 and libraryID 1 selects "C12", and
  // one with only libraryID 1 selects "L1". With neither, selected stays unset.
  if ((*value)["id"].is_integer())
    out.selected = std::string("C").append(std::to_string(*(*value)["id"].as_i64()));
  else if ((*value)["libraryID"].is_integer())
    out.selected = std::string("L").append(std::to_string(*(*value)["libraryID"].as_i64()));
  return out;
}

void Connector::selectedCollection(std::function<void(Result<Targets>)> done) {
  post("getSelectedCollection", {}, [done = std::move(done)](Result<QByteArray> answer) {
    if (!answer) return done(vova::err(answer.error()));
    auto targets = readTargets(*answer);
    if (!targets) return done(vova::err(Problem{Problem::Kind::failed}));
    done(std::move(*targets));
  });
}

void Connector::save(std::vector<json::Object> items, const std::optional<std::string>& target,
                     const std::vector<std::string>& tags, std::function<void(std::optional<Problem>)> done) {
  // Nothing to save counts as success and sends no request.
  if (items.empty()) return done(std::nullopt);
  const std::string session = core::Uuid::random().to_string();
  json::Array list;
  for (size_t i = 0; i < items.size(); ++i) {
    // Gives each item an id of its own within the request, such as vovadavare-0 and vovadavare-1,
    // replacing an id it came with.
    items[i].set("id", "vovadavare-" + std::to_string(i));
    list.emplace_back(std::move(items[i]));
  }
  // Begins with the session id alone; a target and the tags are added only when given. The size is
  // used below to tell whether there is anything to file.
  json::Object update{{"sessionID", session}};
  if (target) update.set("target", *target);
  if (!tags.empty()) {
    std::string joined;
    for (const std::string& tag : tags) joined += (joined.empty() ? "" : ", ") + tag;
    update.set("tags", joined);
  }
  post("saveItems", {{"sessionID", session}, {"uri", kProductSite}, {"items", std::move(list)}},
       [this, update, done](Result<QByteArray> saved) {
         if (!saved) return done(saved.error());
         // A single field means only the session id is there: no target and no tags, so the second
         // request is skipped.
         if (update.size() == 1) return done(std::nullopt);
         post("updateSession", update, [done](Result<QByteArray> filed) {
           // A problem reported here concerns the filing only, as the items were already accepted.
           // Calling save again would send them anew under another session id.
           done(filed ? std::nullopt : std::optional<Problem>(filed.error()));
         });
       });
}

std::optional<std::string> Kind::ownName(const std::string& field) const {
  // The type's own name is looked up before the plain field list, so a renamed base field gives
  // the name this type uses.
  if (auto found = own.find(field); found != own.end()) return found->second;
  if (std::find(fields.begin(), fields.end(), field) != fields.end()) return field;
  return std::nullopt;
}

const std::map<std::string, Kind>& kinds() {
  static const std::map<std::string, Kind> made = [] {
    std::map<std::string, Kind> out;
    for (const service::ZoteroType& type : service::zotero_types())
      out[type.key] =
          Kind{type.name, symbolOf(type.key), type.csl, type.fields, type.own, type.base, type.roles};
    return out;
  }();
  return made;
}

// The pointer goes into the table kinds() keeps, so it stays valid and must not be deleted; null
// means the type is unknown.
const Kind* kind(const std::string& type) {
  auto found = kinds().find(type);
  return found == kinds().end() ? nullptr : &found->second;
}

std::string symbolOf(const std::string& type) {
  auto found = symbols().find(type);
  return found == symbols().end() ? "doc.text" : found->second;
}

}  // namespace zotero
