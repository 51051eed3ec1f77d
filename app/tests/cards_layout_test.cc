/*
 * Checks the geometry computed for a card from its kind, its size and an optional picture size.
 * The card tests build a card with make, lay it out and compare rectangles with plain arithmetic,
 * often against a second card that differs in one field. Coordinates run upward, so a larger y is
 * nearer the top of the card. makeLayout computes afresh, while layout() goes through the cache
 * that cachedLayouts() counts.
 */
#include <gtest/gtest.h>

#include <QTextLayout>
#include <cmath>
#include <functional>

#include "app/sheetdrawing/CardArt.h"
#include "app/tests/qt_support.h"

namespace cards::CardArt {
namespace cards_layout_test {

// Fields not set here keep their value-initialised state, so a card has no summary, detail or
// picture until a test adds one.
Card make(Card::Kind kind, Card::Size size, std::string title = "A title", std::string site = "example.com") {
  Card card{};
  card.kind = kind;
  card.size = size;
  card.title = std::move(title);
  card.site = std::move(site);
  return card;
}

class CardLayout : public ::testing::Test {
 protected:
  // Measuring text with Qt fonts needs an application object, so it has to exist before the first
  // layout.
  void SetUp() override { apptest::ensureApp(); }
};

TEST_F(CardLayout, WidthsAndPapers) {
  struct Case {
    Card::Kind kind;
    Card::Size size;
    std::optional<QSizeF> picture;
    double width;
    Paper paper;
    bool stamp;
    bool icon;
    bool hasPicture;
  };
  // The picture size also decides the paper: a video without one is a stamped slip, and with 640
  // by 360 it is a polaroid. An image with (0, 360) is still a polaroid, but the zero width leaves
  // its picture area out. The page size has a picture area even when no size is given.
  const Case cases[] = {
      {Card::Kind::page, Card::Size::chip, std::nullopt, 220, Paper::slip, false, true, false},
      {Card::Kind::page, Card::Size::card, std::nullopt, 240, Paper::slip, true, false, false},
      {Card::Kind::article, Card::Size::large, QSizeF(400, 300), 340, Paper::slip, true, false, true},
      {Card::Kind::video, Card::Size::card, std::nullopt, 240, Paper::slip, true, false, false},
      {Card::Kind::image, Card::Size::card, std::nullopt, 240, Paper::slip, true, false, false},
      {Card::Kind::video, Card::Size::card, QSizeF(640, 360), 240, Paper::polaroid, false, false, true},
      {Card::Kind::image, Card::Size::large, QSizeF(0, 360), 340, Paper::polaroid, false, false, false},
      {Card::Kind::quote, Card::Size::card, std::nullopt, 240, Paper::indexCard, false, true, false},
      {Card::Kind::pdf, Card::Size::card, QSizeF(600, 800), 240, Paper::slip, false, true, true},
      {Card::Kind::page, Card::Size::page, std::nullopt, 480, Paper::slip, false, true, true},
  };
  for (const auto& c : cases) {
    Layout l = makeLayout(make(c.kind, c.size), c.picture);
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.size));
    EXPECT_EQ(l.size.width(), c.width);
    EXPECT_EQ(l.paper, c.paper);
    EXPECT_EQ(l.stamp.has_value(), c.stamp);
    EXPECT_EQ(l.icon.has_value(), c.icon);
    EXPECT_EQ(l.picture.has_value(), c.hasPicture);
    EXPECT_EQ(l.size.height(), std::ceil(l.size.height()));
  }
}

TEST_F(CardLayout, StampNarrowsTextOnlyWithoutPictureSize) {
  Card card = make(Card::Kind::page, Card::Size::card);
  EXPECT_EQ(makeLayout(card, std::nullopt).texts.front().rect.width(), 240 - 24 - 36);
  // A size without width still counts as a size: no picture is laid out, yet the title gets the
  // full 216 instead of 180.
  Layout zero = makeLayout(card, QSizeF(0, 100));
  EXPECT_FALSE(zero.picture);
  EXPECT_EQ(zero.texts.front().rect.width(), 240 - 24);
  // The stamp overhangs the top margin by 5 and the right margin by 2.
  Layout l = makeLayout(card, std::nullopt);
  // The stamp's top is at height - 12 + 5, and taking off its 35 gives y. Its x is 200, so it ends
  // at 230, 2 past the margin at 228.
  EXPECT_EQ(*l.stamp, QRectF(240 - 12 - 28, l.size.height() - 12 + 5 - 35, 30, 35));
}

