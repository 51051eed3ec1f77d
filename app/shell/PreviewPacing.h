// How often an autosave draws preview.png. While the user keeps drawing, the autosave comes every
// few seconds, and each would draw and deflate the whole picture again for a file nobody looks at
// until the sheet is left. So an autosave within `every` seconds of the last picture leaves it
// owed; `due` runs once that time is up, and any other save draws it at once.
#pragma once

#include <functional>
#include <limits>

#include "app/platform/Desktop.h"

namespace shell {

class PreviewPacing {
 public:
  static constexpr double every = 30;

  PreviewPacing(platform::Clock& clock, std::function<void()> due);
  ~PreviewPacing();
  PreviewPacing(const PreviewPacing&) = delete;
  PreviewPacing& operator=(const PreviewPacing&) = delete;

  // Whether an autosave now draws the picture. When it does not, `due` is on its way.
  bool drawNow();
  // A save left the picture owed for now: `due` comes `every` seconds on, unless on its way.
  void owe();
  // The picture is as the sheet now: drawn, or none owed.
  void drawn();

 private:
  platform::Clock& clock_;
  std::function<void()> due_;
  double last_ = -std::numeric_limits<double>::infinity();  // never yet: the first is drawn
  int timer_ = 0;
};

}  // namespace shell
