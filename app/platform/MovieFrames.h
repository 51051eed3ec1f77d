// The first frame of a movie file, for the card of an attached movie.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace platform {

class MovieFrames {
 public:
  virtual ~MovieFrames() = default;
  // The frame at time zero, turned as the movie asks to be shown and scaled down to fit
  // 640 × 640; none when the file is no movie or can't be decoded.
  virtual std::optional<QImage> firstFrame(const std::string& path) = 0;
};

// Decodes with libavformat and libavcodec.
class DecodedMovieFrames : public MovieFrames {
 public:
  std::optional<QImage> firstFrame(const std::string& path) override;
};

// Answers the picture it was given.
class FakeMovieFrames : public MovieFrames {
 public:
  std::optional<QImage> firstFrame(const std::string& path) override {
    asked = path;
    return frame;
  }
  std::optional<QImage> frame;
  std::string asked;
};

}  // namespace platform
