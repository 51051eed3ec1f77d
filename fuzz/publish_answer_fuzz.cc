// The publishing answer reader over any body: the first byte picks the call, the second the
// status, the rest is the body. The reader never fails; a success is a problem only where a
// published sheet must be read, and an upload fed the same answers stops at its first failure.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/publish/api.h"
#include "core/publish/plan.h"

namespace {

namespace call = core::publish::call;
using core::publish::PublishCall;

PublishCall pick(uint8_t byte) {
  switch (byte % 14) {
    case 0:
      return call::List{};
    case 1:
      return call::Share{"S", "T", {}};
    case 2:
      return call::Unpublish{"s"};
    case 3:
      return call::Notes{"s"};
    case 4:
      return call::RemoveNotes{"s", "n"};
    case 5:
      return call::Site{};
    case 6:
      return call::SaveSite{};
    case 7:
      return call::RemoveSite{};
    case 8:
      return call::SetDomain{"d"};
    case 9:
      return call::CheckDomain{};
    case 10:
      return call::RemoveDomain{};
    case 11:
      return call::MissingFiles{"s", {"a"}};
    case 12:
      return call::File{"s", "a"};
    default:
      return call::Board{"s"};
  }
}

constexpr uint16_t kStatuses[] = {0, 200, 201, 204, 299, 300, 401, 403, 404, 429, 500, 503, 65535};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t status = kStatuses[data[1] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const PublishCall call = pick(data[0]);
  const auto got = core::publish::read_answer(call, status, body);
  const auto* problem = std::get_if<core::publish::outcome::Problem>(&got);
  if (status == 401 && (!problem || problem->code != "signedout")) std::abort();
  if (status == 0 && (!problem || problem->code != "offline")) std::abort();
  const bool needs_sheet =
      std::holds_alternative<call::Share>(call) || std::holds_alternative<call::Board>(call);
  if (status >= 200 && status <= 299 && problem &&
      !(needs_sheet && *problem == core::publish::unreadable_answer())) {
    std::abort();
  }

  // The same answer at every step of an upload that has got that far: a failure ends it.
  core::publish::Plan plan("S", "T", {}, core::publish::PublishMade{"{}", {{"a", "x"}, {"b", "y"}}});
  for (int step = 0; step < 6 && plan.next(); ++step) plan.answer(status, body);
  if (plan.failure() && (plan.next() || plan.done())) std::abort();
  return 0;
}
