/*
 * Turns publishing calls into HTTP requests and answers back into outcomes, without keeping any
 * state between the two. Both directions visit the same call variant, so the caller must hand
 * `read_answer` the call that the request was built from: the body alone does not say what it
 * answers. The status is judged before the body's fields, and successful bodies go through small
 * readers that fill gaps with defaults. List readers share one pattern, a position the caller owns
 * and the reader moves on.
 */
#include "core/publish/api.h"

#include <type_traits>
#include <utility>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::publish {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators, so overload
// resolution picks the handler by the call's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the bases from the lambdas in the braces, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// For fields where missing and empty mean the same; `text_of` keeps the two apart.
std::string text_or_empty(const json::Value& v) { return std::string(v.as_string().value_or("")); }

std::optional<std::string> text_of(const json::Value& v) {
  if (auto s = v.as_string()) return std::string(*s);
  return std::nullopt;
}

// The request has no body but still carries the JSON content type that `json_request` sets.
PublishRequest bare(std::string_view method, std::string path) {
  return json_request(method, path, std::nullopt);
}

// Relative, without a leading slash, as the other paths are.
std::string sheet_path(std::string_view slug) { return "api/sheets/" + std::string(slug); }

// Only a text "handle" is required. Without it the result is none, which `read_success` passes on
// as a site outcome holding no site, not as a problem.
std::optional<PublishSite> read_site(const json::Value& value) {
  const auto handle = value["handle"].as_string();
  if (!handle) return std::nullopt;
  PublishSite site;
  site.handle = std::string(*handle);
  site.title = text_or_empty(value["title"]);
  site.about = text_or_empty(value["about"]);
  const json::Array& links = value["links"].items();
  size_t at = 0;
  while (auto link = read_site_link(links, at)) site.links.push_back(std::move(*link));
  site.domain = text_of(value["domain"]);
  site.domain_status = text_of(value["domainStatus"]);
  return site;
}

// A 2xx answer to `call`.
Outcome read_success(const PublishCall& call, const json::Value& body) {
  // A success status is not enough here: a body without a usable slug and url becomes a problem,
  // since there would be no record to hand on.
  const auto shared = [&body]() -> Outcome {
    if (auto sheet = read_published_sheet(body)) return outcome::Shared{std::move(*sheet)};
    return unreadable_answer();
  };
  const auto site = [&body]() -> Outcome {
    return outcome::Site{read_site(body["site"]), text_of(body["url"])};
  };
  // Nothing is required, so a domain answer without usable fields is still a domain outcome, with
  // each field none.
  const auto domain = [&body]() -> Outcome {
    return outcome::Domain{{text_of(body["domain"]), text_of(body["status"]), text_of(body["target"])}};
  };
  // Every handler must yield Outcome, as std::visit needs a single result type. An exact handler
  // wins over the generic last one, which turns the unpublish, remove and file calls into Done
  // without looking at the body. A call type added to the variant without a handler here would
  // also quietly become Done.
  return std::visit(Overloaded{
                        [&](const call::List&) -> Outcome {
                          outcome::Listed listed;
                          size_t at = 0;
                          while (auto sheet = next_published_sheet(body["sheets"].items(), at)) {
                            listed.sheets.push_back(std::move(*sheet));
                          }
                          return listed;
                        },
                        [&](const call::Share&) { return shared(); },
                        [&](const call::Board&) { return shared(); },
                        [&](const call::Notes&) -> Outcome {
                          outcome::Notes notes;
                          size_t at = 0;
                          while (auto note = read_note(body["notes"].items(), at))
                            notes.notes.push_back(std::move(*note));
                          return notes;
                        },
                        [&](const call::Site&) { return site(); },
                        [&](const call::SaveSite&) { return site(); },
                        [&](const call::SetDomain&) { return domain(); },
                        [&](const call::CheckDomain&) { return domain(); },
                        [&](const call::MissingFiles&) -> Outcome {
                          outcome::Missing missing;
                          size_t at = 0;
                          while (auto name = next_text(body["missing"].items(), at))
                            missing.names.push_back(std::move(*name));
                          return missing;
                        },
                        [](const auto&) -> Outcome { return outcome::Done{}; },
                    },
                    call);
}

}  // namespace

