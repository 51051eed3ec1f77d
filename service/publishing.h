// The interface's publishing: `PublishPage` gathers an area of a sheet into a board bundle,
// `PublishSteps` runs the bundle's upload one request at a time, and two functions build the
// request of every other publishing action and read its answer. The application performs each
// request (adding the session's bearer header only where `may_send_token` allows) and hands back
// the status, 0 when no answer came, and the body.
//
// Both objects hold one lock for the whole of every call. A call that stops with a fault leaves
// the board or the plan half-changed, so every later call is refused with an unexpected failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/publish/api.h"
#include "core/publish/board.h"
#include "core/publish/plan.h"
#include "service/frame.h"

namespace service {

using PublishRect = core::publish::PublishRect;
using PublishPoint = core::publish::PublishPoint;
using PublishColor = core::publish::PublishColor;
using PublishMade = core::publish::PublishMade;
using PublishVisibility = core::publish::PublishVisibility;
using PublishSettings = core::publish::PublishSettings;
using PublishRequest = core::publish::PublishRequest;
using PublishStep = core::publish::PublishStep;
using PublishFailure = core::publish::PublishFailure;
using PublishedRecord = core::publish::PublishedRecord;
using PublishNote = core::publish::PublishNote;
using PublishSite = core::publish::PublishSite;
using PublishSiteLink = core::publish::PublishSiteLink;
using PublishDomain = core::publish::PublishDomain;

namespace publish_actions = core::publish::call;
// The application's publishing actions.
using PublishAction =
    std::variant<publish_actions::List, publish_actions::Share, publish_actions::Unpublish,
                 publish_actions::Notes, publish_actions::RemoveNotes, publish_actions::Site,
                 publish_actions::SaveSite, publish_actions::RemoveSite, publish_actions::SetDomain,
                 publish_actions::CheckDomain, publish_actions::RemoveDomain>;

namespace publish_outcomes = core::publish::outcome;
using PublishOutcome = std::variant<publish_outcomes::Listed, publish_outcomes::Shared,
                                    publish_outcomes::Notes, publish_outcomes::Site, publish_outcomes::Domain,
                                    publish_outcomes::Problem, publish_outcomes::Done>;

PublishRequest publish_request(const PublishAction& action);
// Never fails: refusals, a lost connection and unreadable answers are problems for the user.
PublishOutcome publish_outcome(const PublishAction& action, uint16_t status, std::string_view body);

class PublishPage {
 public:
  // An empty board for `area`, in sheet points.
  explicit PublishPage(const PublishRect& area) : board_(area) {}
  PublishPage(const PublishPage&) = delete;
  PublishPage& operator=(const PublishPage&) = delete;

  // Each stroke and picture of the area in drawing order; a picture's PDF document right after it.
  // Once finished, adding does nothing, `add_picture` answers the empty text and `add_file` false.
  Answer<void> add_stroke(std::string_view tool, const PublishColor& color,
                          const std::vector<PublishPoint>& points, double width,
                          const std::optional<std::vector<double>>& pressures,
                          const std::optional<std::string>& fill, const std::optional<PublishColor>& wash);
  // Answers the name the bundle gives `data`.
  Answer<std::string> add_picture(std::string data, const PublishRect& frame,
                                  const std::optional<std::string>& link,
                                  const std::optional<std::string>& alt);
  // Attaches a PDF document to the picture whose file is `picture`; answers whether it was.
  Answer<bool> add_file(std::string_view picture, std::string data, std::string_view name);
  Answer<void> add_preview(std::string data);
  // True when nothing is drawn yet or the page is finished.
  Answer<bool> is_empty();
  // The board with its title and paper, and every file; the page is spent afterwards, and a later
  // finish answers empty board bytes and no files.
  Answer<PublishMade> finish(std::string_view title, const PublishColor& pad, bool dots,
                             const PublishColor& dot);

 private:
  template <class A, class F>
  A locked(F&& call);

  CallLock lock_{CallLock::Poisoning::Refuse};
  std::optional<core::publish::Board> board_;  // none once finished; guarded by lock_
};

class PublishSteps {
 public:
  // The upload of `made` for the sheet `sheet_id` (upper-case UUID text), first asking for its
  // link. The texts are used as they come.
  PublishSteps(std::string sheet_id, std::string title, PublishSettings settings, PublishMade made)
      : plan_(std::move(sheet_id), std::move(title), std::move(settings), std::move(made)) {}
  PublishSteps(const PublishSteps&) = delete;
  PublishSteps& operator=(const PublishSteps&) = delete;

  // The step to perform now, the same until `answer`; none once done or failed.
  Answer<std::optional<PublishStep>> next();
  Answer<void> answer(uint16_t status, std::string_view body);
  // The board went up.
  Answer<bool> is_done();
  Answer<std::optional<PublishedRecord>> published();
  Answer<std::optional<PublishFailure>> failure();

 private:
  template <class A, class F>
  A locked(F&& call);

  CallLock lock_{CallLock::Poisoning::Refuse};
  core::publish::Plan plan_;  // guarded by lock_
};

}  // namespace service
