/*
 * Runs gather_files on real temporary folders and judges it by what lies on disk afterwards: files
 * the sheet uses must have arrived from sibling sheets or the sticker library, and unused ones
 * must be gone. Workspace lays out the folders, and the node helpers build sheets that name
 * pictures, stickers and attached files. Two tests set the shared hooks look_step and fail_step to
 * count folder looks and disk flushes, and clear them again before checking. The last test covers
 * the search order of Sources::find by itself.
 */
#include "core/store/gather.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/things.h"
#include "core/tests/store_support.h"

namespace core::store {
namespace gather_test {

namespace fs = std::filesystem;

// Fixed ids make the file names predictable. In the first test the sheet uses kPhoto and kIcon,
// nothing refers to kGone, and kKept is spared only because it is passed in the list of ids to
// keep.
const Uuid kPhoto = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kIcon = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002");
const Uuid kGone = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000003");
const Uuid kKept = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000004");

// The picture's file is not named in the node: it is found as pictures/ plus the id, ending in
// .jpg or .png.
doc::CoreNode picture_node(const Uuid& id, doc::Picture body = {}) {
  return doc::CoreNode{id, 0, 0, std::nullopt, std::move(body)};
}

// A sticker is a stroke whose kind holds the sticker's name. Its file goes by that name, so a
// random id will do.
doc::CoreNode sticker_node(std::string name) {
  doc::Stroke body;
  body.tool = "sticker";
  body.kind = doc::Sticker{std::move(name)};
  return doc::CoreNode{Uuid::random(), 0, 0, std::nullopt, std::move(body)};
}

// The name is relative to the files folder, as in F1/report.pdf.
doc::CoreNode file_node(std::string file) {
  doc::Picture body;
  body.file = std::move(file);
  return picture_node(Uuid::random(), std::move(body));
}

// A sheets folder with this sheet's folder and a sibling sheet's folder.
struct Workspace {
  // Must stay the first member: here, sibling and sources are initialised from its path, and
  // members are initialised in the order they are declared.
  TempFolder sheets;
  std::string here = sheets.path() + "/2025-03-04 09.07";
  std::string sibling = sheets.path() + "/2025-03-01 12.00";
  Sources sources{sheets.path(), {}};
  DiskPlatform platform;

  Workspace() {
    fs::create_directories(here);
    fs::create_directories(sibling);
  }
};

TEST(GatherTest, BringsInWhatTheSheetUsesAndPrunesTheRest) {
  Workspace ws;
  ws.sheets.make_file("2025-03-01 12.00/pictures/" + kPhoto.to_string() + ".jpg", "photo");
  ws.sheets.make_file("2025-03-01 12.00/pictures/" + kIcon.to_string() + ".png", "icon");
  ws.sheets.make_file("2025-03-01 12.00/files/F1/report.pdf", "pdf");
  ws.sheets.make_file("2025-03-04 09.07/pictures/" + kGone.to_string() + ".png", "old");
  ws.sheets.make_file("2025-03-04 09.07/pictures/" + kKept.to_string() + ".jpg", "kept");
  ws.sheets.make_file("2025-03-04 09.07/stickers/stray.png", "stray");
  ws.sheets.make_file("2025-03-04 09.07/stickers/.DS_Store", "view");
  ws.sheets.make_file("2025-03-04 09.07/files/F2/draft.txt", "draft");
  TempFolder library;
  library.make_file("heart.png", "heart");
  // The sticker's source lies outside the sheets folder, so it can be found only through the
  // platform.
  ws.platform.stickers["heart"] = library.path() + "/heart.png";

  doc::CoreSheet saved;
  doc::Picture with_card;
  with_card.card = Card{};
  // A card's icon is a second picture behind the same node and has to be brought in along with the
  // node's own.
  with_card.card->icon = kIcon;
  saved.nodes.push_back(picture_node(kPhoto, with_card));
  saved.nodes.push_back(file_node("F1/report.pdf"));
  saved.nodes.push_back(sticker_node("heart"));
  // The copy is taken before the draft is attached, so only handed names F2/draft.txt. The file
  // must survive pruning even though the saved sheet does not know it.
  doc::CoreSheet handed = saved;
  handed.nodes.push_back(file_node("F2/draft.txt"));  // attached, not yet in the saved sheet

  gather_files(ws.sources, ws.platform, saved, ws.here, {kKept}, handed);

  const std::string here = "2025-03-04 09.07/";
  EXPECT_EQ(ws.sheets.read(here + "pictures/" + kPhoto.to_string() + ".jpg"), "photo");
  EXPECT_EQ(ws.sheets.read(here + "pictures/" + kIcon.to_string() + ".png"), "icon");
  EXPECT_EQ(ws.sheets.read(here + "files/F1/report.pdf"), "pdf");
  EXPECT_EQ(ws.sheets.read(here + "stickers/heart.png"), "heart");
  EXPECT_TRUE(ws.sheets.has(here + "pictures/" + kKept.to_string() + ".jpg"));
  EXPECT_TRUE(ws.sheets.has(here + "files/F2/draft.txt"));
  EXPECT_FALSE(ws.sheets.has(here + "pictures/" + kGone.to_string() + ".png"));
  EXPECT_FALSE(ws.sheets.has(here + "stickers/stray.png"));
  EXPECT_FALSE(ws.sheets.has(here + "stickers/.DS_Store"));
}

TEST(GatherTest, APictureAlreadyHereAsPngIsNotCopiedAgain) {
  Workspace ws;
  ws.sheets.make_file("2025-03-04 09.07/pictures/" + kPhoto.to_string() + ".png", "here");
  ws.sheets.make_file("2025-03-01 12.00/pictures/" + kPhoto.to_string() + ".jpg", "there");
  doc::CoreSheet saved;
  saved.nodes.push_back(picture_node(kPhoto));
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);
  EXPECT_EQ(ws.sheets.read("2025-03-04 09.07/pictures/" + kPhoto.to_string() + ".png"), "here");
  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/pictures/" + kPhoto.to_string() + ".jpg"));
}

TEST(GatherTest, FileNamesThatLeaveTheFolderAreRefused) {
  Workspace ws;
  // What a hostile sheet.json could point at, beside and above the sheets folder.
  TempFolder outside;
  outside.make_file("x", "secret");
  outside.make_file("passwd", "root");
  // A chain of parent steps from this sheet's folder to a folder that really exists, so the
  // refusal is not just a matter of a missing target.
  std::string up = fs::relative(outside.path(), ws.here).string();
  ws.sheets.make_file("2025-03-04 09.07/files/keep.txt", "mine");

  doc::CoreSheet saved;
  saved.nodes.push_back(file_node("../x"));
  saved.nodes.push_back(file_node("/etc/passwd"));
  saved.nodes.push_back(file_node(up + "/passwd"));
  saved.nodes.push_back(file_node(outside.path() + "/x"));
  // Sticker names become file names too, so a slash in one is refused in the same way.
  saved.nodes.push_back(sticker_node("../../x"));
  saved.nodes.push_back(sticker_node("a/b"));
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);

