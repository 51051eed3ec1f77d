/*
 * Runs an upload plan against a scripted service and checks the steps, progress texts and end
 * state. The plan does no sending itself: the caller asks for the next step, performs it and hands
 * back the status and body, and that answer moves the plan on. The order is share, ask which files
 * are missing, send those, then put up the board. The share answer supplies the slug used in all
 * later paths. The plan ends either done or with a failure, and after that it has no next step.
 */
#include "core/publish/plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace core::publish {
namespace publish_plan_test {

// Serves as the answer to both the share and the board request, which are read as the same kind of
// record.
const std::string kShared = R"({"slug":"s1","url":"https://v.example/s1","sheetId":"S","title":"T"})";

// The publishing service as a script: it answers each request as the real one would, keeping the
// files it was sent, unless `fault` answers for it first.
struct FakeService {
  std::set<std::string> held;
  std::vector<std::string> extra_missing;  // names it asks for that no bundle has
  std::function<std::optional<std::pair<uint16_t, std::string>>(const PublishStep&)> fault;
  std::vector<std::string> progress;
  std::optional<std::string> board;

  std::pair<uint16_t, std::string> perform(const PublishStep& step) {
    // Recorded before a fault can answer, so the list also counts the request that failed.
    progress.push_back(step.progress);
    if (fault) {
      if (auto answer = fault(step)) return *answer;
    }
    const PublishRequest& r = step.request;
    if (r.method == "POST" && r.path == "api/sheets") return {200, kShared};
    // This must come before the prefix check below, since this path also starts with
    // "api/sheets/s1/files/" and would be taken for a file called "missing".
    if (r.path == "api/sheets/s1/files/missing") {
      std::string missing = "[";
      for (const std::string& name : extra_missing) missing += "\"" + name + "\",";
      for (const auto& name : file_names(*r.body)) {
        if (!held.contains(name)) missing += "\"" + name + "\",";
      }
      // Drops the comma after the last name. With nothing missing the text is just "[", which has
      // no comma to drop.
      if (missing.size() > 1) missing.pop_back();
      return {200, R"({"missing":)" + missing + "]}"};
    }
    if (r.path.starts_with("api/sheets/s1/files/")) {
      // 20 is the length of "api/sheets/s1/files/", so the slug s1 is built into this offset.
      const std::string name = r.path.substr(20);
      EXPECT_EQ(file_name(*step.bytes), name);
      EXPECT_EQ(r.content_type, "image/png");
      held.insert(name);
      return {200, ""};
    }
    if (r.path == "api/sheets/s1/board") {
      board = step.bytes;
      return {200, kShared};
    }
    ADD_FAILURE() << r.method << " " << r.path;
    return {404, ""};
  }

