// Editing a note or page in place: the Markdown text in an editor that takes plain text only, styled
// as it is typed, every line 3 points apart, written 0.8 s after the last change and whenever editing ends,
// merged with what another program wrote meanwhile. The caret stays where it was when a merge changes the
// text. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "app/cards/MarkdownPages.h"

class QTextEdit;

namespace platform {
class Clock;
}

namespace notepreview {

class NoteEditor : public QObject {
 public:
  static constexpr double kSaveAfter = 0.8;
  static constexpr double kLineSpacing = 3;
  // `editor` is the preview's; `clock` runs the save timer.
  NoteEditor(QTextEdit* editor, platform::Clock& clock);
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
  // Sets `text` as the editor's, spaced, with nothing to undo.
  void fill(const std::string& text);
  // Spaces the blocks that lack it; false when all had it.
  bool space(bool asPartOfLastEdit);
  QTextEdit* editor_;
  platform::Clock& clock_;
  std::optional<canvas::MarkdownPages::Editing> changing_;
  canvas::MarkdownPages::Highlighter* highlighter_ = nullptr;
  bool editing_ = false;
  bool filling_ = false;
  bool skipped_ = false;
  int timer_ = 0;
};

}  // namespace notepreview
