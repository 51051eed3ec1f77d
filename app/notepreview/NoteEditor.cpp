#include "app/notepreview/NoteEditor.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/platform/Desktop.h"

namespace notepreview {

NoteEditor::NoteEditor(QPlainTextEdit* editor, platform::Clock& clock)
    : QObject(editor), editor_(editor), clock_(clock) {
  editor_->setUndoRedoEnabled(true);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { changed(); });
}

NoteEditor::~NoteEditor() {
  if (timer_) clock_.cancel(timer_);
}

bool NoteEditor::start(std::optional<canvas::MarkdownPages::Editing> editing) {
  if (editing_ || !editing) return false;
  changing_ = std::move(editing);
  skipped_ = false;
  filling_ = true;
  editor_->setPlainText(QString::fromStdString(changing_->loaded));
  filling_ = false;
  // Undo goes no further back than the text read.
  editor_->document()->clearUndoRedoStacks();
  if (!highlighter_) highlighter_ = new canvas::MarkdownPages::Highlighter(editor_->document(), 15);
  editing_ = true;
  return true;
}

void NoteEditor::changed() {
  if (!editing_ || filling_) return;
  if (timer_) clock_.cancel(timer_);
  timer_ = clock_.after(kSaveAfter, [this] {
    timer_ = 0;
    saveNow();
  });
}

std::optional<std::string> NoteEditor::saveNow() {
  if (timer_) clock_.cancel(timer_);
  timer_ = 0;
  if (!editing_ || !changing_) return std::nullopt;
  std::string mine = editor_->toPlainText().toStdString();
  auto saved = changing_->save(mine);
  if (saved.kind == canvas::MarkdownPages::Editing::Saved::Kind::nothing) return std::nullopt;
  if (saved.kind == canvas::MarkdownPages::Editing::Saved::Kind::skipped) {
    skipped_ = true;
    if (onSkipped) onSkipped();
    return std::nullopt;
  }
  skipped_ = false;
  const std::string& written = saved.text;
  if (written != mine) {
    int caret = editor_->textCursor().position();
    filling_ = true;
    editor_->setPlainText(QString::fromStdString(written));
    filling_ = false;
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(std::min(caret, int(editor_->document()->characterCount() - 1)));
    editor_->setTextCursor(cursor);
  }
  if (onSaved) onSaved(written);
  return written;
}

bool NoteEditor::stop() {
  if (!editing_) return false;
  saveNow();
  if (skipped_) return false;
  editing_ = false;
  return true;
}

}  // namespace notepreview
