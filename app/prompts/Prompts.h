// The small modal questions the application asks through the controller: an alert with buttons and
// a password prompt. Tests answer them in place of the desktop's windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Alert {
  std::string message, informative;
  std::vector<std::string> buttons;
  // The first button deletes or takes something away: its words are in the red of destructive
  // buttons.
  bool destructive = false;
};

// One hidden field under a title and a message, with an accepting button and "Cancel".
struct PasswordPrompt {
  std::string title, message;
  std::string placeholder = "Password";
  std::string button = "Continue";
};

// The desktop's password prompt: the typed text, or none when cancelled. Nothing typed is kept.
std::optional<std::string> runPasswordPrompt(const PasswordPrompt& prompt);

}  // namespace shell
