/*
 * Builds pages from strokes, pictures, documents and a preview, finishes them, and checks the JSON
 * text and the files that come out. Items are written relative to the page area with y turned to
 * run downward, and picture bytes are stored once under a name derived from their content. A board
 * is filled first and then consumed by finishing it. The last test compares a full page with a
 * stored golden file and has outside tools confirm the JSON form and the file names.
 */
#include "core/publish/board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/tests/store_support.h"

namespace core::publish {
namespace publish_board_test {

const PublishRect kArea{100, 200, 400, 300};  // top edge at y 500
const PublishColor kInk{0.1, 0.2, 0.3, 1};

// The board of a page holding only what `add` puts on it.
template <class F>
json::Value board_of(F&& add) {
  Board board(kArea);
  add(board);
  // Finishing takes the board as an rvalue, so nothing may be added to it afterwards.
  PublishMade made = std::move(board).finish("T", {1, 1, 1, 1}, false, {0, 0, 0, 0.32});
  auto value = json::parse(made.board);
  EXPECT_TRUE(value.ok()) << made.board;
  // A text that does not parse has already failed the check above; the null value lets the caller
  // go on without dereferencing an error.
  return value ? *value : json::Value();
}

std::string compact(const json::Value& v) { return json::to_text(v, json::Layout::Compact); }

TEST(PublishBoard, NumbersAndColoursTakeTheirForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const json::Value board = board_of([&](Board& b) {
    // Colour channels are clamped and scaled to 255, so 1.2 gives 255 and 0.5 gives 128, while
    // alpha is just rounded to two places and may stay outside 0 to 1. Points round to one place
    // after the flip: y 499.95 is 0.05 below the top edge at 500 and becomes 0.1. A NaN channel
    // becomes 0.
    b.add_stroke("pencil", {1.2, -0.1, 0.5, 1.234}, std::vector<PublishPoint>{{100, 200}, {100.25, 499.95}},
                 std::vector<double>{0.125, -0.125}, std::nullopt, PublishColor{nan, 2, 0.002, -0.005}, 2.25);
    // Halves round away from zero, so -2.25 becomes -2.3. A stroke without points still writes an
    // empty "p", whereas absent pressures, fill and wash leave no key.
    b.add_stroke("pen", kInk, {}, std::nullopt, std::nullopt, std::nullopt, -2.25);
    // JSON has no NaN or infinity, so a coordinate or width like that is written as null.
    b.add_stroke("pen", kInk, std::vector<PublishPoint>{{nan, 1e300}}, std::nullopt, "hatch", std::nullopt,
                 std::numeric_limits<double>::infinity());
  });
  const json::Array& items = board["items"].items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(compact(items[0]),
            R"({"c":[255,0,128,1.23],"k":"ink","p":[0.0,300.0,0.3,0.1],"pr":[0.13,-0.13],"tool":"pencil",)"
            R"("w":2.3,"wash":[0,255,1,-0.01]})");
  EXPECT_EQ(compact(items[1]), R"({"c":[26,51,77,1.0],"k":"ink","p":[],"tool":"pen","w":-2.3})");
  EXPECT_EQ(compact(items[2]),
            R"({"c":[26,51,77,1.0],"fill":"hatch","k":"ink","p":[null,-1e+300],"tool":"pen","w":null})");
}

// The board writes its rounded numbers without the writer's general search; the text must still be
// the writer's own for every magnitude, sign and half.
TEST(PublishBoard, RoundedNumbersAreWrittenAsTheWriterWritesThem) {
  // The fixed seed makes a failure repeat with the same numbers.
  std::mt19937_64 random(11);
  std::vector<PublishPoint> points;
  std::vector<double> pressures;
  for (int i = 0; i < 3000; ++i) {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-4, 18)(random));
    const double v = (i % 2 ? -1 : 1) * magnitude;
    const double half = (i % 7 == 0) ? std::floor(v) + 0.05 : v;  // near halves of both places
    points.push_back({half + kArea.x, kArea.y + kArea.h - v});
    // Rounding to three places can leave a 5 in the third, which is a half for the two places that
    // pressures keep.
    pressures.push_back(i % 5 == 0 ? std::round(v * 1000) / 1000 : half);
  }
  points.push_back({kArea.x - 0.04, kArea.y + kArea.h + 0.04});  // -0.0 and 0.0 both ways
  pressures.push_back(-0.004);
  pressures.push_back(-0.0);
  Board board(kArea);
  board.add_stroke("pen", kInk, points, pressures, std::nullopt, std::nullopt, 1);
  const std::string text = std::move(board).finish("T", {}, false, {}).board;
  // Values from 2^52 on are whole already; scaling them first would move them.
  const auto rounded = [](double v, double scale) {
    return std::fabs(v) >= 4503599627370496.0 ? v : std::round(v * scale) / scale;
  };
  json::Writer expected(json::Layout::Compact);
  expected.begin_array();
  for (const PublishPoint& p : points) {
    // The expected value repeats the subtraction on the stored point instead of using the number
    // it was made from. Adding the area's offset has already lost low bits for some magnitudes,
    // and the texts must agree to the last digit.
    expected.f64(rounded(p.x - kArea.x, 10));
    expected.f64(rounded(kArea.y + kArea.h - p.y, 10));
  }
  expected.end_array();
  json::Writer expected_pressures(json::Layout::Compact);
  expected_pressures.begin_array();
  for (const double p : pressures) expected_pressures.f64(rounded(p, 100));
  expected_pressures.end_array();
  // The closing comma ties the match to the end of the array and the start of the next key.
  EXPECT_NE(text.find(R"("p":)" + expected.text() + ","), std::string::npos);
  EXPECT_NE(text.find(R"("pr":)" + expected_pressures.text() + ","), std::string::npos);
}

