/*
 * Passes the bearer token's address check straight to the core.
 */
#include "service/account.h"

#include "core/account/transport.h"

namespace service {

bool may_send_token(std::string_view address) { return core::account::may_send_token(address); }

}  // namespace service
