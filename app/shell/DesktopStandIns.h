// What tests and the application's delegate set in place of the desktop's own dialogs, screens and
// pointer, and the web service the panel publishes through. Each left unset is the desktop's.
#pragma once

#include <QImage>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/geometry/Geometry.h"

namespace shell {

struct Alert;
struct PasswordPrompt;
class VovadavareWeb;

struct DesktopStandIns {
  std::function<void()> onQuit;
  std::function<bool()> buttonsDown;
  std::function<size_t(const Alert&)> runAlert;
  std::function<std::optional<std::string>(const PasswordPrompt&)> runPassword;
  std::function<std::optional<std::string>(const std::string& message)> chooseFolder;
  std::function<std::vector<std::pair<Rect, Rect>>()> screens;  // (frame, visible frame), y up
  std::function<void(const std::string&)> showInFileManager;
  std::function<Point()> pointerAt;
  std::function<QImage()> grabDesktop;
  std::shared_ptr<VovadavareWeb> web;  // set before start, else one that knows no published sheet
};

}  // namespace shell
