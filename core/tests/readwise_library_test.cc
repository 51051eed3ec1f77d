/*
 * Pins the stored JSON form of a Library: the exact bytes written, the round trip, the variations
 * the reader accepts and the damage it refuses. One sample library serves both the writing and the
 * round-trip tests. The expected strings act as the format's contract, so a change to field order,
 * number style or defaults shows up here as a failure.
 */
#include "core/readwise/library.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace core::readwise {
namespace readwise_library_test {

// The ids are picked to expose key order: sorted as text, "10" and "100" would come before "9",
// but the maps are keyed by integers and write 9, 10, 100, with -5 ahead of 7. The title with
// quotes and a newline exercises escaping.
Library sample() {
  Library l;
  l.asked = 1700000000.25;
  l.sources[10] = Source{10,           "Ten",
                         "Ann Lee",    "books",
                         std::nullopt, "https://c/x.jpg",
                         std::nullopt, "https://readwise.io/bookreview/10",
                         std::nullopt, {"a", "b"}};
  l.sources[9] = Source{
      9,      "Nine", std::nullopt, "articles", "instapaper", std::nullopt, "https://ex.com/9", std::nullopt,
      "B00X", {}};
  l.sources[100] = Source{100, "Hundred \"quoted\"\n", std::nullopt, "tweets", {}, {}, {}, {}, {}, {}};
  l.highlights[-5] = Highlight{-5,           9,  "neg",        std::nullopt, std::nullopt,
                               std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
                               false};
  // A time of 1e17 is large enough to be written with an exponent, as 1e+17, whereas 60.0 keeps
  // its decimal point.
  l.highlights[7] = Highlight{7, 10, "words", "my note", 42, "page", {"t"}, 60.0, 1e17, "https://r/7", true};
  // The deleted ids are held in a sorted set, so they are written as [1,3] whatever order they
  // were given in.
  l.deleted = {3, 1};
  return l;
}

TEST(ReadwiseLibrary, WritesTheCompactFormExactly) {
  // Even an empty library writes its four fields, with null for the time that was not set.
  EXPECT_EQ(Library{}.to_json(), R"({"asked":null,"sources":{},"highlights":{},"deleted":[]})");
  Library asked;
  asked.asked = 60;
  // A whole number of seconds is still written as 60.0, which keeps the field recognisable as
  // floating point.
  EXPECT_TRUE(asked.to_json().starts_with(R"({"asked":60.0,)"));
  EXPECT_EQ(Library::from_json(asked.to_json())->asked, 60.0);

  EXPECT_EQ(
      sample().to_json(),
      R"({"asked":1700000000.25,"sources":{"9":{"id":9,"title":"Nine","author":null,"category":"articles",)"
      R"("via":"instapaper","cover":null,"url":"https://ex.com/9","readwise_url":null,"asin":"B00X","tags":[]},)"
      R"("10":{"id":10,"title":"Ten","author":"Ann Lee","category":"books","via":null,"cover":"https://c/x.jpg",)"
      R"("url":null,"readwise_url":"https://readwise.io/bookreview/10","asin":null,"tags":["a","b"]},)"
      R"("100":{"id":100,"title":"Hundred \"quoted\"\n","author":null,"category":"tweets","via":null,)"
      R"("cover":null,"url":null,"readwise_url":null,"asin":null,"tags":[]}},)"
      R"("highlights":{"-5":{"id":-5,"source":9,"text":"neg","note":null,"location":null,)"
      R"("location_type":null,"tags":[],"highlighted":null,"updated":null,"readwise_url":null,"favorite":false},)"
      R"("7":{"id":7,"source":10,"text":"words","note":"my note","location":42,"location_type":"page",)"
      R"("tags":["t"],"highlighted":60.0,"updated":1e+17,"readwise_url":"https://r/7","favorite":true}},)"
      R"("deleted":[1,3]})");

  Library odd;
  // JSON has no infinity or NaN, so both are written as null and come back as nullopt. A library
  // holding them therefore does not equal its own round trip, which is why this case is kept out
  // of the sample.
  odd.asked = std::numeric_limits<double>::infinity();
  odd.highlights[1] =
      Highlight{1, 1, "x", {}, {}, {}, {}, std::numeric_limits<double>::quiet_NaN(), {}, {}, false};
  EXPECT_EQ(odd.to_json(), R"({"asked":null,"sources":{},"highlights":{"1":{"id":1,"source":1,"text":"x",)"
                           R"("note":null,"location":null,"location_type":null,"tags":[],"highlighted":null,)"
                           R"("updated":null,"readwise_url":null,"favorite":false}},"deleted":[]})");
  EXPECT_EQ(Library::from_json(odd.to_json())->asked, std::nullopt);
}

