// DetachedText: a detached text as the handler frame holds it, so that a text built on its own can
// be placed under a key or at a position and attached with its parent.
#pragma once

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/handler/handler.h"
#include "engine/handler/text_handler.h"

namespace yerl {

class DetachedText final : public DetachedContent {
 public:
  // A new empty text.
  DetachedText() : text_(TextHandler::new_detached()) {}
  // Requires a detached handler; its copies and this content share the text.
  explicit DetachedText(TextHandler text);

  const TextHandler& text() const { return text_; }
  ContainerType kind() const override { return ContainerType::Text; }
  YerlValue get_value() const override;
  // An empty text needs no ops. Copying characters needs the document's text state.
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;

 private:
  TextHandler text_;
};

}  // namespace yerl
