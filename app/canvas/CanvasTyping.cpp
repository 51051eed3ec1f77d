// Typing on the sheet: the keys and ⌘ keys while words are typed, the three edits of typed text,
// the text size, the caret's place and input methods. Offsets are UTF-16 and never split a
// surrogate pair, so the stored text stays valid UTF-8.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <array>

#include "app/canvas/CanvasModel.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Pasteboard.h"

namespace canvas {

using sheets::Stroke;

namespace {

// Both size lists must stay in ascending order, since placeOf takes the first entry that is large
// enough.
constexpr std::array<double, 6> textSizes{16, 20, 28, 40, 56, 80};
// The steps for strokes that have an area; stepTextSize uses the other list for the pen and for
// words without one.
constexpr std::array<double, 5> areaSizes{13, 16, 20, 26, 34};

QString textOf(const Stroke& s) { return QString::fromStdString(s.text.value_or("")); }

// The text's own length is a valid result: it is the caret's place after the last character.
int clampTo(const QString& text, int offset) { return std::clamp(offset, 0, static_cast<int>(text.size())); }

// Moves an offset that falls between the halves of a pair back to the pair's start.
int whole(const QString& text, int offset) {
  // Clamped before the pair test, so the indexing below stays inside the text; the two ends can't
  // split a pair and skip the test.
  offset = clampTo(text, offset);
  if (offset > 0 && offset < text.size() && text[offset].isLowSurrogate() &&
      text[offset - 1].isHighSurrogate())
    return offset - 1;
  return offset;
}

// Finds the first listed size that is not below the given one, or the last entry when all are
// smaller. In textSizes, 24 lands on 28 (index 2), so a step up gives 40 and a step down gives 20.
template <size_t N>
size_t placeOf(const std::array<double, N>& sizes, double size) {
  for (size_t i = 0; i < N; ++i)
    if (sizes[i] >= size) return i;
  return N - 1;
}

// Files copied in a file manager: pasted, they go on the sheet as files, never into the words.
bool filesCopied() {
  auto* board = QGuiApplication::clipboard();
  const QMimeData* data = board ? board->mimeData() : nullptr;
  return data && !Pasteboard::localFiles(*data).isEmpty();
}

QString pasteboardText() {
  auto* board = QGuiApplication::clipboard();
  if (!board) return {};
  QString text = board->text();
  // The two-character break goes first; were lone returns replaced before it, each "\r\n" would
  // become two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}

}  // namespace

// --- text helpers --------------------------------------------------------------------------------

std::optional<QString> typedCharacters(const KeyPress& press) {
  // One refused character turns down the whole press, so callers get either the full text or
  // nothing.
  if (press.control || press.text.isEmpty()) return std::nullopt;
  for (QChar c : press.text) {
    char16_t u = c.unicode();
    // Control characters, and the private range keyboards use for function keys.
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || (u >= 0xf700 && u <= 0xf8ff)) return std::nullopt;
  }
  return press.text;
}

// Matches only when the sign is the entire text, so "-5" arriving at once is no size step.
std::optional<int> textSizeStep(const QString& text) {
  if (text == "+" || text == "=") return 1;
  if (text == "-" || text == "_") return -1;
  return std::nullopt;
}

QString utf16Slice(const QString& text, int from, int to) {
  from = whole(text, from);
  to = whole(text, to);
  // The ends may come in either order, as a caret can lie before its anchor.
  if (to < from) std::swap(from, to);
  return text.mid(from, to - from);
}

// Gives the start and end of the line around an offset, without its line break. For "ab\ncd" and
// offset 4 the break at 2 is found backwards and none forwards, giving 3 and 5; offset 2, just
// before the break, gives 0 and 2.
std::pair<int, int> lineBounds(const QString& text, int offset) {
  int o = clampTo(text, offset);
  // At offset 0 the search would start from -1, which Qt reads as the last character, and could
  // find a break that lies after the caret.
  int start = o == 0 ? -1 : static_cast<int>(text.lastIndexOf(QChar('\n'), o - 1));
  int end = static_cast<int>(text.indexOf(QChar('\n'), o));
  return {start + 1, end < 0 ? static_cast<int>(text.size()) : end};
}

// Steps by grapheme, so a letter with combining marks or a joined emoji is crossed or deleted as
// one. At the start of the text there is no earlier boundary and the result is 0.
int previousCharacter(const QString& text, int offset) {
  QTextBoundaryFinder steps(QTextBoundaryFinder::Grapheme, text);
  steps.setPosition(clampTo(text, offset));
  qsizetype at = steps.toPreviousBoundary();
  return at < 0 ? 0 : static_cast<int>(at);
}

int nextCharacter(const QString& text, int offset) {
  QTextBoundaryFinder steps(QTextBoundaryFinder::Grapheme, text);
  steps.setPosition(clampTo(text, offset));
  qsizetype at = steps.toNextBoundary();
  return at < 0 ? static_cast<int>(text.size()) : static_cast<int>(at);
}

// --- the edits -------------------------------------------------------------------------------------

QString CanvasKeyboard::typedText() const {
  if (!typing_ || typing_->index >= strokes_.size()) return {};
  return textOf(strokes_[typing_->index]);
}

// Replaces the range with the new text; an empty range inserts and an empty text deletes. The
// keys, paste, cut and input methods all edit existing words through here. A stale index changes
// nothing.
void CanvasKeyboard::replaceTyped(size_t index, int from, int to, const QString& text) {
  if (index >= strokes_.size()) return;
  QString was = textOf(strokes_[index]);
  // Both ends are fitted to the old text before it changes, so the removed range holds whole
  // pairs.
  from = whole(was, from);
  to = whole(was, to);
  if (to < from) std::swap(from, to);
  changeStrokes([&](auto& all) { all[index].text = was.replace(from, to - from, text).toStdString(); });
  if (typing_ && typing_->kind == Typing::Kind::text) {
    // The caret lands after the inserted text and the selection collapses: replacing 2 to 5 with
    // three units puts both ends at 5.
    int at = from + static_cast<int>(text.size());
    typing_->caret = typing_->anchor = at;
    model().typingChanged();
    caretOn_ = true;
    display();
  }
  setDirty(true);
}

// Typing ends before the stroke is erased, because the stored index would otherwise point at
// whichever stroke moves into its place. It ends even if the index is already stale.
void CanvasKeyboard::removeTypedStroke(size_t index) {
  typing_.reset();
  model().typingChanged();
  if (index >= strokes_.size()) return;
  // Measured before the erase, while the index still names this stroke; the area is needed
  // afterwards for the redraw.
  QRectF area = pickFrame(strokes_[index]).value_or(QRectF());
  changeStrokes([&](auto& all) { all.erase(all.begin() + static_cast<std::ptrdiff_t>(index)); });
  setDirty(true);
  model().playSound("tick", 0.25);
  model().redrawBox(area);
}

// Moves typing from the caret kind to the text kind: the stroke gets its first words and the pen's
// current text size, and the caret goes to their end. From then on edits go through replaceTyped.
void CanvasKeyboard::typeFirstText(size_t index, const QString& text) {
  if (index >= strokes_.size()) return;
  changeStrokes([&](auto& all) {
    all[index].text = text.toStdString();
    all[index].fontSize = pen_.textSize;
  });
  if (!strokes_[index].points.empty()) autoGroup(index);
  int end = static_cast<int>(text.size());
  typing_ = Typing::inText(index, end, end);
  model().typingChanged();
  setDirty(true);
  model().redrawBox(pickFrame(strokes_[index]).value_or(QRectF()));
}

// Words in an area step through their own list and leave the pen's size and the onTextSize hook
// alone. Otherwise the pen's size changes, and the words being typed follow it.
void CanvasKeyboard::stepTextSize(int step) {
  if (typing_ && typing_->kind == Typing::Kind::text && typing_->index < strokes_.size() &&
      strokes_[typing_->index].area) {
    size_t index = typing_->index;
    size_t place = placeOf(areaSizes, strokes_[index].fontSize.value_or(16));
    // The place becomes signed before the step is added, as an unsigned 0 minus 1 would wrap
    // round. The clamp makes a step past either end stay there: from 34 a step up remains 34.
    int next = std::clamp(static_cast<int>(place) + step, 0, static_cast<int>(areaSizes.size()) - 1);
    changeStrokes([&](auto& all) { all[index].fontSize = areaSizes[static_cast<size_t>(next)]; });
    setDirty(true);
    display();
    return;
  }
  size_t place = placeOf(textSizes, pen_.textSize);
  int next = std::clamp(static_cast<int>(place) + step, 0, static_cast<int>(textSizes.size()) - 1);
  pen_.textSize = textSizes[static_cast<size_t>(next)];
  // With the caret kind only the pen changes here; typeFirstText applies that size when the first
  // words arrive.
  if (typing_ && typing_->kind == Typing::Kind::text && typing_->index < strokes_.size()) {
    size_t index = typing_->index;
    changeStrokes([&](auto& all) { all[index].fontSize = pen_.textSize; });
    // Saved like any edit of the words, or a sheet closed now would keep the old size.
    setDirty(true);
  }
  display();
  if (hooks_.onTextSize) hooks_.onTextSize(pen_.textSize);
}

// --- keys while typing ---------------------------------------------------------------------------

bool CanvasKeyboard::typingKey(const KeyPress& press) {
  // True means the key was used up here; false leaves it to the caller. Command presses belong to
  // typingCommandKey.
  if (press.command || !typing_) return false;
  // A typed stroke that went away ends typing without an edit.
  if (typing_->index >= strokes_.size()) {
    typing_.reset();
    model().typingChanged();
    return false;
  }
  size_t index = typing_->index;
  // No words have been typed yet, so deleting or Escape takes away the stroke itself, and Return
  // is used up without effect.
  if (typing_->kind == Typing::Kind::caret) {
    switch (press.key) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        return true;
      case Qt::Key_Backspace:
      case Qt::Key_Escape:
      case Qt::Key_Delete:
        removeTypedStroke(index);
        return true;
      case Qt::Key_Left:
      case Qt::Key_Right:
        // An arrow ends the typing but reports false, so the same press is still free for the
        // caller to act on.
        endTyping();
        return false;
      default:
        break;
    }
    auto typed = typedCharacters(press);
    if (!typed) return false;
    // Before the first words, a lone plus or minus sets the size instead of being typed. Once
    // there is text, the same keys insert their characters.
    if (auto step = textSizeStep(*typed)) {
      stepTextSize(*step);
    } else {
      typeFirstText(index, *typed);
      model().playSound("tick", 0.25);
    }
    return true;
  }

