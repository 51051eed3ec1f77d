#include "core/account/transport.h"

#include <gtest/gtest.h>

namespace core::account {
namespace account_transport_test {

TEST(AccountTransport, TokenGoesOnlyOverSecureSchemesOrToThisMachine) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://vovadavare.app/api/sheets", true},
      {"HTTPS://Vovadavare.APP", true},
      {"wss://vovadavare.app/api/sync/workspaces/x/socket", true},
      {"https://user:secret@vovadavare.app/", true},
      {"https://[2001:db8::1]:8443/api", true},
      {"http://vovadavare.app/api", false},
      {"ws://vovadavare.app/socket", false},
      {"http://localhost:8787/api", true},
      {"http://LOCALHOST/api", true},
      {"ws://localhost/socket", true},
      {"http://127.0.0.1/", true},
      {"http://127.255.3.4:9000/", true},
      {"http://127.1/", true},       // read as 127.0.0.1
      {"http://0x7f000001/", true},  // likewise
      {"http://[::1]:8787/api", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::2]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://0.0.0.0/", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost@evil.example/", false},
      {"http://evil.example@localhost/", true},
      {"http://localhost:80@evil.example/", false},
      {"ftp://localhost/", false},
      {"file:///tmp/x", false},
      {"vovadavare://open", false},
      {"localhost:8787", false},
      {"//localhost/api", false},
      {"https://", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_send_token(c.address), c.allowed) << c.address;
}

}  // namespace account_transport_test
}  // namespace core::account
