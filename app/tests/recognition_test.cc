#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "app/canvas/Recognition.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace recognition_test {

namespace fs = std::filesystem;
using platform::TextLine;
using TextReader::Source;

QImage printed(const std::vector<QString>& lines, bool transparent) {
  QImage image(1400, 140 * static_cast<int>(lines.size()) + 60, QImage::Format_ARGB32);
  image.fill(transparent ? Qt::transparent : Qt::white);
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  font.setPixelSize(64);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (size_t i = 0; i < lines.size(); ++i) painter.drawText(40, 110 + 140 * static_cast<int>(i), lines[i]);
  return image;
}

class RecognitionTest : public ::testing::Test {
 protected:
  RecognitionTest() {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  }
  ~RecognitionTest() override { sheets::Pictures::setWorkingFolder(""); }

  std::string path(const std::string& name) { return (fs::path(dir.path().toStdString()) / name).string(); }

  // A PDF whose pages each hold `text(page)`, or a picture of print when that is empty.
  std::string pdf(const std::string& name, int pages, const std::function<QString(int)>& text) {
    std::string where = path(name);
    fs::create_directories(fs::path(where).parent_path());
    QPdfWriter writer(QString::fromStdString(where));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
      if (page > 0) writer.newPage();
      QString words = text(page);
      if (words.isEmpty())
        painter.drawImage(QRectF(40, 40, 500, 100), printed({"SCANNED PAGE"}, false));
      else
        painter.drawText(40, 60, words);
    }
    painter.end();
    return where;
  }

  QTemporaryDir dir;
};

// Pieces of handwriting come drawn at several pixels a point: every pixel is read, not the
// picture's size in points.
TEST_F(RecognitionTest, PrintIsReadTopLineFirstOnAnyGroundAtAnyPixelRatio) {
  platform::TesseractRecognizer reader;
  for (bool transparent : {false, true})
    for (double ratio : {1.0, 3.0}) {
      SCOPED_TRACE(std::string(transparent ? "transparent" : "white") + " " + std::to_string(ratio));
      QImage picture = printed({"HELLO THERE", "SECOND LINE"}, transparent);
      picture.setDevicePixelRatio(ratio);
      auto text = TextReader::readImage(picture, reader);
      ASSERT_TRUE(text);
      auto first = text->find("HELLO"), second = text->find("SECOND");
      ASSERT_NE(first, std::string::npos) << *text;
      ASSERT_NE(second, std::string::npos) << *text;
      EXPECT_LT(first, second);
      auto lines = reader.lines(picture);
      ASSERT_TRUE(lines && !lines->empty());
      EXPECT_GT(lines->front().x + lines->front().w, 0.25);  // the print runs a third of the way across
    }
}

// A picture whose every pixel is an opaque grey goes to the engine a byte a pixel: whatever its
// form, it reads as the same picture of three channels does, line for line and box for box.
TEST_F(RecognitionTest, AGreyPictureReadsAsItsColourFormDoes) {
  platform::TesseractRecognizer reader;
  QImage print = printed({"GREY WORDS HERE", "and a second line"}, false);
  {
    // Ink of several greys, with the soft edges of its letters.
    QPainter painter(&print);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 3));
    painter.drawEllipse(QRectF(1100.5, 20.25, 200, 90));
  }
  print.setDevicePixelRatio(3);
  ASSERT_TRUE(print.allGray());
  auto lines = [&reader](const QImage& picture) {
    std::vector<std::tuple<std::string, double, double, double, double>> out;
    for (const TextLine& line : reader.lines(picture).value_or(std::vector<TextLine>{}))
      out.emplace_back(line.text, line.x, line.y, line.w, line.h);
    return out;
  };
  const auto colour = lines(print.convertToFormat(QImage::Format_RGB888));
  ASSERT_GE(colour.size(), 2u);
  for (auto format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                      QImage::Format_Grayscale8}) {
    SCOPED_TRACE(int(format));
    EXPECT_EQ(lines(print.convertToFormat(format)), colour);
  }
}

// Handwriting drawn finer than the engine needs is read shrunk: the same words, in every form a
// page comes in, and boxes in shares of the picture as it was handed in.
TEST_F(RecognitionTest, InkDrawnFineIsReadShrunkWithItsBoxesInShares) {
  platform::TesseractRecognizer reader;
  QImage print = printed({"HELLO THERE", "SECOND LINE"}, false);
  const auto plain = reader.lines(print);
  ASSERT_TRUE(plain && plain->size() == 2u);
  for (double ratio : {1.0, 3.0})
    for (auto format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_Grayscale8, QImage::Format_RGB888}) {
      SCOPED_TRACE(std::to_string(ratio) + " " + std::to_string(int(format)));
      QImage picture = print.convertToFormat(format);
      picture.setDevicePixelRatio(ratio);
      auto lines = reader.inkLines(picture);
      ASSERT_TRUE(lines);
      ASSERT_EQ(lines->size(), plain->size());
      for (size_t i = 0; i < lines->size(); ++i) {
        EXPECT_EQ((*lines)[i].text, (*plain)[i].text);
        EXPECT_NEAR((*lines)[i].x, (*plain)[i].x, 0.01);
        EXPECT_NEAR((*lines)[i].y, (*plain)[i].y, 0.02);
        EXPECT_NEAR((*lines)[i].w, (*plain)[i].w, 0.01);
        EXPECT_NEAR((*lines)[i].h, (*plain)[i].h, 0.02);
      }
    }
}