  const Stroke& s = strokes_[index];
  QString text = textOf(s);
  // Stored offsets are fitted to the present text again, as they may have been set against a
  // different one.
  int caret = whole(text, typing_->caret), anchor = whole(text, typing_->anchor);
  int from = std::min(caret, anchor), to = std::max(caret, anchor);
  bool selection = from != to;
  // With a collapse place both ends go there. Otherwise the caret moves alone while Shift holds
  // the anchor, and without Shift the anchor follows it.
  auto moveCaret = [&](int to, std::optional<int> collapse = std::nullopt) {
    typing_->caret = collapse.value_or(to);
    typing_->anchor = collapse ? *collapse : (press.shift ? anchor : typing_->caret);
    model().typingChanged();
    caretOn_ = true;
    display();
    return true;
  };
  switch (press.key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      QRectF r = Ink::caretRect(s, caret);
      // Drawing points are y up, so up adds to y. Starting at the caret's centre, a caret 20 high
      // looks 23 away, which passes into the neighbouring line, and the character nearest that
      // point is asked for.
      double jump = 1.15 * r.height() * (press.key == Qt::Key_Up ? 1 : -1);
      return moveCaret(Ink::characterIndex(s, QPointF(r.left(), r.center().y() + jump)));
    }
    case Qt::Key_Right:
      // Without Shift, an arrow only closes a selection at the side it points to: with 3 to 7
      // selected, Right goes to 7 and not to 8.
      if (selection && !press.shift) return moveCaret(to, to);
      return moveCaret(nextCharacter(text, caret));
    case Qt::Key_Left:
      if (selection && !press.shift) return moveCaret(from, from);
      return moveCaret(previousCharacter(text, caret));
    case Qt::Key_Tab:
      if (!s.note) return false;
      model().stepNotePaper({index}, press.shift);
      return true;
    case Qt::Key_Escape:
      endTyping();
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
      if (selection) {
        replaceTyped(index, from, to, {});
        return true;
      }
      // Deleting in empty words removes the stroke, but one with an area stays and can be typed in
      // again.
      if (text.isEmpty()) {
        if (!s.area) removeTypedStroke(index);
        return true;
      }
      // At the very start Backspace has nothing to remove, yet the key still counts as used;
      // Delete does the same at the end.
      if (press.key == Qt::Key_Backspace && caret > 0)
        replaceTyped(index, previousCharacter(text, caret), caret, {});
      if (press.key == Qt::Key_Delete && caret < text.size())
        replaceTyped(index, caret, nextCharacter(text, caret), {});
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return finishes words in an area; elsewhere it puts a line break in place of the
      // selection.
      if (s.area)
        endTyping();
      else
        replaceTyped(index, from, to, QStringLiteral("\n"));
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      break;
  }
  auto typed = typedCharacters(press);
  if (!typed) return false;
  replaceTyped(index, from, to, *typed);
  model().playSound("tick", 0.25);
  return true;
}