  // The names in a missing-files body, which the request test checks byte for byte.
  static std::vector<std::string> file_names(const std::string& body) {
    std::vector<std::string> names;
    // Position 9 is the opening bracket in {"files":[, past the quotes around the key. An empty
    // list has no quote after it, so the search gives npos and no names. Names are taken to hold
    // no escaped quotes.
    for (size_t at = body.find('"', 9); at != std::string::npos && at + 1 < body.size();) {
      const size_t end = body.find('"', at + 1);
      names.push_back(body.substr(at + 1, end - at - 1));
      at = body.find('"', end + 1);
    }
    return names;
  }
};

// Files are keyed by the digest of their bytes, so walking the map does not follow the numbers 0,
// 1, 2.
PublishMade bundle(size_t count) {
  PublishMade made{"{\"v\":1}", {}};
  for (size_t i = 0; i < count; ++i) {
    const std::string bytes = "file " + std::to_string(i);
    made.files[file_name(bytes)] = bytes;
  }
  return made;
}

// Runs the plan against the service; `next` must repeat its step until the answer comes.
void drive(Plan& plan, FakeService& service) {
  // The longest run here takes 6 steps, so 20 is ample and still stops a plan that never ends.
  for (int guard = 0; guard < 20; ++guard) {
    const auto step = plan.next();
    if (!step) return;
    // Asking again without an answer must not advance the plan, or a caller that retries would
    // skip a step.
    EXPECT_EQ(plan.next(), step);
    const auto [status, body] = service.perform(*step);
    plan.answer(status, body);
  }
  ADD_FAILURE() << "the plan did not end";
}

const PublishSettings kSettings{PublishVisibility::Public, std::nullopt, true, true};

TEST(PublishPlan, UploadsWhatTheServiceLacks) {
  // A name the bundle lacks, such as "nope", is skipped and not counted: with both files held
  // nothing is sent, and with one held the single file left shows "Sending…" without numbers. With
  // 4 files and 1 held, 3 are sent and numbered.
  const struct {
    size_t files;
    size_t held;
    std::vector<std::string> extra;
    std::vector<std::string> progress;
  } cases[] = {
      {0, 0, {}, {"Asking for its link\u2026", "Looking at what's there\u2026", "Putting it up\u2026"}},
      {2, 2, {"nope"}, {"Asking for its link\u2026", "Looking at what's there\u2026", "Putting it up\u2026"}},
      {2,
       1,
       {"nope"},
       {"Asking for its link\u2026", "Looking at what's there\u2026", "Sending\u2026",
        "Putting it up\u2026"}},
      {4,
       1,
       {},
       {"Asking for its link\u2026", "Looking at what's there\u2026", "Sending 1 of 3\u2026",
        "Sending 2 of 3\u2026", "Sending 3 of 3\u2026", "Putting it up\u2026"}},
  };
  for (const auto& c : cases) {
    const PublishMade made = bundle(c.files);
    FakeService service;
    service.extra_missing = c.extra;
    // Gives the service the first files of the bundle, in map order, before the upload starts.
    for (auto it = made.files.begin(); service.held.size() < c.held; ++it) service.held.insert(it->first);
    Plan plan("S", "T", kSettings, made);
    drive(plan, service);
    EXPECT_EQ(service.progress, c.progress) << c.files << " files";
    EXPECT_TRUE(plan.done());
    EXPECT_FALSE(plan.failure());
    EXPECT_EQ(plan.published()->url, "https://v.example/s1");
    EXPECT_EQ(service.board, made.board);
    // The service ends with the whole bundle: what it held at the start plus what was sent.
    EXPECT_EQ(service.held.size(), c.files);
    plan.answer(500, "");  // after done: ignored
    EXPECT_TRUE(plan.done());
    EXPECT_FALSE(plan.failure());
  }
}

TEST(PublishPlan, AFailureEndsTheUpload) {
  // The progress text is kept as a view, so it must outlive the returned function; the string
  // literals passed below do. The body is copied.
  const auto at = [](std::string_view progress, uint16_t status, std::string body) {
    return
        [progress, status, body](const PublishStep& step) -> std::optional<std::pair<uint16_t, std::string>> {
          if (step.progress == progress) return std::pair{status, body};
          return std::nullopt;
        };
  };
  // With three files and none held, the requests are 1 share, 2 missing files, 3 to 5 files and 6
  // board, so failing at "Sending 2 of 3" stops after 4. Once the share has succeeded its record
  // stays available, even though the plan has failed.
  const struct {
    std::function<std::optional<std::pair<uint16_t, std::string>>(const PublishStep&)> fault;
    PublishFailure failure;
    bool published;
    size_t requests;
  } cases[] = {
      {at("Asking for its link\u2026", 401, R"({"error":"x","message":"y"})"),
       {"signedout", std::string(kSignedOut)},
       false,
       1},
      {at("Asking for its link\u2026", 0, ""), {"offline", std::string(kOffline)}, false, 1},
      {at("Asking for its link\u2026", 200, "<html>"), {"failed", std::string(kUnreadable)}, false, 1},
      {at("Looking at what's there\u2026", 503, R"({"error":"busy"})"),
       {"busy", std::string(kNotNow)},
       true,
       2},
      {at("Sending 2 of 3\u2026", 500, R"({"error":"full","message":"No room."})"),
       {"full", "No room."},
       true,
       4},
      {at("Putting it up\u2026", 200, "not json"), {"failed", std::string(kUnreadable)}, true, 6},
      {at("Putting it up\u2026", 413, ""), {"failed", std::string(kNotNow)}, true, 6},
  };
  for (const auto& c : cases) {
    FakeService service;
    service.fault = c.fault;
    Plan plan("S", "T", kSettings, bundle(3));
    drive(plan, service);
    EXPECT_EQ(plan.failure(), c.failure) << c.failure.message;
    EXPECT_EQ(plan.published().has_value(), c.published);
    EXPECT_EQ(service.progress.size(), c.requests);
    EXPECT_FALSE(plan.done());
    EXPECT_FALSE(plan.next());
    // A fault answers before the service stores anything, so even a failure at the board step
    // leaves no board.
    EXPECT_FALSE(service.board);
  }
}

TEST(PublishPlan, AFileAnswerThatIsNotJsonCountsAsDone) {
  FakeService service;
  service.fault = [](const PublishStep& step) -> std::optional<std::pair<uint16_t, std::string>> {
    // The missing-files path also contains "/files/", but that request has a body and a file
    // upload does not, so just the uploads get this answer.
    if (step.request.path.find("/files/") != std::string::npos && !step.request.body)
      return std::pair{201, "<ok>"};
    return std::nullopt;
  };
  Plan plan("S", "T", kSettings, bundle(2));
  drive(plan, service);
  EXPECT_TRUE(plan.done());
}

TEST(PublishPlan, StepsCarryTheirRequests) {
  // The map sorts names by byte value, which puts "A.png" before "a.png", and the question to the
  // service follows that order.
  PublishMade made{"BOARD", {{"b.png", "b"}, {"A.png", "A"}, {"a.png", "a"}}};
  Plan plan("S-1", "T", {PublishVisibility::Protected, "", false, true}, made);
  EXPECT_EQ(
      plan.next(),
      (PublishStep{{"POST", "api/sheets",
                    R"({"mark":true,"notes":false,"sheetId":"S-1","title":"T","visibility":"protected"})",
                    "application/json"},
                   std::nullopt,
                   "Asking for its link\u2026"}));
  plan.answer(200, R"({"slug":"x y","url":"u"})");
  EXPECT_EQ(plan.next()->request.body, R"({"files":["A.png","a.png","b.png"]})");
  EXPECT_EQ(plan.next()->request.path, "api/sheets/x y/files/missing");
  // Files are sent in the order of this answer, not of the bundle, so b.png goes first.
  plan.answer(200, R"({"missing":["b.png","a.png"]})");
  EXPECT_EQ(plan.next(), (PublishStep{{"PUT", "api/sheets/x y/files/b.png", std::nullopt, "image/png"},
                                      "b",
                                      "Sending 1 of 2\u2026"}));
  // One answer for b.png and one for a.png. The plan moves on with each answer, even when the step
  // was not asked for in between.
  plan.answer(204, "");
  plan.answer(204, "");
  EXPECT_EQ(plan.next(), (PublishStep{{"PUT", "api/sheets/x y/board", std::nullopt, "application/json"},
                                      "BOARD",
                                      "Putting it up\u2026"}));
}

}  // namespace publish_plan_test
}  // namespace core::publish
