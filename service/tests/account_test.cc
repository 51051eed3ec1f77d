/*
 * Checks that the bearer token may travel over https or to localhost over plain http, but not over
 * http elsewhere.
 */
#include "service/account.h"

#include <gtest/gtest.h>

namespace service {
namespace account_test {

TEST(AccountFunctions, TokenCheckGuardsTheBearerHeader) {
  EXPECT_TRUE(may_send_token("https://vovadavare.app/api/account"));
  EXPECT_TRUE(may_send_token("http://localhost:8787/api/account"));
  EXPECT_FALSE(may_send_token("http://vovadavare.app/api/account"));
}

}  // namespace account_test
}  // namespace service