bool CanvasKeyboard::typingCommandKey(const KeyPress& press) {
  if (!typing_) return false;
  if (typing_->index >= strokes_.size()) {
    typing_.reset();
    model().typingChanged();
    return false;
  }
  QString key = press.characters().toLower();
  // Ending the typing hands the key to the sheet's own paste.
  if (key == "v" && !press.shift && filesCopied()) return false;
  // The clipboard is read only for a paste, not on every command key.
  QString pasted = key == "v" ? pasteboardText() : QString();
  if (typing_->kind == Typing::Kind::caret) {
    // Before the first words only a paste with text is taken; any other command key is left to the
    // caller.
    if (key != "v" || pasted.isEmpty()) return false;
    typeFirstText(typing_->index, pasted);
    return true;
  }
  size_t index = typing_->index;
  QString text = textOf(strokes_[index]);
  int caret = whole(text, typing_->caret), anchor = whole(text, typing_->anchor);
  int from = std::min(caret, anchor), to = std::max(caret, anchor);
  // Shift keeps the anchor where it was, so the selection grows or shrinks to the new place;
  // without it both ends meet there.
  auto moved = [&](int at) {
    typing_->caret = at;
    if (press.key == Qt::Key_Left || press.key == Qt::Key_Right || press.key == Qt::Key_Up ||
        press.key == Qt::Key_Down)
      typing_->anchor = press.shift ? anchor : at;
    model().typingChanged();
    caretOn_ = true;
    display();
    return true;
  };
  switch (press.key) {
    case Qt::Key_Left:
      // Line ends here are the line breaks stored in the text, not places where the drawing may
      // wrap.
      return moved(lineBounds(text, caret).first);
    case Qt::Key_Right:
      return moved(lineBounds(text, caret).second);
    case Qt::Key_Up:
      return moved(0);
    case Qt::Key_Down:
      return moved(static_cast<int>(text.size()));
    default:
      break;
  }
  if (key == "c" || key == "x") {
    // With nothing selected the key is used up and the clipboard keeps what it had.
    if (from == to) return true;
    if (auto* board = QGuiApplication::clipboard()) {
      board->clear();
      board->setText(utf16Slice(text, from, to));
    }
    // Cutting removes the words only after the slice was taken for the clipboard.
    if (key == "x") replaceTyped(index, from, to, {});
    model().playSound("tick", 1.0);
    return true;
  }
  if (key == "v") {
    if (pasted.isEmpty()) return true;
    replaceTyped(index, from, to, pasted);
    model().playSound("tick", 1.0);
    return true;
  }
  if (key == "a") {
    typing_->anchor = 0;
    typing_->caret = static_cast<int>(text.size());
    model().typingChanged();
    display();
    return true;
  }
  return false;
}