TEST_F(CardLayout, LoadingAndPdfSlipsIndentTheirFooter) {
  Card loading = make(Card::Kind::page, Card::Size::card);
  loading.loading = true;
  for (const Card& card : {loading, make(Card::Kind::pdf, Card::Size::card)}) {
    Layout l = makeLayout(card, std::nullopt);
    EXPECT_FALSE(l.stamp);
    const Text& footer = l.texts.back();
    // The icon takes 12 from x 12 and a gap of 5 follows, so the footer starts at 29.
    EXPECT_EQ(footer.rect.x(), 12 + 17);
    ASSERT_TRUE(l.icon);
    EXPECT_EQ(l.icon->size(), QSizeF(12, 12));
    EXPECT_EQ(l.icon->x(), 12);
  }
  EXPECT_EQ(makeLayout(loading, std::nullopt).texts.back().string, "Fetching a preview…");
}

TEST_F(CardLayout, LineLimits) {
  std::string lots;
  for (int i = 0; i < 200; ++i) lots += "words upon words ";
  Card post = make(Card::Kind::post, Card::Size::card);
  post.summary = lots;
  auto summaryLines = [](const Layout& l) { return l.texts[1].lines.size(); };
  EXPECT_EQ(summaryLines(makeLayout(post, std::nullopt)), 8u);
  post.size = Card::Size::large;
  EXPECT_EQ(summaryLines(makeLayout(post, std::nullopt)), 21u);

  Card chip = make(Card::Kind::page, Card::Size::chip, lots);
  Layout l = makeLayout(chip, std::nullopt);
  ASSERT_EQ(l.texts.size(), 1u);
  EXPECT_EQ(l.texts[0].lines.size(), 1u);
  // A chip adds 16 to the taller of its text line and 16, so it is at least 32 high.
  EXPECT_EQ(l.size.height(), std::ceil(16 + std::max(l.texts[0].rect.height(), 16.0)));
}

TEST_F(CardLayout, MissingFreesABottomStrip) {
  Card card = make(Card::Kind::quote, Card::Size::large);
  card.summary = "Quoted words";
  Card missing = card;
  missing.missing = "File missing";
  Layout a = makeLayout(card, std::nullopt), b = makeLayout(missing, std::nullopt);
  // The notice takes 24 at the bottom. The card grows by as much and everything else moves up, so
  // no text is wrapped anew.
  EXPECT_EQ(b.size.height(), a.size.height() + 24);
  ASSERT_EQ(a.texts.size(), b.texts.size());
  for (size_t i = 0; i < a.texts.size(); ++i) EXPECT_EQ(b.texts[i].rect, a.texts[i].rect.translated(0, 24));
  EXPECT_EQ(*b.quoteMark, a.quoteMark->translated(0, 24));
  EXPECT_EQ(*b.icon, a.icon->translated(0, 24));
}

TEST_F(CardLayout, FooterText) {
  Card card = make(Card::Kind::page, Card::Size::card, "T", "");
  card.detail = "12 pages";
  // The separator stays in front of the detail even when the site is empty.
  EXPECT_EQ(makeLayout(card, std::nullopt).texts.back().string, " · 12 pages");
}

