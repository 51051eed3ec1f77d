/*
 * Pins down both directions of the publishing service's protocol: the exact request built for a
 * call, and the outcome read from a status and body. Requests are compared as whole values, JSON
 * text included, so a changed key order or a new field shows up here. Answers are read in two
 * stages: a status outside 200 to 299 becomes a problem whatever the call was, and otherwise the
 * call decides how the body is read. The tables hold no shared state, so rows can be added or
 * moved freely.
 */
#include "core/publish/api.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace core::publish {
namespace publish_api_test {

// The two flags are notes, then mark: this value appears in the bodies below as "notes":true and
// "mark":false.
PublishSettings settings(std::optional<std::string> password) {
  return {PublishVisibility::Protected, std::move(password), true, false};
}

// Object keys come out sorted, while lists keep the caller's order, as {"b", "a"} shows. An empty
// password is left out of the body just as an absent one is. Ids go into the path as they stand,
// so "ab c" keeps its space.
TEST(PublishRequests, EveryCallBuildsItsRequest) {
  // The domain and its status are filled in to show that saving a site leaves them out of the
  // body; the domain has its own call.
  PublishSite site{"ann",          "Ann's",
                   "About \"me\"", {{"Blog", "https://b.example"}, {"", "https://c.example"}},
                   "ann.example",  "active"};
  const struct {
    PublishCall call;
    PublishRequest request;
  } cases[] = {
      {call::List{}, {"GET", "api/sheets", std::nullopt, "application/json"}},
      {call::Share{"S-1", "Trip", settings("pw")},
       {"POST", "api/sheets",
        R"({"mark":false,"notes":true,"password":"pw","sheetId":"S-1","title":"Trip","visibility":"protected"})",
        "application/json"}},
      {call::Share{"S-1", "Trip", settings("")},
       {"POST", "api/sheets",
        R"({"mark":false,"notes":true,"sheetId":"S-1","title":"Trip","visibility":"protected"})",
        "application/json"}},
      {call::Share{"S-1", "T", {PublishVisibility::Public, std::nullopt, false, true}},
       {"POST", "api/sheets",
        R"({"mark":true,"notes":false,"sheetId":"S-1","title":"T","visibility":"public"})",
        "application/json"}},
      {call::Unpublish{"ab c"}, {"DELETE", "api/sheets/ab c", std::nullopt, "application/json"}},
      {call::Notes{"s"}, {"GET", "api/sheets/s/notes", std::nullopt, "application/json"}},
      {call::RemoveNotes{"s", std::nullopt},
       {"DELETE", "api/sheets/s/notes", std::nullopt, "application/json"}},
      {call::RemoveNotes{"s", "n1"}, {"DELETE", "api/sheets/s/notes/n1", std::nullopt, "application/json"}},
      {call::Site{}, {"GET", "api/site", std::nullopt, "application/json"}},
      {call::SaveSite{site},
       {"PUT", "api/site",
        R"({"about":"About \"me\"","handle":"ann","links":[{"name":"Blog","url":"https://b.example"},)"
        R"({"name":"","url":"https://c.example"}],"title":"Ann's"})",
        "application/json"}},
      {call::RemoveSite{}, {"DELETE", "api/site", std::nullopt, "application/json"}},
      {call::SetDomain{"ann.example"},
       {"PUT", "api/site/domain", R"({"domain":"ann.example"})", "application/json"}},
      {call::CheckDomain{}, {"GET", "api/site/domain", std::nullopt, "application/json"}},
      {call::RemoveDomain{}, {"DELETE", "api/site/domain", std::nullopt, "application/json"}},
      {call::MissingFiles{"s", {"b", "a"}},
       {"POST", "api/sheets/s/files/missing", R"({"files":["b","a"]})", "application/json"}},
      {call::MissingFiles{"s", {}},
       {"POST", "api/sheets/s/files/missing", R"({"files":[]})", "application/json"}},
      {call::File{"s", "0f"}, {"PUT", "api/sheets/s/files/0f", std::nullopt, "image/png"}},
      {call::Board{"s"}, {"PUT", "api/sheets/s/board", std::nullopt, "application/json"}},
  };
  // The file and board requests have no body here although they are uploads: their bytes travel
  // beside the request, in the plan's step.
  for (const auto& c : cases) {
    EXPECT_EQ(build_request(c.call), c.request) << c.request.method << " " << c.request.path;
  }
}

TEST(PublishRequests, JsonRequestWithoutValueHasNoBody) {
  const PublishRequest r = json_request("PATCH", "x/y", std::nullopt);
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(r.content_type, "application/json");
  // The members are given as b, a and written as a, b; the whole number is written without a
  // decimal point.
  EXPECT_EQ(json_request("POST", "p", json::Value(json::Object{{"b", 1.5}, {"a", 1}})).body,
            R"({"a":1,"b":1.5})");
}

// The fallback when the body supplies neither a usable error code nor a usable message.
const outcome::Problem kFailed{"failed", std::string(kNotNow)};

// 401 and 0 are decided by the status alone, so the "taken" body is ignored for them. For other
// statuses the code and message fall back separately: {"error":"quota"} keeps its code and gets
// the general message, and a value that is not a string counts as absent.
TEST(PublishAnswers, StatusesOutsideSuccessAreProblems) {
  const std::string both = R"({"error":"taken","message":"That name is taken."})";
  const struct {
    uint16_t status;
    std::string body;
    outcome::Problem problem;
  } cases[] = {
      {401, both, {"signedout", std::string(kSignedOut)}},
      {401, "", {"signedout", std::string(kSignedOut)}},
      {0, both, {"offline", std::string(kOffline)}},
      {500, both, {"taken", "That name is taken."}},
      {500, "", kFailed},
      {500, R"({"message":"Slow down."})", {"failed", "Slow down."}},
      {403, R"({"error":"quota"})", {"quota", std::string(kNotNow)}},
      {404, R"({"error":5,"message":null})", kFailed},
      {302, "not json", kFailed},
      {300, "{}", kFailed},
      {199, "{}", kFailed},
  };
  for (const auto& c : cases) {
    // The file call is included because its body is ignored on success; a failing status must
    // still be read as a problem.
    for (const PublishCall& call :
         {PublishCall{call::List{}}, PublishCall{call::Share{}}, PublishCall{call::File{}}}) {
      EXPECT_EQ(read_answer(call, c.status, c.body), Outcome(c.problem)) << c.status << " " << c.body;
    }
  }
}

TEST(PublishAnswers, SuccessIsReadByCall) {
  // What a record becomes when just its slug and url are sent: unlisted, no password, no notes,
  // but mark on.
  const PublishedRecord minimal{"a", "", "u", "", PublishVisibility::Unlisted, false, false, true, 0};
  const PublishedRecord full{"a", "S", "u", "T", PublishVisibility::Protected, true, true, false, 1.7e12};
  const std::string full_text =
      R"({"slug":"a","sheetId":"S","url":"u","title":"T","visibility":"protected","hasPassword":true,)"
      R"("notes":true,"mark":false,"updated":1700000000000,"extra":[1]})";
  // Strictness depends on the call. Share and board need a record with text for slug and url, or
  // the answer is unreadable. The list, notes, site, domain and missing-files calls drop what they
  // cannot use: "Public" with a capital falls back to unlisted, "x":"12" becomes 0, and a link
  // without a url is skipped. The remaining calls succeed on any body.
  const struct {
    PublishCall call;
    uint16_t status;
    std::string body;
    Outcome outcome;
  } cases[] = {
      {call::Share{}, 200, R"({"slug":"a","url":"u"})", outcome::Shared{minimal}},
      {call::Share{}, 201, full_text, outcome::Shared{full}},
      {call::Board{"a"}, 200, full_text, outcome::Shared{full}},
      {call::Share{}, 200, "not json", unreadable_answer()},
      {call::Board{"a"}, 200, R"({"slug":"a"})", unreadable_answer()},
      {call::Share{}, 200, R"({"slug":"a","url":7})", unreadable_answer()},
      {call::List{}, 200, "not json", outcome::Listed{}},
      {call::List{}, 200, R"({"sheets":{"slug":"a","url":"u"}})", outcome::Listed{}},
      {call::List{}, 200,
       R"({"sheets":[{"slug":"a","url":"u","visibility":"Public"},5,{"url":"u"},)" + full_text + "]}",
       outcome::Listed{{minimal, full}}},
      {call::List{}, 200,
       R"({"sheets":[{"slug":"a","url":"u","visibility":"public","updated":2.5,"mark":"no"}]})",
       outcome::Listed{{{"a", "", "u", "", PublishVisibility::Public, false, false, true, 2.5}}}},
      {call::Notes{"s"}, 200,
       R"({"notes":[{"x":1},{"id":"n"},{"id":"m","x":"12","y":-3,"name":"Ann","body":"Hi","created":1700000000000},"n2"]})",
       outcome::Notes{{{"n", 0, 0, "", "", 0}, {"m", 0, -3, "Ann", "Hi", 1.7e12}}}},
      {call::Site{}, 200,
       R"({"site":{"handle":"ann","title":"T","links":[{"name":"x"},"https://a",{"url":"https://b"},)"
       R"({"name":"N","url":"https://c"}],"domain":"ann.example","domainStatus":7},"url":"https://site"})",
       outcome::Site{
           PublishSite{"ann", "T", "", {{"", "https://b"}, {"N", "https://c"}}, "ann.example", std::nullopt},
           "https://site"}},
      {call::SaveSite{}, 200, R"({"site":{"title":"T"},"url":"https://site"})",
       outcome::Site{std::nullopt, "https://site"}},
      {call::Site{}, 200, "", outcome::Site{}},
      {call::SetDomain{"d"}, 200, R"({"domain":"d","status":"pending","target":5})",
       outcome::Domain{{"d", "pending", std::nullopt}}},
      {call::CheckDomain{}, 200, "[]", outcome::Domain{}},
      {call::MissingFiles{}, 200, R"({"missing":["a",5,"b"]})", outcome::Missing{{"a", "b"}}},
      {call::MissingFiles{}, 200, R"({"missing":"a"})", outcome::Missing{}},
      {call::Unpublish{"a"}, 204, "", outcome::Done{}},
      {call::RemoveNotes{"a", "n"}, 200, "{}", outcome::Done{}},
      {call::RemoveSite{}, 200, "x", outcome::Done{}},
      {call::RemoveDomain{}, 299, "", outcome::Done{}},
      {call::File{"a", "f"}, 200, "not json", outcome::Done{}},
  };
  for (const auto& c : cases) {
    // The index tells which kind of call a failing row used, as many rows share the same body.
    EXPECT_EQ(read_answer(c.call, c.status, c.body), c.outcome) << c.call.index() << " " << c.body;
  }
}

}  // namespace publish_api_test
}  // namespace core::publish