// Tesseract's own notes (resolution guesses, empty pages) would land on the terminal of whoever
// started the app, at every reading.
TEST_F(RecognitionTest, ReadingPrintsNothingOnTheTerminal) {
  platform::TesseractRecognizer reader;
  QImage blank(600, 200, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::white);
  QImage scribble = blank;
  {
    QPainter painter(&scribble);
    painter.setPen(QPen(Qt::black, 3));
    for (int x = 20; x < 560; x += 40) painter.drawLine(x, 40, x + 30, 160);
  }
  std::fflush(stderr);
  FILE* caught = std::tmpfile();
  ASSERT_TRUE(caught);
  const int terminal = dup(2);
  dup2(fileno(caught), 2);
  reader.lines(blank);
  reader.inkLines(scribble);
  reader.lines(printed({"WORDS"}, false));
  std::fflush(stderr);
  dup2(terminal, 2);
  close(terminal);
  std::string printedThere(size_t(std::ftell(caught)), '\0');
  std::rewind(caught);
  printedThere.resize(std::fread(printedThere.data(), 1, printedThere.size(), caught));
  std::fclose(caught);
  EXPECT_EQ(printedThere, "");
}

TEST_F(RecognitionTest, AnEngineWithoutDataCannotStart) {
  QTemporaryDir empty;
  platform::TesseractRecognizer reader(empty.path().toStdString(), "eng+xyz");
  EXPECT_EQ(reader.languages(), "eng");
  EXPECT_FALSE(TextReader::readImage(printed({"WORDS"}, false), reader));
  printed({"WORDS"}, false).save(QString::fromStdString(path("p.png")));
  EXPECT_FALSE(TextReader::read({Source::Kind::picture, path("p.png")}, reader));
  EXPECT_EQ(TextReader::read({Source::Kind::picture, path("missing.png")}, reader), "");
}

TEST_F(RecognitionTest, LinesComeInReadingOrder) {
  const std::vector<TextLine> lines = {
      {0.5, 0.80, 0.2, 0.05, "right"},
      {0.1, 0.805, 0.2, 0.05, "left"},  // the same line, a little higher
      {0.1, 0.40, 0.2, 0.05, "below"},
      {0.1, 0.20, 0.2, 0.05, ""},
  };
  EXPECT_EQ(TextReader::inReadingOrder(lines), "left\nright\nbelow");
}

TEST_F(RecognitionTest, APdfGivesItsFirstThirtyPages) {
  auto where = pdf("long.pdf", 100, [](int page) {
    return QString("Page %1 of a long document with enough words").arg(page + 1);
  });
  platform::FakeTextRecognizer reader;
  auto text = TextReader::read({Source::Kind::pdf, where}, reader);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Page 30 of"), std::string::npos);
  EXPECT_EQ(text->find("Page 31 of"), std::string::npos);
  EXPECT_NE(text->find("words\n\nPage 2 of"), std::string::npos);
  EXPECT_TRUE(reader.seen.empty());
}

TEST_F(RecognitionTest, OnlyPagesWithAlmostNoTextAreRecognised) {
  auto where = pdf("mixed.pdf", 3, [](int page) {
    if (page == 0) return QString();
    return page == 1 ? QString(40, 'x') : QString(39, 'y');
  });
  platform::FakeTextRecognizer reader;
  reader.answer = std::vector<TextLine>{{0, 0.5, 1, 0.1, "recognised"}};
  auto text = TextReader::read({Source::Kind::pdf, where}, reader);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "recognised\n\n" + std::string(40, 'x') + "\n\nrecognised");
  ASSERT_EQ(reader.seen.size(), 2u);
  // An A4 page is rendered 2400 pixels on its longer side, never more than 3 a point.
  QImage shot = reader.seen[0];
  EXPECT_NEAR(std::max(shot.width(), shot.height()), 2400, 1);

  reader.answer.reset();
  EXPECT_FALSE(TextReader::read({Source::Kind::pdf, where}, reader));
  EXPECT_EQ(TextReader::read({Source::Kind::pdf, path("nothing.pdf")}, reader), "");
}

