#include "core/account/account.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace core::account {
namespace account_test {

json::Value parsed(std::string_view text) { return *json::parse(text); }

constexpr std::string_view kDevice =
    R"({"id":"d1","name":"Desk","platform":"linux","created":1,"seen":1700000000000,"current":true,"extra":{}})";

TEST(AccountRecords, ReadFromObjectsAndArrays) {
  const auto account = Account::from_value(
      parsed(std::string(R"({"email":"a@b.c","id":"u1","created":2.5,"other":[1],"devices":[)") +
             std::string(kDevice) + R"(,["d2","Laptop","mac",3,4.5,false]]})"));
  ASSERT_TRUE(account.ok()) << account.error().message;
  EXPECT_EQ(*account,
            (Account{"u1",
                     "a@b.c",
                     2.5,
                     {{"d1", "Desk", "linux", 1, 1.7e12, true}, {"d2", "Laptop", "mac", 3, 4.5, false}}}));
  const auto bare = Account::from_value(parsed(R"(["u1","a@b.c",7,[]])"));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, (Account{"u1", "a@b.c", 7, {}}));
}

TEST(AccountRecords, FaultsNameTheFirstProblem) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {R"({"id":"u","email":"e","created":1})", "missing field `devices`"},
      {R"({"devices":[]})", "missing field `id`"},
      {R"({"id":"u","email":"e","created":"1","devices":[]})", "invalid type: string \"1\", expected f64"},
      {R"({"id":"u","email":"e","created":1,"devices":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":1,"email":"e","created":1,"devices":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"u","email":"e","created":1,"devices":[{"id":"d","name":"n","platform":"p","created":1,"seen":2,"current":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"u","email":"e","created":1,"devices":[["d","n","p",1,2]]})",
       "invalid length 5, expected struct SignedInDevice with 6 elements"},
      {R"({"id":"u","email":"e","created":1,"devices":[["d","n","p",1,2,true,9]]})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"id":"u","email":"e","created":1,"devices":[5]})",
       "invalid type: integer `5`, expected struct SignedInDevice"},
      {"null", "invalid type: null, expected struct Account"},
  };
  for (const auto& c : cases) {
    const auto got = Account::from_value(parsed(c.text));
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message, c.message) << c.text;
    EXPECT_EQ(got.error().line, 0u);
  }
  EXPECT_FALSE(SignedInDevice::read_list(parsed(R"([{"id":"d"}])")).ok());
  EXPECT_TRUE(SignedInDevice::read_list(parsed("[]"))->empty());
}

TEST(AccountRecords, RepeatedKeyKeepsTheLastValue) {
  const auto account =
      Account::from_value(parsed(R"({"id":"u","id":"v","email":"e","created":1,"devices":[]})"));
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(account->id, "v");
}

TEST(AccountBodies, DeviceFieldsMergeIntoTheBody) {
  const json::Value fields = device_fields("Ann's \"desk\"", "linux");
  EXPECT_EQ(json::to_text(fields, json::Layout::Compact),
            R"({"device":"Ann's \"desk\"","platform":"linux"})");
  const json::Value body = json::Object{{"password", "pw"}, {"platform", "old"}, {"email", "a@b"}};
  EXPECT_EQ(json::to_text(merge_objects(body, fields), json::Layout::Compact),
            R"({"device":"Ann's \"desk\"","email":"a@b","password":"pw","platform":"linux"})");
  EXPECT_EQ(merge_objects(json::Value("text"), fields), json::Value("text"));
  EXPECT_EQ(merge_objects(body, json::Value(json::Array{1})), body);
}

}  // namespace account_test
}  // namespace core::account