// --- pressing and dragging in the words being typed ----------------------------------------------

void CanvasKeyboard::startLetterSelection(QPointF p, const Pointer& event) {
  if (!typing_ || typing_->kind != Typing::Kind::text || typing_->index >= strokes_.size()) return;
  const Stroke& s = strokes_[typing_->index];
  QString text = textOf(s);
  int c = whole(text, Ink::characterIndex(s, p));
  int caret = c, anchor = c;
  if (event.clickCount == 2) {
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(0);
    // Walks the word boundaries from the start until a run holds the clicked place, both ends
    // included. In "go home" the boundaries are 0, 2, 3 and 7, so a click at 2 selects "go" and
    // one at 5 selects "home". If no run fits, the caret simply stays at the click.
    for (qsizetype start = 0; start >= 0 && start < text.size();) {
      qsizetype end = words.toNextBoundary();
      if (end < 0) break;
      // Only runs that start a word count; the spaces between words select nothing.
      if ((words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) && start <= c && c <= end) {
        anchor = static_cast<int>(start);
        caret = static_cast<int>(end);
        break;
      }
      start = end;
    }
  } else if (event.clickCount >= 3) {
    anchor = 0;
    caret = static_cast<int>(text.size());
  } else if (event.shift) {
    // Shift extends from the earlier anchor, so this must be read before typing_ is replaced
    // below.
    anchor = typing_->anchor;
  }
  typing_ = Typing::inText(typing_->index, caret, anchor);
  model().typingChanged();
  startGesture(LetterSelectGesture{});
  caretOn_ = true;
  display();
}