  // Unchanged contents show that nothing was written over or pruned outside the sheets folder.
  EXPECT_EQ(outside.read("x"), "secret");
  EXPECT_EQ(outside.read("passwd"), "root");
  EXPECT_FALSE(ws.sheets.has("x"));
  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/files/etc"));
  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/files/passwd"));
  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/files/keep.txt"));  // unused, pruned as ever
}

TEST(GatherTest, LinksAreNeitherFollowedNorPrunedThrough) {
  Workspace ws;
  TempFolder outside;
  outside.make_file("keep.txt", "keep");
  outside.make_file("pictures/" + kPhoto.to_string() + ".png", "outside");
  // A sibling's picture that is a link to a file elsewhere is not a source.
  fs::create_directories(ws.sibling + "/pictures");
  fs::create_symlink(outside.path() + "/keep.txt", ws.sibling + "/pictures/" + kPhoto.to_string() + ".jpg");
  // This sheet's files/ is a link out of the folder: nothing is written into or pruned from it.
  fs::create_symlink(outside.path(), ws.here + "/files");

  doc::CoreSheet saved;
  saved.nodes.push_back(picture_node(kPhoto));
  saved.nodes.push_back(file_node("new.txt"));
  // A real file that could be copied, so the link at files/ is all that keeps it from arriving.
  ws.sheets.make_file("2025-03-01 12.00/files/new.txt", "new");
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);

  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/pictures/" + kPhoto.to_string() + ".jpg"));
  EXPECT_FALSE(outside.has("new.txt"));
  // The sheet does not use keep.txt, so pruning through the link would have deleted it.
  EXPECT_EQ(outside.read("keep.txt"), "keep");
  EXPECT_TRUE(outside.has("pictures/" + kPhoto.to_string() + ".png"));
}

