/*
 * Runs the upload as a phase machine: `next` builds the request for the current phase, the caller
 * performs it, and `answer` names the same kind of call again so that read_answer can interpret
 * the status and body. The outcome then decides the next phase. The two switches must therefore
 * agree on the call for a phase. The slug that later calls need comes from the record kept by the
 * first answer, and once failure_ is set neither function does anything more.
 */
#include "core/publish/plan.h"

#include <utility>

namespace core::publish {

namespace {

// Joins several lambdas into one callable, so that std::visit picks the branch by the type the
// outcome holds.
template <class... F>
struct PlanOverloaded : F... {
  using F::operator()...;
};
template <class... F>
PlanOverloaded(F...) -> PlanOverloaded<F...>;

}  // namespace

// `number` counts from 1, so the caller adds one to its index: index 0 of three files gives
// "Sending 1 of 3…".
std::string sending_progress(size_t number, size_t count) {
  if (count == 1) return "Sending\u2026";
  return "Sending " + std::to_string(number) + " of " + std::to_string(count) + "\u2026";
}

Plan::Plan(std::string sheet_id, std::string title, PublishSettings settings, PublishMade made)
    : sheet_id_(std::move(sheet_id)),
      title_(std::move(title)),
      settings_(std::move(settings)),
      board_(std::move(made.board)),
      files_(std::move(made.files)) {}

std::optional<PublishStep> Plan::next() const {
  if (failure_) return std::nullopt;
  switch (phase_) {
    case Phase::Asking:
      return PublishStep{build_request(call::Share{sheet_id_, title_, settings_}), std::nullopt,
                         "Asking for its link\u2026"};
    case Phase::Looking: {
      std::vector<std::string> names;
      names.reserve(files_.size());
      for (const auto& [name, bytes] : files_) names.push_back(name);
      return PublishStep{build_request(call::MissingFiles{slug(), std::move(names)}), std::nullopt,
                         "Looking at what's there\u2026"};
    }
    case Phase::Sending: {
      // The index is in range: this phase is entered with a non-empty list and left once index_
      // reaches its end. `at` finds the name because `answer` kept only names that files_ holds.
      const std::string& name = sending_[index_];
      return PublishStep{build_request(call::File{slug(), name}), files_.at(name),
                         sending_progress(index_ + 1, sending_.size())};
    }
    case Phase::Putting:
      return PublishStep{build_request(call::Board{slug()}), board_, "Putting it up\u2026"};
    case Phase::Done:
      break;
  }
  return std::nullopt;
}

void Plan::answer(uint16_t status, std::string_view body) {
  if (failure_) return;
  std::optional<PublishCall> call;
  switch (phase_) {
    case Phase::Asking:
      call = call::Share{sheet_id_, title_, settings_};
      break;
    case Phase::Looking:
      // The names can stay empty, as this call serves to read the answer and is not sent.
      call = call::MissingFiles{slug(), {}};
      break;
    case Phase::Sending:
      call = call::File{slug(), sending_[index_]};
      break;
    case Phase::Putting:
      call = call::Board{slug()};
      break;
    case Phase::Done:
      return;
  }
  Outcome got = read_answer(*call, status, body);
  std::visit(PlanOverloaded{
                 [&](outcome::Shared& shared) {
                   published_ = std::move(shared.sheet);
                   // A shared sheet answers both the first call and the last, so the phase tells
                   // whether the upload goes on or is done.
                   phase_ = phase_ == Phase::Asking ? Phase::Looking : Phase::Done;
                 },
                 [&](outcome::Missing& missing) {
                   sending_.clear();
                   for (std::string& name : missing.names) {
                     // A name outside the bundle has no bytes to send and is dropped; with none
                     // left the plan goes straight to the board.
                     if (files_.contains(name)) sending_.push_back(std::move(name));
                   }
                   index_ = 0;
                   phase_ = sending_.empty() ? Phase::Putting : Phase::Sending;
                 },
                 [&](outcome::Done&) {
                   // The index moves only while sending: of two files, the first answer makes it 1
                   // and the second makes it 2, which ends the phase.
                   if (phase_ == Phase::Sending && ++index_ == sending_.size()) phase_ = Phase::Putting;
                 },
                 [&](outcome::Problem& problem) {
                   failure_ = PublishFailure{std::move(problem.code), std::move(problem.message)};
                 },
                 [&](auto&) {
                   const outcome::Problem unreadable = unreadable_answer();
                   failure_ = PublishFailure{unreadable.code, unreadable.message};
                 },
             },
             got);
}

}  // namespace core::publish