// Unlisted leaves the switch and shares the final return with any value outside the enum, so an
// odd value never reads as public.
std::string_view visibility_word(PublishVisibility visibility) {
  switch (visibility) {
    case PublishVisibility::Public:
      return "public";
    case PublishVisibility::Protected:
      return "protected";
    case PublishVisibility::Unlisted:
      break;
  }
  return "unlisted";
}

PublishRequest json_request(std::string_view method, std::string_view path,
                            const std::optional<json::Value>& value) {
  // The content type is set even without a body; a caller that needs another replaces it
  // afterwards, as the file call does.
  PublishRequest request{std::string(method), std::string(path), std::nullopt, "application/json"};
  if (value) request.body = json::to_text(*value, json::Layout::Compact);
  return request;
}

// There is no generic handler here, so a call type added to the variant does not compile until it
// has a request.
PublishRequest build_request(const PublishCall& call) {
  return std::visit(
      Overloaded{
          [](const call::List&) { return bare("GET", "api/sheets"); },
          [](const call::Share& c) {
            json::Object body{{"sheetId", c.sheet_id},
                              {"title", c.title},
                              {"visibility", visibility_word(c.settings.visibility)},
                              {"notes", c.settings.notes},
                              {"mark", c.settings.mark}};
            // An empty password is left out, just like none. The visibility is not consulted, so a
            // password that is set goes along with any of the three.
            if (c.settings.password && !c.settings.password->empty())
              body.set("password", *c.settings.password);
            return json_request("POST", "api/sheets", json::Value(std::move(body)));
          },
          [](const call::Unpublish& c) { return bare("DELETE", sheet_path(c.slug)); },
          [](const call::Notes& c) { return bare("GET", sheet_path(c.slug) + "/notes"); },
          [](const call::RemoveNotes& c) {
            // Slug "abc" with note "n1" gives "api/sheets/abc/notes/n1". Without a note the path
            // stops at "/notes" and the request covers them all, so an absent note must be meant.
            std::string path = sheet_path(c.slug) + "/notes";
            if (c.note) path += "/" + *c.note;
            return bare("DELETE", std::move(path));
          },
          [](const call::Site&) { return bare("GET", "api/site"); },
          [](const call::SaveSite& c) {
            json::Array links;
            links.reserve(c.site.links.size());
            for (const PublishSiteLink& link : c.site.links) {
              links.emplace_back(json::Object{{"name", link.name}, {"url", link.url}});
            }
            // The site's domain and its status are not sent, so changing them in a PublishSite has
            // no effect here; the domain has its own calls.
            json::Object body{{"handle", c.site.handle},
                              {"title", c.site.title},
                              {"about", c.site.about},
                              {"links", std::move(links)}};
            return json_request("PUT", "api/site", json::Value(std::move(body)));
          },
          [](const call::RemoveSite&) { return bare("DELETE", "api/site"); },
          [](const call::SetDomain& c) {
            return json_request("PUT", "api/site/domain", json::Value(json::Object{{"domain", c.domain}}));
          },
          [](const call::CheckDomain&) { return bare("GET", "api/site/domain"); },
          [](const call::RemoveDomain&) { return bare("DELETE", "api/site/domain"); },
          [](const call::MissingFiles& c) {
            json::Array names(c.names.begin(), c.names.end());
            return json_request("POST", sheet_path(c.slug) + "/files/missing",
                                json::Value(json::Object{{"files", std::move(names)}}));
          },
          [](const call::File& c) {
            // The call holds only names, so the request comes without a body and the file's bytes
            // have to be supplied by whoever performs it. The board call works the same way.
            PublishRequest request = bare("PUT", sheet_path(c.slug) + "/files/" + c.name);
            // The service takes every file under one type, whatever it holds.
            request.content_type = "image/png";
            return request;
          },
          [](const call::Board& c) { return bare("PUT", sheet_path(c.slug) + "/board"); },
      },
      call);
}

