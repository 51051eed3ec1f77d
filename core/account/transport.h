// Where the session token may go. The application adds "Authorization: Bearer …" to every account,
// sync and publishing request; over plain http or ws anyone on the way could read it, so those
// schemes are allowed only to this machine.
#pragma once

#include <string_view>

namespace core::account {

// True for an https or wss address with any host, and for an http or ws address whose host is
// loopback ("localhost", 127.0.0.0/8, ::1); false for anything else, unreadable addresses included.
bool may_send_token(std::string_view address);

}  // namespace core::account
