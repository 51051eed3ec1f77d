#include "service/vault.h"

#include <gtest/gtest.h>

namespace service {
namespace {

constexpr const char* kWorkspace = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kSheet = "{0A1B2C3D-0000-4000-8000-00000000000B}";

TEST(Vault, OpenLinksCrossAsText) {
  auto link = open_link(kWorkspace, kSheet);
  ASSERT_TRUE(link.ok());
  std::string expected(core::notes::web_open_address());
  expected += "?workspace=0A1B2C3D-0000-4000-8000-00000000000A&sheet=0A1B2C3D-0000-4000-8000-00000000000B";
  EXPECT_EQ(*link, expected);
  EXPECT_EQ(open_link_parts(*link),
            (ZazezLinkParts{"0A1B2C3D-0000-4000-8000-00000000000A", "0A1B2C3D-0000-4000-8000-00000000000B"}));
  EXPECT_EQ(open_link_parts("vovadavare://open"), std::nullopt);
  EXPECT_EQ(link_card_id(std::string("vovadavare://open?card=") + kWorkspace),
            "0A1B2C3D-0000-4000-8000-00000000000A");
  EXPECT_EQ(link_card_id("vovadavare://open?card=no"), std::nullopt);

  // The sheet text is read first, so it names the failure when both are wrong.
  EXPECT_EQ(open_link("bad", "abc").error().message, "abc isn't an id");
  EXPECT_EQ(open_link("bad", std::nullopt).error().message, "bad isn't an id");
  EXPECT_TRUE(open_link(kWorkspace, std::nullopt).ok());
}

TEST(Vault, ObsidianLinks) {
  EXPECT_EQ(obsidian_open_url("My Vault", "Plan.md"), "obsidian://open?vault=My%20Vault&file=Plan");
  EXPECT_EQ(parse_open_url("obsidian://open?vault=My%20Vault&file=Plan"), (ObsidianNote{"My Vault", "Plan"}));
}

}  // namespace
}  // namespace service