// Parsing comes first but cannot end the reading: a body that is not JSON becomes a default value,
// and the status still decides. So a 500 with an HTML page gives the code "failed" and the general
// message.
Outcome read_answer(const PublishCall& call, uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  const json::Value value = parsed ? std::move(*parsed) : json::Value();
  // This and the offline case use fixed words and ignore anything the body says.
  if (status == 401) return outcome::Problem{"signedout", std::string(kSignedOut)};
  if (status == 0) return outcome::Problem{"offline", std::string(kOffline)};
  if (status >= 200 && status <= 299) return read_success(call, value);
  // The two fall back separately: a 409 with only {"error":"taken"} gives the code "taken" with
  // the general message.
  return outcome::Problem{std::string(value["error"].as_string().value_or("failed")),
                          std::string(value["message"].as_string().value_or(kNotNow))};
}

std::optional<PublishedRecord> read_published_sheet(const json::Value& value) {
  const auto slug = value["slug"].as_string();
  const auto url = value["url"].as_string();
  if (!slug || !url) return std::nullopt;
  PublishedRecord record;
  record.slug = std::string(*slug);
  record.sheet_id = text_or_empty(value["sheetId"]);
  record.url = std::string(*url);
  record.title = text_or_empty(value["title"]);
  // A missing or unknown word matches neither test and leaves the record's default, Unlisted.
  const auto visibility = value["visibility"].as_string();
  if (visibility == "public") {
    record.visibility = PublishVisibility::Public;
  } else if (visibility == "protected") {
    record.visibility = PublishVisibility::Protected;
  }
  record.has_password = value["hasPassword"].as_bool().value_or(false);
  record.notes = value["notes"].as_bool().value_or(false);
  // Unlike the two flags above, a missing mark reads as true, in line with the record's own
  // default.
  record.mark = value["mark"].as_bool().value_or(true);
  record.updated = value["updated"].as_f64().value_or(0);
  return record;
}

// The position moves on before the element is checked, so an unusable one is never met twice and
// the callers' loops must end. With a first item lacking an id and a second with id "b", a call
// from 0 returns "b" and leaves 2; the next call returns none.
std::optional<PublishNote> read_note(const json::Array& items, size_t& position) {
  while (position < items.size()) {
    const json::Value& item = items[position++];
    const auto id = item["id"].as_string();
    if (!id) continue;
    return PublishNote{std::string(*id),
                       item["x"].as_f64().value_or(0),
                       item["y"].as_f64().value_or(0),
                       text_or_empty(item["name"]),
                       text_or_empty(item["body"]),
                       item["created"].as_f64().value_or(0)};
  }
  return std::nullopt;
}

// A link without a name is kept with an empty one; a link without a url is dropped.
std::optional<PublishSiteLink> read_site_link(const json::Array& items, size_t& position) {
  while (position < items.size()) {
    const json::Value& item = items[position++];
    const auto url = item["url"].as_string();
    if (!url) continue;
    return PublishSiteLink{text_or_empty(item["name"]), std::string(*url)};
  }
  return std::nullopt;
}

// An empty string counts as a text and is returned; only elements that are not strings are
// skipped.
std::optional<std::string> next_text(const json::Array& items, size_t& position) {
  while (position < items.size()) {
    if (auto text = items[position++].as_string()) return std::string(*text);
  }
  return std::nullopt;
}

// What counts as usable is decided by `read_published_sheet`, so a listed sheet and a shared one
// need the same fields.
std::optional<PublishedRecord> next_published_sheet(const json::Array& items, size_t& position) {
  while (position < items.size()) {
    if (auto sheet = read_published_sheet(items[position++])) return sheet;
  }
  return std::nullopt;
}

// The code is the same "failed" that `read_answer` falls back to; only the message tells the two
// apart.
outcome::Problem unreadable_answer() { return {"failed", std::string(kUnreadable)}; }

}  // namespace core::publish
