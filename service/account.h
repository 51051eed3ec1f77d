// The interface's account functions that need no answer to read: the check every request
// performer calls before it adds the session's bearer header.
#pragma once

#include <string_view>

namespace service {

// Whether the session token may be sent to `address` (the request's whole address): https and
// wss to any host, http and ws only to this machine; anything else is refused.
bool may_send_token(std::string_view address);

}  // namespace service
