// Files handed over with no place of their own (the paper clip's chooser, Open over the bus) that
// wait their turn: each hand-over's pictures, then its other files, in the order they came. Many
// may come at once, so the canvas takes them a share at a time and the interface answers between
// shares; they all cascade from where the first of them was to land, on the sheet shown then.
#pragma once

#include <QPointF>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace canvas {

class HandedFiles {
 public:
  struct File {
    std::string path;
    bool picture = false;
    // Where a file dropped at a point lands; none lands on the landing spots in turn.
    std::optional<QPointF> spot;
  };

  bool empty() const { return waiting_.empty(); }
  size_t waiting() const { return waiting_.size(); }
  bool picturesNext() const { return !waiting_.empty() && waiting_.front().picture; }
  // Queues `files`; when none were waiting or being read, the cascade starts at `anchor` on the
  // sheet `sheet`, whose pictures are kept in `folder`.
  void hand(const std::vector<File>& files, QPointF anchor, int sheet, const std::string& folder) {
    if (files.empty()) return;
    if (waiting_.empty() && reading == 0) {
      anchor_ = anchor;
      sheet_ = sheet;
      folder_ = folder;
    }
    waiting_.insert(waiting_.end(), files.begin(), files.end());
  }
  // The next files of one kind, in order: a share of pictures, or every other file up to the
  // next picture or the next that lands otherwise (on a spot given, or on the landing spots).
  std::vector<File> take() {
    std::vector<File> run;
    bool pictures = !waiting_.empty() && waiting_.front().picture;
    bool spotted = !waiting_.empty() && waiting_.front().spot.has_value();
    while (!waiting_.empty() && waiting_.front().picture == pictures &&
           waiting_.front().spot.has_value() == spotted && (!pictures || run.size() < share_)) {
      run.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    return run;
  }
  void drop() { waiting_.clear(); }
  QPointF anchor() const { return anchor_; }
  int sheet() const { return sheet_; }
  const std::string& folder() const { return folder_; }
  // The next share holds as many pictures as the last one's pace gets through in kShareSeconds.
  void took(size_t pictures, double seconds) {
    double pace = static_cast<double>(pictures) / std::max(seconds, 1e-4);
    share_ = std::clamp<size_t>(static_cast<size_t>(pace * kShareSeconds), kFewest, kMost);
  }
  // Whether a turn of the event loop is already asked to take the next share.
  bool asked = false;
  // The pictures taken that are read aside and not yet placed: one share at a time.
  size_t reading = 0;

  static constexpr double kShareSeconds = 0.1;

 private:
  // At most what one thread gets through in about half a second, when the pool's are all busy.
  static constexpr size_t kFewest = 4, kMost = 256;
  std::deque<File> waiting_;
  QPointF anchor_;
  int sheet_ = 0;
  std::string folder_;
  size_t share_ = 32;
};

}  // namespace canvas
