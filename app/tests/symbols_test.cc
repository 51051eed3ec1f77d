// The application's own symbols: every name the cards, viewers, panels, account and settings ask for
// has a drawing that stays inside its square, the icons show on a desktop without an icon theme,
// and the whole set as a picture.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <set>
#include <string>

#include "app/importing/ImportView.h"
#include "app/look/Paper.h"
#include "app/search/SearchRow.h"
#include "app/symbols/Symbols.h"
#include "app/tests/image_difference.h"
#include "app/tests/qt_support.h"
#include "app/zotero/Connector.h"

namespace look {
namespace symbols_test {

// The names the views give, each once.
std::set<std::string> namesInUse() {
  std::set<std::string> names{
      // The cards' kinds, drawn on their stamps.
      "globe", "play.rectangle", "book.closed", "doc.text", "chevron.left.forwardslash.chevron.right",
      "bubble.left", "photo", "doc.richtext", "quote.opening", "diamond", "rectangle.stack", "doc.plaintext",
      // The viewers' and the note preview's bars.
      "chevron.left", "xmark", "safari", "plus.rectangle.on.rectangle", "arrow.counterclockwise",
      "arrow.up.forward.app", "pencil", "checkmark", "text.quote",
      // The PDF reader's bar.
      "minus.magnifyingglass", "plus.magnifyingglass", "arrow.up.left.and.arrow.down.right", "doc.on.doc",
      "scissors",
      // The import panel's rows, the export panel's buttons.
      "square.stack.3d.up", "text.alignleft", "quote.bubble", "curlybraces", "list.bullet.rectangle",
      "square.and.arrow.down", "square.and.arrow.up", "paperclip",
      // The sync views and the account's.
      "exclamationmark.triangle", "person.2", "checkmark.circle", "ellipsis.circle", "checkmark.seal.fill",
      "person.crop.circle.fill", "laptopcomputer", "pc", "desktopcomputer", "ipad", "iphone", "link", "lock",
      "minus.circle", "plus",
      // The layers panel's rows.
      "chevron.right", "chevron.down", "square.on.square", "doc", "rectangle.dashed", "note.text",
      "textformat", "face.smiling", "circle.dashed", "highlighter", "scribble",
      // The Stickers section's delete button and the welcome's folder.
      "trash", "folder", "folder.fill", "folder.badge.plus", "arrow.triangle.2.circlepath",
      // The Stickers section's buttons, a vault link's row and the welcome's start of the quests.
      "doc.zipper", "doc.on.clipboard", "photo.badge.plus", "arrow.triangle.branch", "flag.checkered",
      // The publish tab's eye on its password, its buttons, its flash, its trouble, its option rows,
      // its password's key and its chosen visibility's mark.
      "eye", "eye.slash", "arrow.up.right", "paperplane.fill", "arrow.clockwise", "person.crop.circle",
      "exclamationmark.triangle.fill", "bubble.left.and.text.bubble.right", "heart", "key",
      "checkmark.circle.fill"};
  for (const auto& [type, kind] : zotero::kinds()) names.insert(zotero::symbolOf(type));
  for (auto source : importing::kSources) names.insert(importing::ImportView::symbolOf(source));
  // The search scope's pill and the search results' tiles; a note shows its swatch instead.
  names.insert("chevron.up.chevron.down");
  for (int kind = 0; kind < 15; ++kind)
    if (std::string name = search::symbolName(search::Kind(kind)); !name.empty()) names.insert(name);
  return names;
}

// A white square of `side` points at 2 pixels a point, with the symbol drawn in the middle third.
QImage drawnAlone(const std::string& name, double side) {
  QImage image(QSize(static_cast<int>(side), static_cast<int>(side)) * 2,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  drawSymbol(p, {name, QRectF(side / 3, side / 3, side / 3, side / 3), Qt::black, 2});
  return image;
}

// Pixels of `image` darker than mid grey.
int inked(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 128;
  return count;
}

int mostAlpha(const QImage& image) {
  int most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
  return most;
}

TEST(Symbols, EveryNameTheViewsUseIsDrawnInsideItsSquare) {
  apptest::ensureApp();
  std::set<std::string> distinct;
  for (const auto& name : namesInUse()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasSymbol(name));
    QImage image = drawnAlone(name, 48);
    // The square is 32–64 pixels; round line ends may reach a line's half width beyond it.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) > 128) continue;
        bool in = x >= 28 && x < 68 && y >= 28 && y < 68;
        ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    distinct.insert(std::string(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  // A Windows or Linux computer and any other desktop are the one screen; every other name looks
  // different.
  EXPECT_EQ(distinct.size(), namesInUse().size() - 1);
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  EXPECT_EQ(drawnAlone("no.such.symbol", 48), drawnAlone("", 48));
}

TEST(Symbols, IconsShowWithoutAnIconTheme) {
  apptest::ensureApp();
  const QString theme = QIcon::themeName();
  const QStringList paths = QIcon::themeSearchPaths();
  QIcon::setThemeSearchPaths({});
  QIcon::setThemeName(QStringLiteral("hicolor"));
  for (const char* name : {"xmark", "chevron.left", "globe", "trash", "exclamationmark.triangle"}) {
    SCOPED_TRACE(name);
    QIcon icon = symbolIcon(QString::fromLatin1(name));
    ASSERT_FALSE(icon.isNull());
    // In ink at any size the view asks for, fainter when disabled.
    for (int side : {13, 16, 24}) {
      QImage shown = icon.pixmap(side, side).toImage();
      EXPECT_EQ(shown.size(), QSize(side, side) * shown.devicePixelRatio());
      EXPECT_GT(inked(shown), side / 2);
    }
    QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    EXPECT_EQ(inked(disabled), 0);
    EXPECT_GT(mostAlpha(disabled), 60);
  }
  EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
  // A file type the theme has no icon for shows the application's page.
  QImage page =
      fileTypeIcon(QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"))).pixmap(32, 32).toImage();
  EXPECT_GT(inked(page), 30);
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName(theme);
}

TEST(Symbols, Golden) {
  apptest::ensureApp();
  auto names = namesInUse();
  constexpr int kColumns = 10;
  constexpr double kCell = 32;
  int rows = int(names.size() + kColumns - 1) / kColumns;
  QImage image(QSize(int(kCell * kColumns), int(kCell * rows)) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  QPainter p(&image);
  // Each as its icon shows it, 20 points high.
  int i = 0;
  for (const auto& name : names) {
    QPointF cell(kCell * double(i % kColumns), kCell * double(i / kColumns));
    symbolIcon(QString::fromStdString(name)).paint(&p, QRectF(cell + QPointF(6, 6), QSizeF(20, 20)).toRect());
    ++i;
  }
  p.end();
  expectGolden(image, "look", "symbols");
}

}  // namespace symbols_test
}  // namespace look