TEST(PublishBoard, PicturesKeepWhatIsUsable) {
  std::vector<std::string> names;
  // After trimming, this is 299 letters, one two-byte letter and then the b's. The limit of 300
  // counts characters, so the accented letter survives whole; a limit in bytes would cut it in
  // half.
  const std::string long_alt = "  " + std::string(299, 'a') + "\xC3\xA9" + std::string(100, 'b') + " ";
  const json::Value board = board_of([&](Board& b) {
    names.push_back(b.add_picture({150, 250, 40, 30}, "same", "mailto:a@b.c", "   \n"));
    names.push_back(b.add_picture({100, 470, 10, 30}, "same", "https://x.example/p?q=1", long_alt));
    names.push_back(b.add_picture({0, 0, 1, 1}, "other", "vovadavare://open?sheet=1", std::nullopt));
  });
  EXPECT_EQ(names[0], names[1]);
  EXPECT_EQ(names[0], file_name("same"));
  EXPECT_EQ(names[0].size(), 64u);
  const json::Array& items = board["items"].items();
  ASSERT_EQ(items.size(), 3u);
  // The box is given by its lower edge and written by its upper one: 500 - (250 + 30) = 220. The
  // mailto link and the blank alt text leave no keys.
  EXPECT_EQ(compact(items[0]), R"({"b":[50.0,220.0,40.0,30.0],"f":")" + names[0] + R"(","k":"pic"})");
  EXPECT_EQ(items[1]["b"], json::parse("[0.0,0.0,10.0,30.0]").value());
  EXPECT_EQ(items[1]["link"], json::Value("https://x.example/p?q=1"));
  EXPECT_EQ(items[1]["alt"], json::Value(std::string(299, 'a') + "\xC3\xA9"));
  EXPECT_FALSE(items[2].if_object()->contains("link"));
}

// A document needs the exact, case-sensitive start "%PDF" and the name of a picture already on the
// board. A preview is stored as a file but is no item, so the board still counts as empty with it.
TEST(PublishBoard, DocumentsAttachOnlyAsPdfsToKnownPictures) {
  Board board(kArea);
  EXPECT_FALSE(board.add_file("x", "%PDF-1.7", "a.pdf"));  // no items yet
  board.add_preview("preview");
  EXPECT_TRUE(board.empty());
  const std::string first = board.add_picture({100, 200, 1, 1}, "pic", std::nullopt, std::nullopt);
  board.add_picture({100, 200, 2, 2}, "pic", std::nullopt, std::nullopt);
  board.add_picture({100, 200, 3, 3}, "other", std::nullopt, std::nullopt);
  EXPECT_FALSE(board.empty());
  for (const char* bytes : {"%PD", "\x89PNG\r\n\x1a\n", "", "%pdf-1.7"}) {
    EXPECT_FALSE(board.add_file(first, bytes, "a.pdf")) << bytes;
  }
  EXPECT_FALSE(board.add_file("0000", "%PDF-1.7", "a.pdf"));
  EXPECT_TRUE(board.add_file(first, "%PDF", std::string(350, 'n')));
  PublishMade made = std::move(board).finish("T", {}, true, {});
  EXPECT_EQ(made.files.size(), 4u);  // preview, two pictures, one document
  const json::Value value = *json::parse(made.board);
  const json::Array& items = value["items"].items();
  // Both pictures share one name because their bytes are the same; the document goes to the later
  // of the two.
  EXPECT_FALSE(items[0].if_object()->contains("doc"));
  EXPECT_EQ(items[1]["doc"], json::Value(file_name("%PDF")));
  EXPECT_EQ(items[1]["docName"], json::Value(std::string(300, 'n')));
  EXPECT_EQ(value["preview"], json::Value(file_name("preview")));
  EXPECT_EQ(made.files.at(file_name("%PDF")), "%PDF");
}

