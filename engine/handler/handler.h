// Handlers: the objects through which callers read and change one container. A handler is either
// detached, owning content of its kind that belongs to no document, or attached, naming a
// container of a YerlDoc: reads go to the document state and every change is recorded as an op
// of the document's open transaction.
//
// Handler is the kind-independent handle. Each container kind adds its own handler class over the
// same two parts: a BasicHandler when attached, and when detached a record derived from
// DetachedContent, which knows its kind's value and how to attach its content to a new container.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/doc/yerl_doc.h"
#include "engine/ds/span_tree.h"

namespace yerl {

class Handler;

// Where containers a replayed diff names live now: old id to new id; entries chain.
using ContainerRemap = std::unordered_map<ContainerID, ContainerID>;

// An attached handler's core: the container, its document and its handle in the shared arena.
struct BasicHandler {
  ContainerID id;
  YerlDoc doc;
  ContainerIdx idx;

  // Registers `id` in the document's arena.
  static BasicHandler new_attached(ContainerID id, YerlDoc doc);
  // The container's current value; the kind's default when it has no content.
  vova::Result<YerlValue, YerlError> get_value() const;
};

// The content of a detached handler, shared by its copies. Derived kinds keep their content
// behind `mu`, which attaching holds for the whole copy.
class DetachedContent {
 public:
  virtual ~DetachedContent() = default;
  virtual ContainerType kind() const = 0;
  // The whole content as a value; child handlers give their whole values.
  virtual YerlValue get_value() const = 0;
  // Makes the new container `id` (of this kind, just placed under `parent` in `txn`) hold this
  // content, recorded in `txn`, and remembers the attached handler. Ops recorded before a failure
  // stay in the transaction; the remembered handler is then unchanged.
  virtual vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                                  const ContainerID& id) = 0;
  // The handler this content was last attached as.
  std::optional<BasicHandler> attached() const;
  // The detached contents of the child handlers held directly here.
  virtual std::vector<std::shared_ptr<DetachedContent>> detached_children() const { return {}; }

 protected:
  mutable std::mutex mu_;
  std::optional<BasicHandler> attached_;  // guarded by mu_
};

class Handler {
 public:
  explicit Handler(BasicHandler basic);
  explicit Handler(std::shared_ptr<DetachedContent> detached);

  // The attached handler of the id's kind, its id registered in the document. Never fails.
  static Handler new_attached(const ContainerID& id, const YerlDoc& doc);
  // A new empty detached handler of the kind; none for a kind that cannot be made (Unknown).
  static std::optional<Handler> new_detached(ContainerType kind);

  ContainerType kind() const;
  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  const std::shared_ptr<DetachedContent>& detached() const { return detached_; }
  // An attached handler's id; for a detached one a placeholder: peer all ones, counter 0, its kind.
  ContainerID id() const;
  vova::Result<YerlValue, YerlError> get_value() const;
  // Makes the new child container `id` of `parent`'s document hold this handler's content, in
  // `txn`; an attached source is copied and stays as it is. Answers the attached handler.
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) const;

 private:
  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedContent> detached_;
};

// What a read of a map or list gives: a plain value, or a handler of a child container.
class HandlerValue {
 public:
  HandlerValue(YerlValue value) : v_(std::move(value)) {}    // NOLINT: values convert.
  HandlerValue(Handler handler) : v_(std::move(handler)) {}  // NOLINT

  const YerlValue* value() const { return std::get_if<YerlValue>(&v_); }
  const Handler* handler() const { return std::get_if<Handler>(&v_); }
  // A handler reads as the container value of its id.
  YerlValue to_value() const;

 private:
  std::variant<YerlValue, Handler> v_;
};

// Fails with ArgErr when putting `child` into the detached `parent` would make a content hold
// itself: reading or attaching it would never end (and reads would wait on their own lock).
vova::Result<void, YerlError> ensure_not_held_by_itself(const DetachedContent& parent, const Handler& child);

// Fails with ArgErr when the value is, or holds anywhere inside, a Container value.
vova::Result<void, YerlError> ensure_no_regular_container_value(const YerlValue& value);
// A Container value becomes an attached handler of that container; any other value stays a value.
HandlerValue value_to_handler_value(const YerlDoc& doc, YerlValue value);

// The code-point index at `pos` of a plain UTF-8 text; none when `pos` lies past the end (or the
// unit is Entity). A position inside a character counts only the characters before it.
std::optional<size_t> unicode_index_of_pos(std::string_view text, size_t pos, PosType unit);
// The position in `unit` where code point `index` starts; none past the end (or for Entity).
std::optional<size_t> pos_of_unicode_index(std::string_view text, size_t index, PosType unit);

}  // namespace yerl
