// Editing a note or page in place: the Markdown text in a plain editor, styled as it is typed,
// written 0.8 s after the last change and whenever editing ends, merged with what another program
// wrote meanwhile. The caret stays where it was when a merge changes the text. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "app/cards/MarkdownPages.h"

class QPlainTextEdit;

namespace platform {
class Clock;
}

namespace notepreview {

class NoteEditor : public QObject {
 public:
  static constexpr double kSaveAfter = 0.8;
  // `editor` is the preview's; `clock` runs the save timer.
  NoteEditor(QPlainTextEdit* editor, platform::Clock& clock);
  ~NoteEditor() override;

  // Starts editing from the editing object's file; false (and nothing changes) when there is none.
  bool start(std::optional<canvas::MarkdownPages::Editing> editing);
  // Saves and stops; false when it was not editing, or when the save was skipped (the editor
  // keeps its text and goes on editing).
  bool stop();
  // Ends the timer and saves what differs; the text written, if any.
  std::optional<std::string> saveNow();
  bool editing() const { return editing_; }

  // The text after each write.
  std::function<void(const std::string&)> onSaved;
  // A save found the file there but unreadable and wrote nothing.
  std::function<void()> onSkipped;
  bool skipped() const { return skipped_; }

 private:
  void changed();
  QPlainTextEdit* editor_;
  platform::Clock& clock_;
  std::optional<canvas::MarkdownPages::Editing> changing_;
  canvas::MarkdownPages::Highlighter* highlighter_ = nullptr;
  bool editing_ = false;
  bool filling_ = false;
  bool skipped_ = false;
  int timer_ = 0;
};

}  // namespace notepreview