// A text of megabytes lays out as the few thousand characters a card shows at that end of it do,
// and the layout holds no more of it than that.
TEST_F(CardLayout, AHugeTextLaysOutAsTheEndItShows) {
  std::string words;
  while (words.size() < 3'000'000) words += "lorem ipsum dolor \u00e9t amet ";
  // The repeated phrase is 27 bytes in UTF-8, with the é at offsets 18 and 19. The head ends right
  // after an é (20,000 = 740 * 27 + 20) and the tail starts at offset 7, so neither cut splits the
  // two-byte letter. Another phrase or length needs this worked out again.
  const std::string head = words.substr(0, 20'000), tail = words.substr(words.size() - 20'000) + "the end";
  const std::string huge = words + "the end";
  struct Case {
    const char* name;
    Card::Size size;
    std::function<void(Card&, const std::string&)> set;
    std::string shown;  // the part of `huge` that shows
  };
  const Case cases[] = {
      {"title, wrapped", Card::Size::large, [](Card& c, const std::string& t) { c.title = t; }, head},
      {"title of a chip", Card::Size::chip, [](Card& c, const std::string& t) { c.title = t; }, head},
      {"summary", Card::Size::large, [](Card& c, const std::string& t) { c.summary = t; }, head},
      {"site of a page, elided at its head", Card::Size::page,
       [](Card& c, const std::string& t) { c.site = t; }, tail},
      {"detail, elided in the middle", Card::Size::card, [](Card& c, const std::string& t) { c.detail = t; },
       head + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card big = make(Card::Kind::post, c.size), small = big;
    c.set(big, huge);
    c.set(small, c.shown);
    const Layout a = makeLayout(big, std::nullopt), b = makeLayout(small, std::nullopt);
    EXPECT_EQ(a.size, b.size);
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (size_t i = 0; i < a.texts.size(); ++i) {
      // Equal lines would also pass if the whole text were kept, so the stored string is bounded
      // too.
      EXPECT_LT(a.texts[i].string.size(), 300'000);
      EXPECT_EQ(a.texts[i].rect, b.texts[i].rect);
      ASSERT_EQ(a.texts[i].lines.size(), b.texts[i].lines.size());
      for (size_t k = 0; k < a.texts[i].lines.size(); ++k)
        EXPECT_EQ(a.texts[i].lines[k].shaped->text(), b.texts[i].lines[k].shaped->text());
    }
    EXPECT_LT(layout(big)->texts[0].string.size(), 300'000);
  }
}

TEST_F(CardLayout, PageCard) {
  Card card = make(Card::Kind::page, Card::Size::page);
  Layout l = makeLayout(card, std::nullopt);
  EXPECT_EQ(l.size, QSizeF(480, 386));
  EXPECT_EQ(*l.picture, QRectF(0, 0, 480, 360));
  EXPECT_EQ(*l.icon, QRectF(8, 366, 14, 14));
  ASSERT_EQ(l.texts.size(), 3u);
  EXPECT_EQ(l.texts[2].string, "The page shows here once it's loaded");
  // With a shot set, the loading notice is left out and two texts remain.
  card.shot = core::Uuid::random();
  EXPECT_EQ(makeLayout(card, std::nullopt).texts.size(), 2u);
  // Drawn twice as large, the page area sits under the doubled header.
  auto frame = pictureFrame(make(Card::Kind::page, Card::Size::page), QRectF(100, 50, 960, 900));
  // The scale is 960 / 480 = 2, so the card is 772 high and hangs from the frame's upper edge at
  // 950. The page area runs from 178 to 898, leaving 52 for the header.
  EXPECT_EQ(*frame, QRectF(100, 950 - 772, 960, 720));
  EXPECT_FALSE(pictureFrame(make(Card::Kind::page, Card::Size::chip), QRectF(0, 0, 220, 40)));
}

TEST_F(CardLayout, CacheEmptiesPastFourHundred) {
  int n = 0;
  auto next = [&n] {
    return layout(make(Card::Kind::page, Card::Size::chip, "card " + std::to_string(n++)));
  };
  while (cachedLayouts() < 401) next();
  // A hit at 401 entries changes nothing; the cache is emptied only when a new card is added.
  auto first = layout(make(Card::Kind::page, Card::Size::chip, "card 0"));
  EXPECT_EQ(cachedLayouts(), 401u);
  // The new card finds more than 400 entries, so they are dropped and it is left as the only one.
  next();
  EXPECT_EQ(cachedLayouts(), 1u);
  EXPECT_EQ(layout(make(Card::Kind::page, Card::Size::chip, "card " + std::to_string(n - 1))).get(),
            layout(make(Card::Kind::page, Card::Size::chip, "card " + std::to_string(n - 1))).get());
  EXPECT_NE(first.get(), nullptr);
}

TEST_F(CardLayout, ProgressBar) {
  QRectF frame(0, 0, 200, 100);
  auto [track, zero] = progressBar(0.0, frame, 0);
  EXPECT_EQ(track, QRectF(10, 6, 180, 3));
  EXPECT_EQ(zero.width(), track.height());
  // Progress above 1 is clamped to the full track, and NaN is drawn like zero, as a dot 3 wide.
  EXPECT_EQ(progressBar(1.5, frame, 0).second, track);
  EXPECT_EQ(progressBar(std::nan(""), frame, 0).second.width(), 3);
  // Without a known progress, a sweep a third of the track wide (180 / 3 = 60) moves along it. Its
  // centre is at x 100 at these times; at 0.4 it is at 160, which puts the right end on the
  // track's end at 190.
  for (double t : {0.0, 0.8, 1.6, 2.4}) {
    QRectF sweep = progressBar(std::nullopt, frame, t).second;
    EXPECT_NEAR(sweep.center().x(), track.center().x(), 1e-9) << t;
    EXPECT_NEAR(sweep.width(), 60, 1e-9);
  }
  EXPECT_NEAR(progressBar(std::nullopt, frame, 0.4).second.right(), track.right(), 1e-9);
}

}  // namespace cards_layout_test
}  // namespace cards::CardArt
