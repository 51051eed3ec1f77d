/*
 * Carries publishing calls between the application and core::publish. The two free functions keep
 * no state: each widens the action to core's call type, then builds the request or reads the
 * answer. PublishPage and PublishSteps do keep state, and their methods reach it through locked(),
 * which turns a thrown fault into a CoreError and refuses calls after one. A page is filled and
 * then finished; its PublishMade starts the steps, which alternate next() and answer() until
 * next() gives none.
 */
#include "service/publishing.h"

#include <utility>

namespace service {

namespace {

// The visit rewraps the action held. An action type added to PublishAction but not convertible to
// PublishCall stops the build here.
core::publish::PublishCall call_of(const PublishAction& action) {
  return std::visit([](const auto& a) -> core::publish::PublishCall { return a; }, action);
}

}  // namespace

PublishRequest publish_request(const PublishAction& action) {
  return core::publish::build_request(call_of(action));
}

// Reading depends on the action as well as the bytes, so pass the one the request was built from.
PublishOutcome publish_outcome(const PublishAction& action, uint16_t status, std::string_view body) {
  return std::visit(
      [](auto&& got) -> PublishOutcome {
        using T = std::decay_t<decltype(got)>;
        if constexpr (std::is_same_v<T, publish_outcomes::Missing>) {
          // Only the upload's missing-files call reads as this; no action makes that call.
          return core::publish::unreadable_answer();
        } else {
          return std::move(got);
        }
      },
      core::publish::read_answer(call_of(action), status, body));
}

// The callback gets board_ by reference, so its reads and changes happen under the lock. An Answer
// holding an error counts as a finished call; only a throw poisons the lock.
template <class A, class F>
A PublishPage::locked(F&& call) {
  return flatten<typename A::value_type>(lock_.run([&]() -> A { return call(board_); }));
}

Answer<void> PublishPage::add_stroke(std::string_view tool, const PublishColor& color,
                                     const std::vector<PublishPoint>& points, double width,
                                     const std::optional<std::vector<double>>& pressures,
                                     const std::optional<std::string>& fill,
                                     const std::optional<PublishColor>& wash) {
  return locked<Answer<void>>([&](std::optional<core::publish::Board>& board) -> Answer<void> {
    if (board) board->add_stroke(tool, color, points, pressures, fill, wash, width);
    return {};
  });
}

Answer<std::string> PublishPage::add_picture(std::string data, const PublishRect& frame,
                                             const std::optional<std::string>& link,
                                             const std::optional<std::string>& alt) {
  return locked<Answer<std::string>>([&](std::optional<core::publish::Board>& board) -> Answer<std::string> {
    if (!board) return std::string();
    return board->add_picture(frame, std::move(data), link, alt);
  });
}

Answer<bool> PublishPage::add_file(std::string_view picture, std::string data, std::string_view name) {
  return locked<Answer<bool>>([&](std::optional<core::publish::Board>& board) -> Answer<bool> {
    // After finish the && stops early: data isn't moved and the answer is false.
    return board && board->add_file(picture, std::move(data), name);
  });
}

Answer<void> PublishPage::add_preview(std::string data) {
  return locked<Answer<void>>([&](std::optional<core::publish::Board>& board) -> Answer<void> {
    if (board) board->add_preview(std::move(data));
    return {};
  });
}

Answer<bool> PublishPage::is_empty() {
  return locked<Answer<bool>>(
      [](std::optional<core::publish::Board>& board) -> Answer<bool> { return !board || board->empty(); });
}

Answer<PublishMade> PublishPage::finish(std::string_view title, const PublishColor& pad, bool dots,
                                        const PublishColor& dot) {
  return locked<Answer<PublishMade>>([&](std::optional<core::publish::Board>& board) -> Answer<PublishMade> {
    if (!board) return PublishMade{};
    // Moving out of an optional leaves it engaged, so reset() is what marks the page finished.
    // After a normal return is_empty() gives true, add_picture() an empty name and a second
    // finish() a default PublishMade.
    core::publish::Board open = std::move(*board);
    board.reset();
    return std::move(open).finish(title, pad, dots, dot);
  });
}

template <class A, class F>
A PublishSteps::locked(F&& call) {
  return flatten<typename A::value_type>(lock_.run([&]() -> A { return call(plan_); }));
}

// Asking doesn't move the plan on; answer() does. The lock covers one call, not the pair, so one
// caller should drive the loop.
Answer<std::optional<PublishStep>> PublishSteps::next() {
  return locked<Answer<std::optional<PublishStep>>>(
      [](core::publish::Plan& plan) -> Answer<std::optional<PublishStep>> { return plan.next(); });
}

Answer<void> PublishSteps::answer(uint16_t status, std::string_view body) {
  return locked<Answer<void>>([&](core::publish::Plan& plan) -> Answer<void> {
    plan.answer(status, body);
    return {};
  });
}

// False covers both a running and a failed upload; failure() tells them apart.
Answer<bool> PublishSteps::is_done() {
  return locked<Answer<bool>>([](core::publish::Plan& plan) -> Answer<bool> { return plan.done(); });
}

Answer<std::optional<PublishedRecord>> PublishSteps::published() {
  return locked<Answer<std::optional<PublishedRecord>>>(
      [](core::publish::Plan& plan) -> Answer<std::optional<PublishedRecord>> { return plan.published(); });
}

Answer<std::optional<PublishFailure>> PublishSteps::failure() {
  return locked<Answer<std::optional<PublishFailure>>>(
      [](core::publish::Plan& plan) -> Answer<std::optional<PublishFailure>> { return plan.failure(); });
}

}  // namespace service
