#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/sheet_files.h"
#include "service/vault.h"

namespace service {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSheet = "0A1B2C3D-0000-4000-8000-00000000000B";

class Host : public VaultHost {
 public:
  std::optional<VaultSheet> sheet(const std::string& id) override {
    asked.push_back(id);
    if (broken) return VaultSheet{"{not json", {}, std::nullopt, std::nullopt};
    return VaultSheet{sheet_to_json(core::doc::CoreSheet{}), {}, std::string("png"), std::nullopt};
  }
  std::vector<std::string> asked;
  bool broken = false;
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(VaultWritingService, WritesIntoTheFolderAndAnswersLinks) {
  EXPECT_EQ(VaultWriting::make("/tmp/x", "V", "", "nope", "Work", 0).error().message, "nope isn't an id");
  fs::path root = fs::temp_directory_path() / ("vault-writing-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "outside");
  { std::ofstream(root / "outside" / "sentinel") << "keep"; }
  auto writer = VaultWriting::make((root / "vault" / "Work").string(), "V", "Work",
                                   "aaaaaaaa-0000-4000-8000-000000000001", "Work", 0);
  ASSERT_TRUE(writer);
  Host host;
  host.broken = true;
  EXPECT_EQ(
      writer->write({{kSheet, std::string("Plan"), 1, 2}, {"no id", std::nullopt, 1, 2}}, "today", host, 3)
          .written,
      0u);
  EXPECT_EQ(host.asked, std::vector<std::string>{kSheet});
  host.broken = false;
  EXPECT_EQ(writer->write({{kSheet, std::string("Plan"), 1, 2}}, "today", host, 3).written, 1u);
  EXPECT_EQ(read(root / "vault" / "Work" / "attachments" / "Plan" / "Plan.png"), "png");
  EXPECT_EQ(writer->link(kSheet), "[[Work/Plan|Plan]]");
  EXPECT_EQ(writer->link("nope"), std::nullopt);
  EXPECT_EQ(writer->managed_files().notes, std::vector<std::string>{"Work/Plan"});
  EXPECT_TRUE(writer->moved_notes().empty());

  // A hostile manifest naming paths outside the folder touches nothing there.
  fs::path manifest = root / "vault" / "Work" / ".vovadavare.json";
  std::string text = read(manifest);
  std::string hostile =
      text.substr(0, text.find("\"files\": {") + 10) +
      "\n    \"../../outside/sentinel.md\": \"x\",\n    \"attachments/../../../outside/sentinel\": \"x\"," +
      text.substr(text.find("\"files\": {") + 10);
  std::ofstream(manifest, std::ios::trunc) << hostile;
  fs::create_directory_symlink(root / "outside", root / "vault" / "Work" / "attachments" / "Link");
  host.asked.clear();
  writer->write({}, "today", host, 4);
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(read(root / "outside" / "sentinel"), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
  EXPECT_NE(read(root / "vault" / "Work" / "Plan.md").find(kSheet), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
}  // namespace service
