#include "core/doc/sheet_json_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/records/json_forms.h"
#include "core/tests/sheet_doc_support.h"

namespace core::doc {
namespace sheet_json_cache_test {

using namespace testing;

vova::Result<CoreSheet, DocError> read_whole(std::string_view json) {
  VOVA_TRY(file, SheetV1::from_json(json));
  return convert::sheet_from_file(file);
}

// Reads `json` with the cache and checks it against reading the whole text; where the cache says
// it replaced nodes in place, checks that nothing else of the nodes changed.
void expect_as_whole(SheetJsonCache& cache, std::string_view json) {
  const CoreSheet before = cache.sheet();
  auto got = cache.read(json);
  auto want = read_whole(json);
  ASSERT_EQ(got.ok(), want.ok()) << (want.ok() ? got.error().detail() : want.error().detail());
  if (!want.ok()) {
    EXPECT_EQ(got.error(), want.error());
    EXPECT_EQ(cache.sheet(), before);
    return;
  }
  const CoreSheet& now = cache.sheet();
  EXPECT_EQ(now, *want);
  if (!cache.replaced_nodes()) return;
  ASSERT_EQ(now.nodes.size(), before.nodes.size());
  std::vector<bool> replaced(now.nodes.size());
  for (size_t i : *cache.replaced_nodes()) replaced.at(i) = true;
  for (size_t i = 0; i < now.nodes.size(); ++i) {
    EXPECT_EQ(now.nodes[i].id, before.nodes[i].id) << i;
    if (!replaced[i]) {
      EXPECT_EQ(now.nodes[i], before.nodes[i]) << i;
    }
  }
}

// The sample with a few more strokes, one of them without a key (its id comes from its place and
// the sheet's id).
SheetV1 base_file() {
  CoreSheet sheet = sample_sheet(true);
  sheet.created = 1741939500;
  sheet.modified = 1741943000;
  for (int i = 0; i < 4; ++i) {
    sheet.nodes.push_back(
        {Uuid::from_name(kSheet, "extra " + std::to_string(i)), 10.0 * i, 5, std::nullopt, stroke(Ink{})});
  }
  SheetV1 file = convert::sheet_for_file(sheet);
  file.strokes.back().key.reset();
  return file;
}

void shift(StrokeV1& s, double dx) {
  for (Spot& p : s.points) p.x += dx;
}

// A copy of the sheet's second stroke added at depth `z`, under `key` (none keeps the copied key).
void addCopy(SheetV1& f, std::optional<std::optional<Uuid>> key, double z) {
  f.strokes.push_back(f.strokes[1]);
  if (key) f.strokes.back().key = *key;
  f.strokes.back().z = z;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The field `extra` nested `levels` arrays deep inside the first thing with a colour.
std::string nested_in_first_thing(const SheetV1& file, int levels) {
  return replaced(
      file.to_json(), R"("color")",
      "\"extra\": " + std::string(size_t(levels), '[') + std::string(size_t(levels), ']') + ", \"color\"");
}

struct Change {
  std::string name;
  std::function<std::string(SheetV1&)> text;  // may change the file it is given, for later steps
};

// Texts as the application hands them over one after another: each differs a little from the one
// before, in the ways that must come out exactly as reading the whole text does.
std::vector<Change> changes() {
  auto pretty = [](auto change) {
    return [change](SheetV1& f) {
      change(f);
      return f.to_json();
    };
  };
  return {
      {"unchanged", pretty([](SheetV1&) {})},
      {"one stroke moved", pretty([](SheetV1& f) { shift(f.strokes[1], 1); })},
      {"two strokes moved", pretty([](SheetV1& f) {
         shift(f.strokes[2], 1);
         shift(f.strokes[3], -2);
       })},
      {"the keyless stroke moved", pretty([](SheetV1& f) { shift(f.strokes.back(), 3); })},
      {"a stroke raised to the top", pretty([](SheetV1& f) { f.strokes[0].z = 100; })},
      {"a stroke added on top", pretty([](SheetV1& f) { addCopy(f, kGroup2, 200); })},
      {"strokes added on top", pretty([](SheetV1& f) {
         for (double z : {300.0, 301.0}) {
           addCopy(f, Uuid::from_name(kSheet, "on top " + std::to_string(z)), z);
         }
       })},
      {"a stroke moved and a picture and a stroke added on top", pretty([](SheetV1& f) {
         shift(f.strokes[0], 2);
         f.images.push_back(f.images[0]);
         f.images.back().id = Uuid::from_name(kSheet, "picture on top");
         f.images.back().z = 400;
         addCopy(f, Uuid::from_name(kSheet, "stroke on top"), 401);
       })},
      {"strokes added on top in the other order", pretty([](SheetV1& f) {
         for (double z : {501.0, 500.0}) {
           addCopy(f, Uuid::from_name(kSheet, "turned " + std::to_string(z)), z);
         }
       })},
      {"a stroke added below everything",
       pretty([](SheetV1& f) { addCopy(f, Uuid::from_name(kSheet, "underneath"), -10); })},
      {"a stroke added on top under a key the sheet has",
       pretty([](SheetV1& f) { addCopy(f, std::nullopt, 600); })},
      {"a picture added on top under a stroke's key", pretty([](SheetV1& f) {
         f.images.push_back(f.images[0]);
         f.images.back().id = *f.strokes[0].key;
         f.images.back().z = 700;
       })},
      {"a stroke without a key added on top",
       pretty([](SheetV1& f) { addCopy(f, std::optional<Uuid>(), 800); })},
      {"a stroke added in the middle", pretty([](SheetV1& f) {
         StrokeV1 s = f.strokes[1];
         s.key = kGroup1;
         f.strokes.insert(f.strokes.begin() + 2, s);
       })},
      {"a stroke removed", pretty([](SheetV1& f) { f.strokes.erase(f.strokes.begin() + 1); })},
      {"two strokes removed",
       pretty([](SheetV1& f) { f.strokes.erase(f.strokes.begin(), f.strokes.begin() + 2); })},
      {"two strokes swapped", pretty([](SheetV1& f) { std::swap(f.strokes[0], f.strokes[1]); })},
      {"a stroke's key changed", pretty([](SheetV1& f) { f.strokes[0].key = kThread; })},
      {"the date and a stroke changed", pretty([](SheetV1& f) {
         f.modified = "2025-03-14T10:00:00Z";
         shift(f.strokes[0], 4);
       })},
      {"the sheet's id changed", pretty([](SheetV1& f) { f.id = kGroup1; })},
      {"a picture moved", pretty([](SheetV1& f) { f.images[0].frame.x += 1; })},
      {"a picture's id changed", pretty([](SheetV1& f) { f.images[0].id = kPin2; })},
      {"a pin moved and a thread relabelled", pretty([](SheetV1& f) {
         f.pins[0].at.x += 1;
         f.threads[0].label = "why";
       })},
      {"a pin removed and a thread added", pretty([](SheetV1& f) {
         f.pins.erase(f.pins.begin());
         f.threads.push_back(f.threads[0]);
         f.threads.back().id = kInk;
       })},
      {"a stroke sharing another's key moved", pretty([](SheetV1& f) {
         f.strokes[1].key = f.strokes[0].key;
         f.strokes[1].z = f.strokes[0].z;
       })},
      {"the other stroke of that key moved", pretty([](SheetV1& f) { shift(f.strokes[1], 1); })},
      {"written compactly in declared order",
       [](SheetV1& f) { return json::write_text(f, json::Layout::Compact, json::KeyOrder::Declared); }},
      {"a text holding quotes and brackets",
       pretty([](SheetV1& f) { f.strokes[0].text = R"(a "]}[{ \ b)"; })},
      {"unknown keys",
       [](SheetV1& f) {
         return replaced(replaced(f.to_json(), "{", R"({"extra": [1, {"a": "]"}], )"), R"("tool")",
                         R"("zzz": {"}": []}, "tool")");
       }},
      {"a list under a key spelt with an escape",
       [](SheetV1& f) { return replaced(f.to_json(), R"("pins")", R"("p\u0069ns")"); }},
      {"a thing that does not read", [](SheetV1& f) { return replaced(f.to_json(), R"("pencil")", "5"); }},
      {"a date that does not read", [](SheetV1& f) { return replaced(f.to_json(), f.created, "yesterday"); }},
      {"a list given twice",
       [](SheetV1& f) { return replaced(f.to_json(), R"("pins")", R"("threads": [], "pins")"); }},
      {"a thing as deep as a text may nest", [](SheetV1& f) { return nested_in_first_thing(f, 124); }},
      {"a thing nested too deep", [](SheetV1& f) { return nested_in_first_thing(f, 125); }},
      {"trailing text", [](SheetV1& f) { return f.to_json() + " x"; }},
      {"cut short", [](SheetV1& f) { return f.to_json().substr(0, 200); }},
      {"a stroke moved after the failures", pretty([](SheetV1& f) { shift(f.strokes[0], 1); })},
      {"another sheet", pretty([](SheetV1& f) { f = convert::sheet_for_file(sample_sheet(false)); })},
  };
}

TEST(SheetJsonCacheTest, EachTextReadsAsTheWholeTextDoes) {
  SheetJsonCache cache;
  SheetV1 file = base_file();
  expect_as_whole(cache, file.to_json());
  for (const Change& step : changes()) {
    SCOPED_TRACE(step.name);
    const std::string text = step.text(file);
    expect_as_whole(cache, text);
    // Read again, every thing is taken over from the cache.
    expect_as_whole(cache, text);
  }
}

TEST(SheetJsonCacheTest, EachChangeReadsAsTheWholeTextDoesFromTheBase) {
  for (const Change& step : changes()) {
    SCOPED_TRACE(step.name);
    SheetJsonCache cache;
    SheetV1 file = base_file();
    const std::string base = file.to_json();
    expect_as_whole(cache, base);
    const std::string text = step.text(file);
    expect_as_whole(cache, text);
    expect_as_whole(cache, base);
  }
}

// Many small changes leave the replaced texts behind until they are gathered up again.
TEST(SheetJsonCacheTest, LongRunsOfMovesStayRight) {
  SheetJsonCache cache;
  SheetV1 file = base_file();
  for (int i = 0; i < 40; ++i) {
    file.strokes.push_back(file.strokes[1]);
    file.strokes.back().key = Uuid::random();
  }
  for (int round = 0; round < 300; ++round) {
    shift(file.strokes[size_t(round) % file.strokes.size()], 1);
    file.strokes[0].text = std::string(size_t(round) * 50, 'w');
    const std::string text = file.to_json();
    ASSERT_TRUE(cache.read(text).ok());
    ASSERT_EQ(cache.sheet(), *read_whole(text)) << round;
  }
}

std::string compact(const SheetV1& f) {
  return json::write_text(f, json::Layout::Compact, json::KeyOrder::Sorted);
}

// The compact text of `f` with its stroke `i`'s text, which ends in its depth, changed by `edit`.
std::string with_stroke_text(const SheetV1& f, size_t i,
                             const std::function<std::string(std::string)>& edit) {
  const std::string stroke = json::write_text(f.strokes.at(i), json::Layout::Compact, json::KeyOrder::Sorted);
  return replaced(compact(f), stroke, edit(stroke));
}

// The text with its last `,"z":<number>` member, before the closing brace, taken out and
// `members` put there instead.
std::string ending(const std::string& stroke, std::string_view members = "") {
  const size_t at = stroke.rfind(R"(,"z":)");
  EXPECT_NE(at, std::string::npos);
  return stroke.substr(0, at) + std::string(members) + "}";
}

// Compact texts as the application writes them, where a thing's depth is its last member: things
// that only take another depth are read from what is kept, and stay in place while the order holds.
TEST(SheetJsonCacheTest, NewDepthsReadAsTheWholeTextDoes) {
  struct Step {
    std::string name;
    std::function<std::string(SheetV1&)> text;
    bool untouched = false;  // the nodes stay where they stood, none of them replaced
  };
  auto depths = [](auto change) {
    return [change](SheetV1& f) {
      change(f);
      return compact(f);
    };
  };
  const std::vector<Step> steps = {
      {"depths given in drawing order", depths([](SheetV1& f) {
         for (size_t i = 0; i < f.images.size(); ++i) f.images[i].z = double(i);
         for (size_t i = 0; i < f.strokes.size(); ++i) f.strokes[i].z = double(f.images.size() + i);
       }),
       true},
      {"depths shifted alike", depths([](SheetV1& f) {
         for (auto& s : f.strokes) *s.z += 0.5;
       }),
       true},
      {"a depth taken away from the top stroke", depths([](SheetV1& f) { f.strokes.back().z.reset(); }),
       true},
      {"two depths swapped", depths([](SheetV1& f) { std::swap(f.strokes[0].z, f.strokes[1].z); })},
      {"a picture's depth lowered below all", depths([](SheetV1& f) { f.images[0].z = -5; })},
      {"a depth with an exponent", depths([](SheetV1& f) { f.strokes[1].z = 1e20; })},
      {"a depth that does not read",
       [](SheetV1& f) {
         return with_stroke_text(f, 1, [](const std::string& s) { return ending(s, R"(,"z":1.)"); });
       }},
      {"a depth given first",
       [](SheetV1& f) {
         return with_stroke_text(f, 2,
                                 [](const std::string& s) { return R"({"z":3,)" + ending(s).substr(1); });
       }},
      {"then another given last",
       [](SheetV1& f) {
         return with_stroke_text(f, 2, [](const std::string& s) { return R"({"z":3,)" + s.substr(1); });
       }},
      {"a depth under an escaped key",
       [](SheetV1& f) {
         return with_stroke_text(f, 3, [](const std::string& s) { return ending(s, R"(,"\u007a":4)"); });
       }},
      {"then another under its plain key",
       [](SheetV1& f) {
         return with_stroke_text(f, 3,
                                 [](const std::string& s) { return ending(s, R"(,"\u007a":4,"z":5)"); });
       }},
      {"every depth taken away", depths([](SheetV1& f) {
         for (auto& s : f.strokes) s.z.reset();
         for (auto& i : f.images) i.z.reset();
       })},
  };
  SheetJsonCache cache;
  SheetV1 file = base_file();
  file.strokes.back().key = Uuid::random();  // only things with keys stay in place
  for (auto& s : file.strokes) s.z.reset();
  for (auto& i : file.images) i.z.reset();
  expect_as_whole(cache, compact(file));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    expect_as_whole(cache, step.text(file));
    if (step.untouched) {
      ASSERT_TRUE(cache.replaced_nodes());
      EXPECT_TRUE(cache.replaced_nodes()->empty());
    }
  }
}

// Depths given again and again while one thing grows: kept bodies with new tails, and the texts
// gathered up again, still read as the whole text does.
TEST(SheetJsonCacheTest, LongRunsOfNewDepthsStayRight) {
  SheetJsonCache cache;
  SheetV1 file = base_file();
  file.strokes.back().key = Uuid::random();
  for (int i = 0; i < 40; ++i) {
    file.strokes.push_back(file.strokes[1]);
    file.strokes.back().key = Uuid::random();
  }
  for (int round = 0; round < 300; ++round) {
    for (size_t i = 0; i < file.strokes.size(); ++i)
      file.strokes[i].z = round % 3 == 2 ? std::optional<double>() : double(round + int(i));
    if (round % 5 == 0) shift(file.strokes[size_t(round) % file.strokes.size()], 1);
    file.strokes[0].text = std::string(size_t(round) * 50, 'w');
    const std::string text = compact(file);
    ASSERT_TRUE(cache.read(text).ok());
    ASSERT_EQ(cache.sheet(), *read_whole(text)) << round;
  }
}

}  // namespace sheet_json_cache_test
}  // namespace core::doc