// A sheet's folder is shaped by others: what stands at a picture's or a PDF's name is read only
// when it is a plain file there, never through a link to one elsewhere, nor waited on as a pipe.
TEST_F(RecognitionTest, OnlyAPlainFileAtTheNameIsRead) {
  // Kept beside the sheet's folder, as any file of the user's may be.
  const std::string away = path("away/away");
  pdf("away/away.pdf", 1, [](int) { return QString("Words of a file kept elsewhere and never shown"); });
  printed({"WORDS"}, false).save(QString::fromStdString(away + ".png"));
  fs::create_symlink(away + ".png", path("linked.png"));
  fs::create_symlink(away + ".pdf", path("linked.pdf"));
  ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("pipe.pdf").c_str(), 0600), 0);
  platform::FakeTextRecognizer reader;
  reader.answer = std::vector<TextLine>{{0, 0.5, 1, 0.1, "recognised"}};
  for (auto [kind, name] : {std::pair{Source::Kind::picture, "linked.png"},
                            {Source::Kind::pdf, "linked.pdf"},
                            {Source::Kind::picture, "pipe.png"},
                            {Source::Kind::pdf, "pipe.pdf"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TextReader::read({kind, path(name)}, reader), "");
  }
  EXPECT_TRUE(reader.seen.empty());
  fs::copy_file(away + ".png", path("plain.png"));
  EXPECT_EQ(TextReader::read({Source::Kind::picture, path("plain.png")}, reader), "recognised");
}

TEST_F(RecognitionTest, WhatToReadForAThing) {
  pdf("files/X/Paper.PDF", 1, [](int) { return QString("text"); });
  QFile(QString::fromStdString(path("files/X/notes.txt"))).open(QIODevice::WriteOnly);
  sheets::SheetImage plain;
  plain.id = sheets::Uuid::random();
  fs::create_directories(fs::path(sheets::Pictures::pictureLocation(plain.id)).parent_path());
  printed({"A"}, false).save(QString::fromStdString(sheets::Pictures::pictureLocation(plain.id)));
  sheets::Uuid cardPicture = sheets::Uuid::random();
  printed({"B"}, false).save(QString::fromStdString(sheets::Pictures::pictureLocation(cardPicture)));

  auto with = [&](auto change) {
    sheets::SheetImage image = plain;
    change(image);
    return TextReader::source(image);
  };
  auto card = [&](sheets::Card::Kind kind, std::optional<int64_t> page) {
    return [=](sheets::SheetImage& image) {
      image.card = sheets::Card{};
      image.card->kind = kind;
      image.card->page = page;
      image.card->picture = cardPicture;
    };
  };
  using K = sheets::Card::Kind;
  struct Case {
    const char* name;
    std::optional<Source> source;
  };
  const Source pictureOf{Source::Kind::picture, sheets::Pictures::pictureLocation(plain.id)};
  const Source cardOf{Source::Kind::picture, sheets::Pictures::pictureLocation(cardPicture)};
  const std::vector<Case> cases = {
      {"plain", with([](auto&) {})},
      {"a PDF named in capitals", with([](auto& i) { i.file = "X/Paper.PDF"; })},
      {"another file", with([](auto& i) { i.file = "X/notes.txt"; })},
      {"a PDF not there", with([](auto& i) { i.file = "X/gone.pdf"; })},
      {"a link", with([](auto& i) { i.link = "https://example.org"; })},
      {"an image card", with(card(K::image, std::nullopt))},
      {"a page of a document", with(card(K::pdf, 3))},
      {"a link card", with(card(K::page, std::nullopt))},
  };
  const std::vector<std::optional<Source>> expected = {
      pictureOf,    Source{Source::Kind::pdf, path("files/X/Paper.PDF")},
      std::nullopt, std::nullopt,
      std::nullopt, cardOf,
      cardOf,       std::nullopt,
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].source, expected[i]) << cases[i].name;
}

// Every change asks this of each thing on the sheet: a file that is no PDF is told by its name,
// never looked for through the folder store's folders.
TEST_F(RecognitionTest, OnlyAPdfIsLookedForThroughTheStore) {
  static int asked = 0;
  asked = 0;
  sheets::Pictures::setStoreLookup([](std::string_view) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  });
  sheets::SheetImage image;
  image.id = sheets::Uuid::random();
  image.file = "Y/away.txt";
  EXPECT_EQ(TextReader::source(image), std::nullopt);
  EXPECT_EQ(asked, 0);
  image.file = "Y/away.pdf";
  EXPECT_EQ(TextReader::source(image), std::nullopt);
  EXPECT_EQ(asked, 1);
  sheets::Pictures::setStoreLookup({});
}

TEST_F(RecognitionTest, TheFirstPaperLinkGivesTheDOI) {
  struct Case {
    std::string text;
    std::optional<std::string> doi;
  };
  const std::vector<Case> cases = {
      {"See https://doi.org/10.1000/xyz123 for more", "10.1000/xyz123"},
      {"Preprint arXiv:2101.00001v2 [cs.LG]", "10.48550/arXiv.2101.00001"},
      {"no links here", std::nullopt},
      {std::string(5000, 'a') + " doi:10.1000/late", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextReader::findDOI(c.text), c.doi) << c.text.substr(0, 60);
}

}  // namespace recognition_test
}  // namespace canvas
