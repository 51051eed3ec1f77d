/*
 * Turns core errors into CoreError: failed() carries the document error's number along, an
 * unreadable id leaves it 0.
 */
#include "service/frame.h"

namespace service {

CoreError failed(const core::DocError& error) { return CoreError{error.message(), error.code()}; }

Answer<core::Uuid> read_id(std::string_view text) {
  auto id = core::Uuid::parse(text);
  if (!id.ok()) return vova::err(CoreError{core::not_an_id(text)});
  return *id;
}

}  // namespace service