TEST(ReadwiseLibrary, ReadsBackWhatItWrites) {
  const Library l = sample();
  auto back = Library::from_json(l.to_json());
  ASSERT_TRUE(back) << back.error().text();
  // Equality of the whole struct covers optional fields and tags too, so a new field that is
  // written but not read back fails here once the sample sets it.
  EXPECT_EQ(*back, l);

  // Another JSON reader takes the file as well.
  const std::string path =
      ::testing::TempDir() + "readwise_library_test." + std::to_string(::getpid()) + ".json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command below opens it.
  std::ofstream(path) << l.to_json();
  // Needs python3 on the path: a missing interpreter gives a nonzero status and fails the test
  // just as invalid JSON would.
  EXPECT_EQ(std::system(("python3 -m json.tool " + path + " > /dev/null").c_str()), 0);
  std::remove(path.c_str());
}

TEST(ReadwiseLibrary, ReadsLeniently) {
  struct Case {
    const char* text;
    Library want;
  };
  // Covers a null author next to optional fields that are absent altogether. Both read as nullopt,
  // and the missing highlights and deleted ids become empty.
  Library nulls;
  nulls.sources[1] = Source{1, "T", std::nullopt, "books", {}, {}, {}, {}, {}, {}};
  // The unknown fields version and color are skipped, the integer 60 is accepted for a time, and
  // the repeated 3 collapses in the set. The map key "2" occurs twice and the later entry wins.
  Library tolerant;
  tolerant.asked = 60.0;
  tolerant.highlights[2] = Highlight{2, 1, "second", {}, {}, {}, {}, 60.0, {}, {}, false};
  tolerant.deleted = {1, 3};
  // Structs may also be written as arrays, with values in declaration order. A short array is fine
  // when only optional fields are cut off, so [5,-4,"h"] supplies id, source and text and the rest
  // take their defaults.
  Library array_form;
  array_form.asked = 1.5;
  array_form.sources[-4] = Source{-4, "A", std::nullopt, "books", {}, {}, {}, {}, {}, {}};
  array_form.highlights[5] = Highlight{5, -4, "h", {}, {}, {}, {}, {}, {}, {}, false};
  const Case cases[] = {
      {"{}", Library{}},
      {"[]", Library{}},
      {R"({"asked":null,"sources":{"1":{"id":1,"title":"T","author":null,"category":"books","tags":[]}}})",
       nulls},
      {R"({"version":3,"asked":60,"deleted":[3,1,3],"highlights":{"2":{"id":2,"source":1,"text":"first"},)"
       R"("2":{"id":2,"source":1,"text":"second","highlighted":60,"color":"red"}}})",
       tolerant},
      {R"([1.5,{"-4":[-4,"A",null,"books"]},{"5":[5,-4,"h"]}])", array_form},
  };
  for (const Case& c : cases) {
    auto got = Library::from_json(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ReadwiseLibrary, RefusesDamagedCopies) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Absent and null are not the same here: favorite, tags, sources and deleted may be left out but
  // may not be null. A repeated struct field is an error, unlike a repeated map key, and it is
  // reported before missing fields are checked. A map key must be an integer that fits int64, so
  // twenty nines fail with the same message as "abc". In array form [1,2] stops short of the
  // required text, while a fifth element at the top level counts as trailing characters.
  const Case cases[] = {
      {R"({"sources":{"1":{"id":1,"title":"T"}}})", "missing field `category`"},
      {R"({"sources":{"1":{"title":"T"}}})", "missing field `id`"},
      {R"({"highlights":{"1":{"id":1,"source":1,"text":"x","location":12.5}}})",
       "invalid type: floating point `12.5`, expected i64"},
      {R"({"highlights":{"1":{"id":1,"source":1,"text":"x","favorite":null}}})",
       "invalid type: null, expected a boolean"},
      {R"({"highlights":{"1":{"id":1,"source":1,"text":"x","tags":null}}})",
       "invalid type: null, expected a sequence"},
      {R"({"sources":{"abc":{"id":1,"title":"T","category":"c"}}})",
       "invalid value: expected key to be a number in quotes"},
      {R"({"sources":{"99999999999999999999":{}}})", "invalid value: expected key to be a number in quotes"},
      {R"({"sources":null})", "invalid type: null, expected a map"},
      {R"({"sources":[]})", "invalid type: sequence, expected a map"},
      {R"({"deleted":null})", "invalid type: null, expected a sequence"},
      {R"({"deleted":[1.0]})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"deleted":[],"deleted":[]})", "duplicate field `deleted`"},
      {R"({"sources":{"1":{"id":1,"id":1}}})", "duplicate field `id`"},
      {R"("copy")", "invalid type: string \"copy\", expected struct Library"},
      {R"({"sources":{"1":7}})", "invalid type: integer `7`, expected struct Source"},
      {R"({"highlights":{"1":[1,2]}})", "invalid length 2, expected struct Highlight with 11 elements"},
      {R"([null,{},{},[],5])", "trailing characters"},
      {R"({"sources":{})", "EOF while parsing an object"},
  };
  for (const Case& c : cases) {
    auto got = Library::from_json(c.text);
    ASSERT_FALSE(got) << c.text;
    // Only the start of the message is compared, so whatever follows it, such as a position, is
    // not pinned down.
    EXPECT_TRUE(got.error().message.starts_with(c.message)) << c.text << ": " << got.error().text();
  }
}

}  // namespace readwise_library_test
}  // namespace core::readwise
