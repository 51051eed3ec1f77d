/*
 * Drives a canvas model through key presses, clicks and input method calls, then checks the words,
 * caret and anchor that result. Most tests run on one fixture: a stroke is put at index 0, typing
 * is opened on it at a caret and anchor, and the model is then asked what it holds. Offsets into
 * the text count UTF-16 units, so one visible character can span several. Time comes from a fake
 * clock that moves when a test advances it. The last test calls the text helper functions
 * directly, without a model.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheets/Sheet.h"
#include "app/sounds/Sounds.h"
#include "app/tests/qt_support.h"
#include "service/sheet_document.h"

namespace canvas {
namespace canvas_typing_test {

using sheets::DrawingTool;

KeyPress key(int k, QString text = {}, bool shift = false) {
  KeyPress p;
  p.key = k;
  p.text = std::move(text);
  p.shift = shift;
  return p;
}
// The key code is the upper-case character, which matches Qt's codes for Latin letters and for
// signs such as "+". Text that is not exactly one UTF-16 unit gets key 0 and is carried by its
// text alone.
KeyPress letter(QString text) { return key(text.size() == 1 ? text[0].toUpper().unicode() : 0, text); }
// Leaves the press without text, so a test that needs both the command flag and a character must
// set the text itself.
KeyPress command(int k, bool shift = false) {
  KeyPress p = key(k, {}, shift);
  p.command = true;
  return p;
}

// The size is set to 28 explicitly, so tests of unset or other sizes must reset or overwrite it.
sheets::Stroke words(std::string text) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.text = std::move(text);
  s.fontSize = 28;
  s.points = {{40, 40}};
  s.key = sheets::Uuid::random();
  return s;
}

// The clock is declared before the model because members are built in that order and the model is
// constructed from the clock. Both exist before the constructor body runs ensureApp.
class CanvasTypingTest : public ::testing::Test {
 protected:
  CanvasTypingTest() { apptest::ensureApp(); }

  // Typing into one stroke with the caret at `caret` and the anchor at `anchor`.
  void typeInto(sheets::Stroke s, int caret, int anchor = -1) {
    // The stroke goes in first because typing refers to it by index 0. A negative anchor means no
    // selection: it is replaced by the caret.
    m.setStrokes({std::move(s)});
    m.setTyping(Typing::inText(0, caret, anchor < 0 ? caret : anchor));
    m.typingChanged();
  }
  // "<gone>" tells a removed stroke from one that remains with empty or unset text, which both
  // read as "".
  std::string text() const { return m.strokes().empty() ? "<gone>" : m.strokes()[0].text.value_or(""); }

  platform::FakeClock clock;
  CanvasModel m{clock};
};

// Each sample is "a" plus one visible character of 2, 4 or 8 UTF-16 units. One Backspace from the
// end must therefore remove all those units and leave the caret at 1.
TEST_F(CanvasTypingTest, DeletingTakesWholeCharactersAndNeverLeavesHalfAPair) {
  struct Case {
    const char* name;
    QString before;
  };
  const Case cases[] = {
      {"e and a combining accent", QString::fromUtf8("ae\u0301")},
      {"a flag", QString::fromUtf8("a\U0001F1EB\U0001F1F7")},
      {"a family", QString::fromUtf8("a\U0001F468\u200D\U0001F469\u200D\U0001F467")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeInto(words(c.before.toStdString()), static_cast<int>(c.before.size()));
    EXPECT_TRUE(m.typingKey(key(Qt::Key_Backspace)));
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(m.typing()->caret, 1);

    // Forward delete from the start, and a left step, also take the whole character.
    typeInto(words(c.before.toStdString()), 1);
    // One step right must cross the whole character, from 1 to the end of the text (5 for the
    // flag). The step left then returns to 1, where Delete has the character ahead of it.
    m.typingKey(key(Qt::Key_Right));
    EXPECT_EQ(m.typing()->caret, c.before.size());
    m.typingKey(key(Qt::Key_Left));
    m.typingKey(key(Qt::Key_Delete));
    EXPECT_EQ(text(), "a");
  }
  // A caret left between the halves of a pair acts from the pair's start: no half is ever stored.
  typeInto(words("a\U0001F600b"), 2);
  // The units are "a" at 0, the emoji's pair at 1 and 2, and "b" at 3, so caret 2 splits the pair.
  // Delete acts as if from 1 and takes the emoji; Backspace below also acts from 1 and so takes
  // the "a" instead.
  m.typingKey(key(Qt::Key_Delete));
  EXPECT_EQ(text(), "ab");
  typeInto(words("a\U0001F600b"), 2);
  m.typingKey(key(Qt::Key_Backspace));
  EXPECT_EQ(text(), "\U0001F600b");
  // The text is now the pair at 0 and 1 with "b" at 2. The range 1 to 3 widens to 0 to 3, so
  // everything is replaced.
  m.replaceTyped(0, 1, 3, "x");
  EXPECT_EQ(text(), "x") << "a range from the middle of a pair takes the whole pair";
}

TEST_F(CanvasTypingTest, TextCaseKeys) {
  struct Case {
    const char* name;
    sheets::Stroke stroke;
    // The caret is the end that moves and may stand on either side of the anchor: caret 4 with
    // anchor 1 selects the same "ell" as caret 1 with anchor 4. Shift-left from the former gives
    // caret 3, anchor 1.
    int caret, anchor;
    KeyPress press;
    // The expected return value of typingKey. A key can be taken and still change nothing, as Home
    // is, so this is checked apart from the text.
    bool taken;
    std::string after;
    int caretAfter, anchorAfter;
    // When false, the expected caret and anchor of the row are not compared, since no typing is
    // left to hold them.
    bool stillTyping = true;
  };
  // The area and the note both have empty text, so their kind alone decides what Backspace does:
  // the area stays, while the note is removed as plain words are.
  auto area = words("");
  area.area = sheets::SheetArea{};
  auto note = words("");
  note.note = sheets::StickyNote{};
  const std::vector<Case> cases = {
      {"→ collapses to the selection's end", words("hello"), 1, 4, key(Qt::Key_Right), true, "hello", 4, 4},
      {"← collapses to its start", words("hello"), 4, 1, key(Qt::Key_Left), true, "hello", 1, 1},
      {"⇧← extends", words("hello"), 4, 1, key(Qt::Key_Left, {}, true), true, "hello", 3, 1},
      {"← at the start stays", words("hi"), 0, 0, key(Qt::Key_Left), true, "hi", 0, 0},
      {"typing replaces the selection", words("hello"), 1, 4, letter("X"), true, "hXo", 2, 2},
      {"Delete removes the selection", words("hello"), 1, 4, key(Qt::Key_Delete), true, "ho", 1, 1},
      {"Backspace at the start does nothing", words("hi"), 0, 0, key(Qt::Key_Backspace), true, "hi", 0, 0},
      {"Return breaks the line in words", words("ab"), 1, 1, key(Qt::Key_Return), true, "a\nb", 2, 2},
      {"Home is swallowed", words("ab"), 1, 1, key(Qt::Key_Home), true, "ab", 1, 1},
      {"Tab is not taken outside notes", words("ab"), 1, 1, key(Qt::Key_Tab, "\t"), false, "ab", 1, 1},
      {"⌃ letters type nothing", words("ab"), 1, 1,
       [] {
         // The press still carries the text "q", so the control flag has to be what keeps the
         // letter out of the words.
         auto k = letter("q");
         k.control = true;
         return k;
       }(),
       false, "ab", 1, 1},
      {"function keys type nothing", words("ab"), 1, 1, key(Qt::Key_F5, QString(QChar(0xF708))), false, "ab",
       1, 1},
      {"⌘ keys are not typing keys", words("ab"), 1, 1,
       [] {
         auto k = letter("c");
         k.command = true;
         return k;
       }(),
       false, "ab", 1, 1},
      {"Backspace in an empty area name keeps the area", area, 0, 0, key(Qt::Key_Backspace), true, "", 0, 0},
      {"Return ends an area's name",
       [] {
         auto a = words("Room");
         a.area = sheets::SheetArea{};
         return a;
       }(),
       4, 4, key(Qt::Key_Return), true, "Room", 4, 4, false},
      {"Esc ends typing", words("ab"), 1, 1, key(Qt::Key_Escape), true, "ab", 1, 1, false},
      {"Backspace in empty words removes them", words(""), 0, 0, key(Qt::Key_Backspace), true, "<gone>", 0, 0,
       false},
      {"Backspace in an empty note removes it", note, 0, 0, key(Qt::Key_Backspace), true, "<gone>", 0, 0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeInto(c.stroke, c.caret, c.anchor);
    EXPECT_EQ(m.typingKey(c.press), c.taken);
    EXPECT_EQ(text(), c.after);
    // An ASSERT because the lines below dereference the typing state. A mismatch here leaves the
    // whole test, so later rows do not run.
    ASSERT_EQ(m.typing().has_value(), c.stillTyping);
    if (c.stillTyping) {
      EXPECT_EQ(m.typing()->caret, c.caretAfter);
      EXPECT_EQ(m.typing()->anchor, c.anchorAfter);
    }
  }
}

TEST_F(CanvasTypingTest, UpAndDownKeepTheColumnAndStopAtTheEnds) {
  // The lines start at 0, 7 and 14, so offset 10 is column 3 of the second. Up lands on 0 + 3 = 3
  // and Down on 14 + 3 = 17; with shift held the anchor stays at 10.
  typeInto(words("abcdef\nabcdef\nabcdef"), 10);  // the second line, after "abc"
  m.typingKey(key(Qt::Key_Up));
  EXPECT_EQ(m.typing()->caret, 3);
  m.typingKey(key(Qt::Key_Up));
  EXPECT_EQ(m.typing()->caret, 3) << "on the first line the nearest letter is taken";
  m.setTyping(Typing::inText(0, 10, 10));
  m.typingKey(key(Qt::Key_Down, {}, true));
  EXPECT_EQ(m.typing()->caret, 17);
  EXPECT_EQ(m.typing()->anchor, 10);
}

TEST_F(CanvasTypingTest, PressesInTheWordsPickLettersWordsOrAll) {
  // Two spaces separate the words, so offset 6 touches neither of them, and "world" spans 7 to 12.
  auto s = words("hello  world");
  typeInto(s, 0);
  // Turns a text offset into a point to press on, using the layout of the stroke the model holds
  // at the moment of the call.
  auto at = [&](int offset) { return Ink::caretRect(m.strokes()[0], offset).center(); };
  struct Case {
    const char* name;
    int offset, clicks;
    bool shift;
    int caret, anchor;
  };
  // The rows run in order on one typing state: the shift-click expects anchor 2 because the plain
  // click before it left the anchor there.
  const Case cases[] = {
      {"a click places the caret", 2, 1, false, 2, 2},
      {"⇧-click keeps the anchor", 9, 1, true, 9, 2},
      {"a double click picks the word", 9, 2, false, 12, 7},
      {"a double click between words picks nothing", 6, 2, false, 6, 6},
      {"a triple click picks everything", 3, 3, false, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pointer press;
    press.clickCount = c.clicks;
    press.shift = c.shift;
    m.startLetterSelection(at(c.offset), press);
    EXPECT_EQ(m.typing()->caret, c.caret);
    EXPECT_EQ(m.typing()->anchor, c.anchor);
    EXPECT_TRUE(m.gestureIs<LetterSelectGesture>());
  }
  m.setTyping(Typing::inText(0, 2, 2));
  // Dragging on moves the caret to the letter under the pointer and leaves the anchor where the
  // press put it.
  m.extendLetterSelection(at(4));
  EXPECT_EQ(m.typing()->caret, 4);
  EXPECT_EQ(m.typing()->anchor, 2);
}

// A double click with the tweezers on typed words opens them for editing at the letter clicked,
// in their own size, and says how editing works.
TEST_F(CanvasTypingTest, DoubleClickedWordsOpenForEditingInTheirSize) {
  std::vector<std::string> hints;
  std::vector<std::pair<std::string, double>> heard;
  m.hooks().onHint = [&](const std::string& h) { hints.push_back(h); };
  // This hook is static and outlives the test, while the lambda refers to a local list.
  shell::Sounds::heard = [&](std::string_view effect, double, double gain) {
    heard.emplace_back(effect, gain);
  };
  auto s = words("hello world");
  s.fontSize = 40;
  m.setBounds({800, 600});
  m.setHasKeyboard(true);
  m.placeTool(DrawingTool::lasso);
  m.setStrokes({s});
  m.beginChange();
  QPointF at = Ink::caretRect(m.strokes()[0], 4).center();
  Pointer press{at};
  press.clickCount = 2;
  m.mouseDown(press);
  m.mouseUp(press);
  // Cleared before the first ASSERT, which may return early; otherwise a later sound would call a
  // lambda whose list no longer exists.
  shell::Sounds::heard = nullptr;
  ASSERT_TRUE(m.typing());
  EXPECT_EQ(m.typing()->kind, Typing::Kind::text);
  EXPECT_EQ(m.typing()->caret, 4);
  EXPECT_EQ(m.pen().textSize, 40) << "⌘+ steps from the words' own size";
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "Editing · drag or ⇧-arrows to select · ⌘C ⌘X ⌘V · Esc when done");
  // Looks for the sound anywhere in the list, so other sounds during the click do not matter.
  EXPECT_NE(std::find(heard.begin(), heard.end(), std::pair<std::string, double>{"tick", 1.0}), heard.end());
}

TEST_F(CanvasTypingTest, ADotWaitingForText) {
  // Sets the whole starting state again, text size included, because the steps below change the
  // size, add text or remove the stroke.
  auto dot = [&] {
    sheets::Stroke s;
    s.tool = DrawingTool::gelPen;
    s.points = {{10, 10}};
    m.setStrokes({s});
    m.setTyping(Typing::atCaret(0));
    m.setTextSize(28);
  };
  dot();
  EXPECT_TRUE(m.typingKey(letter("+")));
  EXPECT_EQ(m.pen().textSize, 40) << "a size key sizes instead of typing";
  EXPECT_FALSE(m.strokes()[0].text);
  EXPECT_TRUE(m.typingKey(key(Qt::Key_Return)));
  ASSERT_TRUE(m.caretRect());
  EXPECT_GT(m.caretRect()->left(), 10) << "the caret stands right of the dot";
  EXPECT_TRUE(m.typingKey(letter("h")));
  EXPECT_EQ(text(), "h");
  EXPECT_EQ(m.strokes()[0].fontSize, 40);
  EXPECT_EQ(m.typing()->kind, Typing::Kind::text);
  EXPECT_TRUE(m.typingKey(letter("+")));
  EXPECT_EQ(text(), "h+") << "once text exists + is a letter";

  dot();
  // An arrow key is not taken here, yet it ends the typing. Delete, tried next on a fresh dot, is
  // taken and removes the stroke.
  EXPECT_FALSE(m.typingKey(key(Qt::Key_Left)));
  EXPECT_FALSE(m.typing());
  EXPECT_EQ(m.strokes().size(), 1u) << "the dot stays as ink";
  dot();
  EXPECT_TRUE(m.typingKey(key(Qt::Key_Delete)));
  EXPECT_TRUE(m.strokes().empty());
}

TEST_F(CanvasTypingTest, TextSizeStepsClampAndCountBetweenSizesAsTheLarger) {
  struct Case {
    double from;
    int step;
    double to;
  };
  // The end sizes 16 and 80 hold when stepped outwards. A size between two steps first counts as
  // the next larger one: 17 counts as 20, so step 0 gives 20 and step 1 gives 28.
  for (auto c : {Case{80, 1, 80}, Case{16, -1, 16}, Case{17, 0, 20}, Case{17, 1, 28}, Case{28, -1, 20}}) {
    m.setTextSize(c.from);
    m.stepTextSize(c.step);
    EXPECT_EQ(m.pen().textSize, c.to) << c.from << " stepped " << c.step;
  }
  double told = 0;
  m.hooks().onTextSize = [&](double size) { told = size; };
  typeInto(words("ab"), 1);
  m.setTextSize(28);
  EXPECT_TRUE(m.commandKey([] {
    auto k = command('+');
    k.text = "+";
    return k;
  }()));
  EXPECT_EQ(m.strokes()[0].fontSize, 40) << "⌘+ sizes the words, it does not zoom";
  EXPECT_EQ(told, 40);
  EXPECT_EQ(m.zoom(), 1);

  auto area = words("Room");
  area.area = sheets::SheetArea{};
  area.fontSize.reset();
  typeInto(area, 0);
  // Reset so that a report from the words above cannot be mistaken for one from the area; it must
  // still be 0 after the step.
  told = 0;
  m.stepTextSize(1);
  EXPECT_EQ(m.strokes()[0].fontSize, 20) << "an unset area name counts as 16";
  EXPECT_EQ(told, 0) << "area sizes are not reported";
}

// A size stepped while typing is saved like the words themselves.
TEST_F(CanvasTypingTest, ASteppedSizeOfTypedWordsReachesTheSheet) {
  // Names of areas step through sizes of their own: from the same 28, one step up gives 34 for an
  // area and 40 for words.
  for (bool area : {false, true}) {
    SCOPED_TRACE(area ? "an area's name" : "typed words");
    auto s = words("Room");
    if (area) s.area = sheets::SheetArea{};
    m.setStrokes({s});
    m.beginChange();
    clock.advance(1);
    m.setTyping(Typing::inText(0, 0, 0));
    m.typingChanged();
    m.setTextSize(28);
    m.stepTextSize(1);
    clock.advance(1);
    // Reads the size from the document's JSON instead of the model's strokes, so a step that
    // changed just the canvas would fail here.
    auto json = m.edits().document()->sheet_json();
    ASSERT_TRUE(json);
    auto strokes = QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object()["strokes"].toArray();
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(strokes[0].toObject()["fontSize"].toDouble(), area ? 34 : 40);
  }
}

TEST_F(CanvasTypingTest, CommandKeysUseThePasteboard) {
  auto* board = QGuiApplication::clipboard();
  // A known text goes onto the shared clipboard first, so that a copy or cut that wrongly wrote to
  // it would show.
  board->setText("kept");
  typeInto(words("hello"), 2);
  EXPECT_TRUE(m.typingCommandKey(command(Qt::Key_C)));
  EXPECT_TRUE(m.typingCommandKey(command(Qt::Key_X)));
  EXPECT_EQ(board->text(), "kept") << "without a selection nothing is copied";
  EXPECT_EQ(text(), "hello");

  m.setTyping(Typing::inText(0, 1, 3));
  // Cutting 1 to 3 takes "el" and leaves the caret after "h", which is where the paste below goes
  // in.
  m.typingCommandKey(command(Qt::Key_X));
  EXPECT_EQ(board->text(), "el");
  EXPECT_EQ(text(), "hlo");

  // Both "\r\n" and a lone "\r" must arrive as a single "\n".
  board->setText("one\r\ntwo\rthree");
  m.typingCommandKey(command(Qt::Key_V));
  EXPECT_EQ(text(), "hone\ntwo\nthreelo");
  board->clear();
  EXPECT_TRUE(m.typingCommandKey(command(Qt::Key_V)));
  EXPECT_EQ(text(), "hone\ntwo\nthreelo");

  // The text has 16 units, with "two" at 5 to 8 between two line breaks. Command-left goes to 5,
  // the start of that line, and command-shift-right to 8, its end, keeping anchor 5.
  m.setTyping(Typing::inText(0, 6, 6));  // in "two"
  m.typingCommandKey(command(Qt::Key_Left));
  EXPECT_EQ(m.typing()->caret, 5);
  m.typingCommandKey(command(Qt::Key_Right, true));
  EXPECT_EQ(m.typing()->caret, 8);
  EXPECT_EQ(m.typing()->anchor, 5);
  m.typingCommandKey(command(Qt::Key_A));
  EXPECT_EQ(m.typing()->anchor, 0);
  EXPECT_EQ(m.typing()->caret, 16);
  EXPECT_FALSE(m.typingCommandKey(command(Qt::Key_J)));
}

TEST_F(CanvasTypingTest, InputMethodCommitsAsOneChangeAndNeverStoresThePreedit) {
  typeInto(words("a"), 1);
  // Closes the change that holds "a" and opens a new one, so the undo below takes back the
  // committed text and stops at "a".
  m.edits().commit();
  m.beginChange();
  // The first argument is the text to commit and the second the text still being composed, which
  // shows in preedit() while the stroke keeps "a".
  m.inputMethod({}, QString::fromUtf8("にほ"));
  EXPECT_EQ(text(), "a");
  EXPECT_EQ(m.preedit(), QString::fromUtf8("にほ"));
  m.inputMethod(QString::fromUtf8("日本"), {});
  EXPECT_EQ(text(), "a日本");
  EXPECT_TRUE(m.preedit().isEmpty());
  EXPECT_EQ(m.typing()->caret, 3);
  clock.advance(0.2);
  m.undo();
  EXPECT_EQ(text(), "a");
}

TEST_F(CanvasTypingTest, TypingWhoseStrokeIsGoneEndsWithoutAnEdit) {
  typeInto(words("a"), 1);
  // Takes away the stroke while typing still points at index 0. The next key must notice this,
  // return false and end typing without marking the model dirty.
  m.setStrokes({});
  EXPECT_FALSE(m.typingKey(letter("b")));
  EXPECT_FALSE(m.typing());
  EXPECT_FALSE(m.isDirty());
}

TEST(TextHelpers, LinesAndSlices) {
  QString t = "ab\ncd\n";
  // Bounds leave out the line break, and an offset on the break belongs to the line it ends: 5
  // gives 3 to 5. Offset 99 is cut to the length, 6, which is the empty line after the last break.
  EXPECT_EQ(lineBounds(t, 0), std::make_pair(0, 2));
  EXPECT_EQ(lineBounds(t, 3), std::make_pair(3, 5));
  EXPECT_EQ(lineBounds(t, 5), std::make_pair(3, 5));
  EXPECT_EQ(lineBounds(t, 99), std::make_pair(6, 6));
  // The ends may come in either order: 4 and 1 give units 1 to 4.
  EXPECT_EQ(utf16Slice(t, 4, 1), "b\nc");
  EXPECT_EQ(textSizeStep("_"), -1);
  // No value means the text is not a size key, which differs from a step of 0.
  EXPECT_EQ(textSizeStep("a"), std::nullopt);
}

}  // namespace canvas_typing_test
}  // namespace canvas
