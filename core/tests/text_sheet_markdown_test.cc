#include "core/text/sheet_markdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace core::text {
namespace {

TEST(TextUtcStamp, WholeSecondsInUtc) {
  const std::pair<double, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1.9, "1970-01-01T00:00:01Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "1970-01-01T00:00:00Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},
      {std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
      {-30610224000, "1000-01-01T00:00:00Z"},
      {-30641760000, "0999-01-01T00:00:00Z"},
      {-62324985600, "-005-01-01T00:00:00Z"},
      {-377705116800, "-9999-01-01T00:00:00Z"},
      {-377705116801, "1970-01-01T00:00:00Z"},
      {1741939500.75, "2025-03-14T08:05:00Z"},
  };
  for (const auto& [seconds, stamp] : cases) EXPECT_EQ(utc_stamp(seconds), stamp) << seconds;
}

TEST(TextQuoteLines, EveryLineFeedEndsALine) {
  EXPECT_EQ(quote_lines("a\r\n\r\nb\n"), (std::vector<std::string>{"> a", ">", "> b", ">"}));
  EXPECT_EQ(quote_lines(""), (std::vector<std::string>{">"}));
  EXPECT_EQ(quote_lines("one\rtwo"), (std::vector<std::string>{"> one\rtwo"}));
}

TEST(TextLinkLabel, TitleLinkOrNeither) {
  struct Case {
    std::optional<std::string> title, link;
    const char* label;
  };
  const Case cases[] = {
      {"a]b", "https://x.org/(1)", "[a\\]b](https://x.org/(1))"},
      {" a]b ", std::nullopt, "a]b"},
      {"  ", "https://x.org", "<https://x.org>"},
      {std::nullopt, std::nullopt, "untitled"},
  };
  for (const Case& c : cases) {
    Item thing;
    thing.kind = Kind::Link;
    thing.title = c.title;
    thing.link = c.link;
    EXPECT_EQ(link_label(thing), c.label);
  }
}

TEST(TextThreadLines, LostEndsGiveNoLineAndLaterThreadsStillDo) {
  Item note, link;
  note.kind = Kind::Note;
  note.text = "Buy milk\nand bread";
  link.kind = Kind::Link;
  link.title = "Shop";
  Uuid a = Uuid::random(), b = Uuid::random(), pa = Uuid::random(), pb = Uuid::random(),
       gone = Uuid::random();
  std::map<Uuid, const Item*> things{{a, &note}, {b, &link}};
  std::map<Uuid, Uuid> pins{{pa, a}, {pb, b}, {gone, Uuid::random()}};
  auto thread = [](Uuid from, Uuid to, std::optional<bool> arrow, std::optional<std::string> label) {
    doc::CoreThread t;
    t.from = from, t.to = to, t.arrow = arrow, t.label = label;
    return t;
  };
  auto lines = thread_lines({thread(pa, pb, true, "today"), thread(pa, Uuid::random(), true, std::nullopt),
                             thread(pa, gone, true, std::nullopt), thread(pb, pa, std::nullopt, "")},
                            pins, things);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "- sticky note \xE2\x80\x9C"
                       "Buy milk\xE2\x80\x9D \xE2\x86\x92 link \xE2\x80\x9CShop\xE2\x80\x9D (today)",
                       "- link \xE2\x80\x9CShop\xE2\x80\x9D \xE2\x86\x94 sticky note \xE2\x80\x9C"
                       "Buy milk\xE2\x80\x9D ()",
                   }));
}

TEST(TextPenStrokes, OnlyPlainPenLinesCount) {
  doc::CoreSheet sheet;
  auto add = [&](auto kind) {
    doc::CoreNode node;
    node.id = Uuid::random();
    doc::Stroke stroke;
    stroke.kind = kind;
    node.body = stroke;
    sheet.nodes.push_back(node);
  };
  add(doc::Ink{});
  add(doc::Ink{"hatch", std::nullopt});
  add(doc::Sticker{"star"});
  add(doc::Words{"w", std::nullopt, std::nullopt});
  add(doc::Note{});
  add(doc::Area{});
  sheet.nodes.push_back(doc::CoreNode{Uuid::random(), 0, 0, std::nullopt, doc::Picture{}});
  EXPECT_EQ(pen_strokes(sheet), 2u);
}

}  // namespace
}  // namespace core::text
