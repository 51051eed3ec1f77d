// The upload of a finished board bundle as a plan that does no input or output: share the sheet and
// learn its slug, ask which files the service lacks, send each of those, then put the board up.
// `next` derives the step of the current phase without changing anything; only `answer` moves on.
// A problem, or an answer of a kind the step does not expect, ends the plan; there is no retry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/publish/api.h"
#include "core/publish/board.h"

namespace core::publish {

struct PublishStep {
  PublishRequest request;
  std::optional<std::string> bytes;  // sent as the body in place of the request's own
  std::string progress;              // for the user
  bool operator==(const PublishStep&) const = default;
};

struct PublishFailure {
  std::string code;
  std::string message;  // meant for the user
  bool operator==(const PublishFailure&) const = default;
};

class Plan {
 public:
  // An upload in its first phase. The files are held in ascending byte order of their names.
  Plan(std::string sheet_id, std::string title, PublishSettings settings, PublishMade made);

  // The step to perform now; none once done or failed.
  std::optional<PublishStep> next() const;
  // Reads the answer to the current step and moves on; ignored when there is no step.
  void answer(uint16_t status, std::string_view body);

  // The board was answered with the published sheet.
  bool done() const { return phase_ == Phase::Done; }
  // The record of the latest answer that carried one; it stays readable after a failure.
  const std::optional<PublishedRecord>& published() const { return published_; }
  const std::optional<PublishFailure>& failure() const { return failure_; }
  // The bundle's files, by name.
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  enum class Phase : uint8_t { Asking, Looking, Sending, Putting, Done };

  std::string slug() const { return published_ ? published_->slug : std::string(); }

  std::string sheet_id_;
  std::string title_;
  PublishSettings settings_;
  std::string board_;
  std::map<std::string, std::string> files_;
  Phase phase_ = Phase::Asking;
  std::vector<std::string> sending_;  // the names the service lacks, in its order
  size_t index_ = 0;                  // of the file being sent
  std::optional<PublishedRecord> published_;
  std::optional<PublishFailure> failure_;
};

// "Sending…" for one file, else "Sending {number} of {count}…".
std::string sending_progress(size_t number, size_t count);

}  // namespace core::publish
