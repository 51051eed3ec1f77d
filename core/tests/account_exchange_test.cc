/*
 * Pins down what account answers, typed forms and publish settings turn into, including the exact
 * messages people see. The cases call the checking functions directly with literal input, so no
 * server is needed. A change of wording or of a limit in those functions shows up here.
 */
#include "core/account/exchange.h"

#include <gtest/gtest.h>

#include "core/account/checks.h"
#include "core/publish/settings.h"

namespace core::account {
namespace account_exchange_test {

TEST(AccountExchange, AnswersBecomeOutcomes) {
  const std::string account =
      R"({"id":"u1","email":"a@x","created":1.5,"devices":[{"id":"d","name":"Mac","platform":"macOS","created":1,"seen":2,"current":true}]})";
  // Compares code and message exactly, and gives false rather than throwing when the outcome is of
  // another kind.
  const auto is_problem = [](const AccountOutcome& o, const char* code, std::string_view message) {
    const auto* p = std::get_if<outcome::Problem>(&o);
    return p && p->code == code && p->message == message;
  };
  // Success by status isn't enough for a sign-in: without a token and account in the body it
  // becomes a problem, whereas signing out needs nothing from the body.
  EXPECT_TRUE(is_problem(read_answer(action::SignIn{}, 200, "{}"), "failed", kNoAnswer));
  EXPECT_TRUE(std::holds_alternative<outcome::Done>(read_answer(action::SignOut{}, 200, "{}")));
  EXPECT_TRUE(std::holds_alternative<outcome::Done>(read_answer(action::ChangePassword{}, 204, "")));
  // With no body to name an address, the typed one is used, trimmed and lower-cased. The next case
  // shows that an address in the answer wins over the typed one.
  EXPECT_EQ(
      std::get<outcome::Sent>(read_answer(action::SignUp{" \tAnn@Example.ORG \n", "", ""}, 200, "")).email,
      "ann@example.org");
  EXPECT_EQ(
      std::get<outcome::Sent>(read_answer(action::ChangeEmail{"", "x@y"}, 200, R"({"email":"z@y"})")).email,
      "z@y");
  const auto signed_in = read_answer(action::Confirm{}, 200, R"({"token":"t","account":)" + account + "}");
  // Must stop the test on failure, as `std::get` below would throw for another kind of outcome.
  ASSERT_TRUE(std::holds_alternative<outcome::SignedIn>(signed_in));
  EXPECT_EQ(std::get<outcome::SignedIn>(signed_in).token, "t");
  EXPECT_EQ(std::get<outcome::SignedIn>(signed_in).account.devices.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<outcome::Current>(read_answer(action::ReadAccount{}, 200, account)));
  // The same account without its "devices" is refused.
  EXPECT_TRUE(is_problem(read_answer(action::ReadAccount{}, 200, R"({"id":"u1","email":"a@x","created":1})"),
                         "failed", kNoAnswer));
  // The status 401 alone doesn't sign anyone out: "signedout" does, while "expired" below stays a
  // problem with its own code.
  EXPECT_EQ(std::get<outcome::SignedOut>(read_answer(action::ReadAccount{}, 401, R"({"error":"signedout"})"))
                .message,
            kNoAnswer);
  EXPECT_TRUE(
      is_problem(read_answer(action::ReadAccount{}, 401, R"({"error":"expired"})"), "expired", kNoAnswer));
  EXPECT_EQ(std::get<outcome::Unconfirmed>(
                read_answer(action::SignIn{}, 403, R"({"error":"unconfirmed","message":"Check your inbox"})"))
                .message,
            "Check your inbox");
  EXPECT_TRUE(is_problem(read_answer(action::SignIn{}, 500, "<html>"), "failed", kNoAnswer));
  // An empty message is replaced by the standard one, but the server's code is kept.
  EXPECT_TRUE(
      is_problem(read_answer(action::SignIn{}, 400, R"({"error":"bad","message":""})"), "bad", kNoAnswer));
}

TEST(AccountChecks, FormsCheckWhatWasTyped) {
  const char* kEmail = "That doesn't look like an email address.";
  // The last two rows fix the length limit: 250 + 5 = 255 characters are too many, 254 pass. Outer
  // spaces are forgiven, inner ones are not, and a double dot is accepted while one at either end
  // of the domain is refused.
  const std::pair<std::string, bool> emails[] = {
      {"a@b.c", true},
      {"a@b..c", true},
      {"  a@b.c\n", true},
      {"a b@c.d", false},
      {"@b.c", false},
      {"a@b@c.d", false},
      {"a@.bc", false},
      {"a@bc.", false},
      {"a@bc", false},
      {"a@b.c.", false},
      {"a\u00a0@b.c", false},
      {std::string(250, 'a') + "@b.cd", false},
      {std::string(249, 'a') + "@b.cd", true},
  };
  for (const auto& [email, valid] : emails) {
    EXPECT_EQ(email_problem(email), valid ? std::nullopt : std::optional<std::string>(kEmail)) << email;
  }
  EXPECT_EQ(password_problem("1234567", "a@b.c"), "A password needs at least 8 letters.");
  EXPECT_EQ(password_problem("éééééééé", "a@b.c"), std::nullopt);
  EXPECT_EQ(password_problem(std::string(201, 'x'), "a@b.c"), "That password is too long.");
  // The two differ in case and outer spaces yet count as the same.
  EXPECT_EQ(password_problem(" Ann@Example.org", "ann@example.org "), "Your password can't be your email.");
  // Spaces, a hyphen and a line break are dropped, the wide space U+2003 included. Below,
  // full-width digits don't count as digits, and five or seven digits are refused.
  for (const char* code : {"123 456", "123-456", "123456\n", "\u2003123456"})
    EXPECT_EQ(code_in(code), "123456") << code;
  for (const char* code : {"12345", "1234567", "12a456", "１２３４５６", ""})
    EXPECT_FALSE(code_in(code)) << code;
}

TEST(PublishSettingsCheck, PasswordsAndProtectedSheets) {
  using publish::PublishSettings;
  using publish::PublishVisibility;
  // `held` tells whether a password is already kept, which is why a protected sheet passes below
  // with none given.
  const auto check = [](std::optional<std::string> password, PublishVisibility v, bool held) {
    return publish::settings_problem(PublishSettings{v, std::move(password), false, false}, held);
  };
  EXPECT_EQ(check("abc", PublishVisibility::Protected, false), "A password is at least 4 letters.");
  EXPECT_EQ(check("éèêë", PublishVisibility::Protected, false), std::nullopt);
  EXPECT_EQ(check(std::nullopt, PublishVisibility::Protected, true), std::nullopt);
  // An empty password is reported as missing, not as too short.
  EXPECT_EQ(check("", PublishVisibility::Protected, false), "A protected sheet needs a password.");
  EXPECT_EQ(check(std::nullopt, PublishVisibility::Public, false), std::nullopt);
}

}  // namespace account_exchange_test
}  // namespace core::account