// Every save gathers the files of the whole sheet and writes its sheet.md: a sheet of thousands of
// pictures must not be looked for name by name each time, yet find each as a look would.
TEST(GatherTest, ManyPicturesAreFoundInOneReadingOfTheirFolder) {
  Workspace ws;
  doc::CoreSheet saved;
  std::vector<std::string> kept;  // each picture's file as it must stay
  for (int i = 0; i < 300; ++i) {
    const Uuid id = Uuid::random();
    // Every third picture is a .jpg and the others .png, so the right extension cannot be assumed.
    std::string name = "pictures/" + id.to_string() + (i % 3 ? ".png" : ".jpg");
    // Of the 300 pictures, 6 (i = 7, 57, up to 257) lie only in the sibling, 6 are broken links
    // and the other 288 are already in place.
    if (i % 50 == 7) {
      ws.sheets.make_file("2025-03-01 12.00/" + name, "there");  // only in the sibling: brought in
    } else if (i % 50 == 9) {
      fs::create_directories(ws.here + "/pictures");
      fs::create_symlink(ws.here + "/nowhere", ws.here + "/" + name);  // a broken link counts as there
    } else {
      ws.sheets.make_file("2025-03-04 09.07/" + name, "here");
    }
    saved.nodes.push_back(picture_node(id));
    kept.push_back(name);
  }
  ws.sheets.make_file("2025-03-04 09.07/pictures/" + kGone.to_string() + ".png", "old");
  // The hook's lambda captures nothing, so it counts in a static. That outlives the test body and
  // is set back to zero for a repeated run.
  static size_t looks = 0;
  looks = 0;
  look_step = [](const std::string&) { ++looks; };
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);
  // Runs while the hook is still set, so the bound of 20 looks covers the gathering and the
  // listing together.
  const std::vector<text::Item> things = text::items(saved, {}, ws.here);
  look_step = nullptr;

  EXPECT_LE(looks, 20u) << "not one look or more for each of 300 pictures";
  // symlink_status looks at the link itself, so a broken link counts as present where following it
  // would report nothing.
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::symlink_status(ws.here + "/" + name).type() != fs::file_type::not_found) << name;
  EXPECT_EQ(ws.sheets.read("2025-03-04 09.07/" + kept[7]), "there");
  EXPECT_FALSE(ws.sheets.has("2025-03-04 09.07/pictures/" + kGone.to_string() + ".png"));
  std::set<std::string> paths;
  // An item without a path enters the set as an empty string, which matches no picture and fails
  // the comparison.
  for (const text::Item& thing : things) paths.insert(thing.path.value_or(""));
  EXPECT_EQ(paths, std::set<std::string>(kept.begin(), kept.end())) << "each with its own extension";
}

// A sheet whose files lie in another sheet's folder (a new sheet whose first save went to a second
// folder) has thousands brought in at once: they are flushed to disk together, not two flushes each.
TEST(GatherTest, WhatIsBroughtInIsFlushedToDiskOnce) {
  Workspace ws;
  doc::CoreSheet saved;
  std::vector<std::string> brought;
  for (int i = 0; i < 40; ++i) {
    const Uuid card = Uuid::random();
    const std::string file = card.to_string() + "/f" + std::to_string(i) + ".txt";
    ws.sheets.make_file("2025-03-01 12.00/files/" + file, "file " + std::to_string(i));
    ws.sheets.make_file("2025-03-01 12.00/pictures/" + card.to_string() + ".png",
                        "card " + std::to_string(i));
    doc::Picture body;
    body.file = file;
    // The node has both an attached file and a picture under its own id, so 40 nodes bring in 80
    // files.
    saved.nodes.push_back(picture_node(card, body));
    brought.push_back("files/" + file);
    brought.push_back("pictures/" + card.to_string() + ".png");
  }
  static std::vector<std::string> flushed;
  flushed.clear();
  // Notes the path of each flush and answers false to every step, with the gathering expected to
  // finish normally.
  fail_step = [](std::string_view step, const std::string& path) {
    if (step == "flush") flushed.push_back(path);
    return false;
  };
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);
  fail_step = nullptr;

  // The single flush names the sheet's folder, not any of the files copied into it.
  EXPECT_EQ(flushed, std::vector<std::string>{ws.here});
  // Files and pictures alternate in brought, so an odd k is a picture and k / 2 is the node's
  // number: k = 5 must read "card 2".
  for (size_t k = 0; k < brought.size(); ++k)
    EXPECT_EQ(ws.sheets.read("2025-03-04 09.07/" + brought[k]),
              (k % 2 ? "card " : "file ") + std::to_string(k / 2));

  // Nothing to bring in: nothing flushed.
  flushed.clear();
  fail_step = [](std::string_view step, const std::string& path) {
    if (step == "flush") flushed.push_back(path);
    return false;
  };
  gather_files(ws.sources, ws.platform, saved, ws.here, {}, saved);
  fail_step = nullptr;
  EXPECT_TRUE(flushed.empty());
}

TEST(GatherTest, FindLooksInSheetFoldersThenFurtherFolders) {
  Workspace ws;
  TempFolder copied;
  copied.make_file("pictures/p.png", "copied");
  // With no sheet folder holding the file yet, the extra folder answers. Once the sibling has it
  // too, the sibling wins.
  ws.sources.extra = {copied.path()};
  EXPECT_EQ(ws.sources.find("pictures/p.png"), copied.path() + "/pictures/p.png");
  ws.sheets.make_file("2025-03-01 12.00/pictures/p.png", "sheet");
  EXPECT_EQ(ws.sources.find("pictures/p.png"), ws.sibling + "/pictures/p.png");
  EXPECT_EQ(ws.sources.find("../pictures/p.png"), std::nullopt);
  EXPECT_EQ(ws.sources.find("pictures/none.png"), std::nullopt);
}

}  // namespace gather_test
}  // namespace core::store
