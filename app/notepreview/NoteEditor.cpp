/*
 * Ties a text editor to a Markdown editing session: start loads the text, typing schedules a
 * delayed save, and stop saves and ends the session unless the save was skipped. Saving may bring
 * back a different text, which then replaces the one in the editor. filling_ marks changes made by
 * this class, so that they aren't taken for typing.
 */
#include "app/notepreview/NoteEditor.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "app/platform/Desktop.h"

namespace notepreview {

namespace {

bool spaced(const QTextBlockFormat& format) {
  return format.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
         format.lineHeight() == NoteEditor::kLineSpacing;
}

}  // namespace

NoteEditor::NoteEditor(QTextEdit* editor, platform::Clock& clock)
    : QObject(editor), editor_(editor), clock_(clock) {
  // The file is Markdown: pasted or dropped rich text comes in as its words.
  editor_->setAcceptRichText(false);
  editor_->setUndoRedoEnabled(true);
  connect(editor_, &QTextEdit::textChanged, this, [this] { changed(); });
}

NoteEditor::~NoteEditor() {
  // The pending callback holds `this`, so it must not outlive the object. The clock has to outlive
  // the editor for the same reason.
  if (timer_) clock_.cancel(timer_);
}

// Returns false and changes nothing when a session is already running or none is given.
bool NoteEditor::start(std::optional<canvas::MarkdownPages::Editing> editing) {
  if (editing_ || !editing) return false;
  changing_ = std::move(editing);
  skipped_ = false;
  fill(changing_->loaded);
  if (!highlighter_) highlighter_ = new canvas::MarkdownPages::Highlighter(editor_->document(), 15);
  editing_ = true;
  return true;
}

void NoteEditor::fill(const std::string& text) {
  // Setting text and spacing both emit textChanged; without this mark, loading a note would
  // schedule a save.
  filling_ = true;
  editor_->setPlainText(QString::fromStdString(text));
  space(false);
  filling_ = false;
  // Undo goes no further back than the text set.
  editor_->document()->clearUndoRedoStacks();
}

bool NoteEditor::space(bool asPartOfLastEdit) {
  QTextDocument* document = editor_->document();
  QTextCursor cursor(document);
  bool began = false;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (spaced(block.blockFormat())) continue;
    // The edit block is opened at the first line that needs spacing, so a text already spaced gets
    // no empty undo step. Joining the previous block lets one undo take back both the typing and
    // its spacing.
    if (!began) {
      if (asPartOfLastEdit && document->isUndoAvailable())
        cursor.joinPreviousEditBlock();
      else
        cursor.beginEditBlock();
      began = true;
    }
    cursor.setPosition(block.position());
    QTextBlockFormat format;
    format.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
  }
  if (began) cursor.endEditBlock();
  return began;
}

void NoteEditor::changed() {
  if (filling_) return;
  // New lines take the spacing of the line they leave; a block made any other way (the text
  // emptied and typed again) gets it here, undone with the edit that made it.
  filling_ = true;
  space(true);
  filling_ = false;
  if (!editing_) return;
  // Each change restarts the wait, so the save comes kSaveAfter after the last one.
  if (timer_) clock_.cancel(timer_);
  timer_ = clock_.after(kSaveAfter, [this] {
    // Cleared first, so saveNow doesn't cancel a timer that has already fired.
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
  // The caret is kept but limited to the new text. characterCount includes the final block's end,
  // so with 25 characters it is 26 and a caret at 40 lands at 25. Refilling also clears the undo
  // history.
  if (written != mine) {
    int caret = editor_->textCursor().position();
    fill(written);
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
  // A skipped save keeps the session open with the text still in the editor, and false tells the
  // caller it hasn't ended.
  if (skipped_) return false;
  editing_ = false;
  return true;
}

}  // namespace notepreview