// A file that cannot be opened reads as an empty string, which then fails the comparison with the
// board.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns what the command wrote to standard output and checks that it exited with 0. If the pipe
// cannot be opened the result is empty, so the caller's comparison fails.
std::string run(const std::string& line) {
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << line;
  return out;
}

// A page with every kind of item finishes to the golden board; the board is the compact,
// key-sorted JSON that Python writes back unchanged, and every file is named by its digest.
TEST(PublishBoard, FixturePageFinishesToTheGoldenBoard) {
  Board board(kArea);
  board.add_stroke("pencil", kInk, std::vector<PublishPoint>{{100, 500}, {150.25, 450.04}, {120, 300}},
                   std::vector<double>{0.125, 0.5, 1}, std::nullopt, std::nullopt, 2.25);
  board.add_stroke("highlighter", {0.95, 0.8, 0.2, 0.5}, std::vector<PublishPoint>{{200, 400}, {210.55, 410}},
                   std::nullopt, "wash", PublishColor{0.98, 0.93, 0.7, 0.35}, 12);
  board.add_stroke("gelPen", {0, 0, 0, 1}, std::vector<PublishPoint>{{300, 250}, {340, 260}, {380, 255}},
                   std::nullopt, "hatch", std::nullopt, 1.5);
  const std::string photo =
      board.add_picture({120, 250, 100, 80}, "\x89PNG\r\n\x1a\nphoto", "https://example.com/a?b=1&c=%20",
                        "  A sunny caf\xC3\xA9 \"by the sea\"\n");
  EXPECT_TRUE(board.add_file(photo, "%PDF-1.4\n1 0 obj\n", "Menu \xE2\x80\x94 2024.pdf"));
  board.add_picture({300, 300, 50.04, 49.95}, "\x89PNG\r\n\x1a\nphoto", "mailto:cafe@example.com", "   ");
  board.add_picture({-20.5, 480, 64, 64}, "\x89PNG\r\n\x1a\nsticker", std::nullopt, "Sticker\tof a cat");
  board.add_stroke("pencil", kInk, std::vector<PublishPoint>{{110, 210}}, std::vector<double>{0.333},
                   std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN());
  board.add_preview("\x89PNG\r\n\x1a\npreview");
  // The letter d is written as \x64 because a plain d is a hex digit and would be taken as part of
  // the escape before it.
  PublishMade made = std::move(board).finish("Trip \xE2\x80\x94 \xC3\x96\x64\xC3\xB6n's \"board\"\n",
                                             {0.96, 0.93, 0.85, 1}, true, {0.2, 0.2, 0.2, 0.32});
  const std::string golden = read_file(VOVA_SOURCE_DIR "/core/tests/publish_board_golden.json");
  EXPECT_EQ(made.board + "\n", golden);
  // Four files for five pictures, documents and previews: the photo is placed twice but stored
  // once.
  EXPECT_EQ(made.files.size(), 4u);

  store::TempFolder folder;
  folder.make_file("board.json", made.board);
  EXPECT_EQ(
      run("python3 -m json.tool --compact --sort-keys --no-ensure-ascii " + folder.path() + "/board.json"),
      made.board + "\n");
  // sha256sum prints the digest, two spaces and the file name for each argument in turn. As each
  // file is named by its digest, a correct line holds the name twice, and building both strings in
  // one loop keeps their order equal.
  std::string names, sums;
  for (const auto& [name, bytes] : made.files) {
    folder.make_file(name, bytes);
    names += " " + name;
    sums += name + "  " + name + "\n";
  }
  EXPECT_EQ(run("cd " + folder.path() + " && sha256sum" + names), sums);
}

}  // namespace publish_board_test
}  // namespace core::publish
