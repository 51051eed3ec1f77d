/*
 * Lets a detached TextHandler serve as DetachedContent: the value is read through the handler, and
 * attaching an empty text registers the new container and remembers it without recording ops.
 */
#include "engine/handler/detached_text.h"

#include "engine/state/container_state.h"

namespace yerl {

DetachedText::DetachedText(TextHandler text) : text_(std::move(text)) {
  if (text_.is_attached()) internal_error("assertion failed: a detached text holds a detached handler");
}

YerlValue DetachedText::get_value() const { return YerlValue::string(text_.to_string()); }

vova::Result<Handler, YerlError> DetachedText::attach(Transaction&, const BasicHandler& parent,
                                                      const ContainerID& id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (text_.len_unicode() != 0) return vova::err(pending_kind_error(ContainerType::Text));
  BasicHandler target = BasicHandler::new_attached(id, parent.doc);
  // Written under mu_, which attached() also takes to read it.
  attached_ = target;
  return Handler(std::move(target));
}

}  // namespace yerl