void CanvasKeyboard::extendLetterSelection(QPointF p) {
  if (!typing_ || typing_->kind != Typing::Kind::text || typing_->index >= strokes_.size()) return;
  // Only the caret follows the pointer. The anchor set by the press stays, so dragging back across
  // it turns the selection round.
  typing_->caret = whole(typedText(), Ink::characterIndex(strokes_[typing_->index], p));
  model().typingChanged();
  display();
}

// --- input methods and the caret -----------------------------------------------------------------

void CanvasKeyboard::inputMethod(const QString& commit, const QString& preeditText) {
  if (model().labelling()) {
    // A thread's label takes an input method's commit as typed letters and shows no preedit.
    preedit_.clear();
    if (!commit.isEmpty()) model().typeIntoLabel(commit);
    return;
  }
  // With no stroke to type into, the commit is dropped along with the preedit.
  if (!typing_ || typing_->index >= strokes_.size()) {
    preedit_.clear();
    return;
  }
  // The preedit is held apart from the stroke's text; only a commit is written into the words.
  preedit_ = preeditText;
  if (!commit.isEmpty()) {
    if (typing_->kind == Typing::Kind::caret) {
      typeFirstText(typing_->index, commit);
    } else {
      QString text = typedText();
      int caret = whole(text, typing_->caret), anchor = whole(text, typing_->anchor);
      replaceTyped(typing_->index, std::min(caret, anchor), std::max(caret, anchor), commit);
    }
    model().playSound("tick", 0.25);
  }
  display();
}

// Gives no caret while a selection is shown or when the typed stroke is gone.
std::optional<QRectF> CanvasKeyboard::caretRect() const {
  if (!typing_ || typing_->index >= strokes_.size()) return std::nullopt;
  const Stroke& s = strokes_[typing_->index];
  if (typing_->kind == Typing::Kind::text) {
    if (typing_->caret != typing_->anchor) return std::nullopt;
    return Ink::caretRect(s, typing_->caret);
  }
  // A copy stands in for the stroke, so an empty text and the pen's size can be measured without
  // changing the sheet. The caret thus already has the height the first words will get.
  Stroke dot = s;
  dot.text = "";
  dot.fontSize = pen_.textSize;
  // Shifts the first point right by half the drawn width plus 3, so the caret clears the mark: a
  // size of 10 with a width factor of 1 moves it by 8. A missing size counts as 1.
  if (!dot.points.empty())
    dot.points.set(
        0, {dot.points[0].x + dot.size.value_or(1) * widthFactor(dot.tool) * 0.5 + 3, dot.points[0].y});
  return Ink::caretRect(dot, 0);
}

}  // namespace canvas
