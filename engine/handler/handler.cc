/*
 * Carries calls on a kind-independent handle to one of its two parts: an attached handle reads
 * document state through its BasicHandler, a detached one asks its shared DetachedContent.
 * Attaching detached content is left to that content, while copying an attached container switches
 * on its kind and calls that kind's copy_into, from which lists come back to Handler::attach for
 * their children. The remaining functions check values and children before they are stored, and
 * convert text positions between code points and other units.
 */
#include "engine/handler/handler.h"

#include <unordered_set>
#include <vector>

#include "engine/codec/value_codec.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"
#include "engine/state/container_state.h"

namespace yerl {

BasicHandler BasicHandler::new_attached(ContainerID id, YerlDoc doc) {
  // The index comes first because the return below moves both `doc` and `id` away.
  const ContainerIdx idx = doc.arena().register_container(id);
  return BasicHandler{std::move(id), std::move(doc), idx};
}

vova::Result<YerlValue, YerlError> BasicHandler::get_value() const {
  return doc.with_state([&](DocState& state) { return state.get_value(idx); });
}

vova::Result<void, YerlError> ensure_not_held_by_itself(const DetachedContent& parent, const Handler& child) {
  // Walks the detached contents below `child` with an explicit stack, looking for `parent` by
  // address. With A holding B, putting A into B starts at A, reaches B and fails. An attached
  // child has no detached content, so the loop does not run.
  std::vector<std::shared_ptr<DetachedContent>> todo;
  if (child.detached()) todo.push_back(child.detached());
  std::unordered_set<const DetachedContent*> seen;
  while (!todo.empty()) {
    // Taking ownership keeps the content alive while its children are listed.
    std::shared_ptr<DetachedContent> next = std::move(todo.back());
    todo.pop_back();
    if (next.get() == &parent) {
      return vova::err(YerlError(YerlError::ArgErr{"a detached container cannot be put inside itself"}));
    }
    // One content can be held in several places; visiting it once keeps shared children from being
    // walked again.
    if (!seen.insert(next.get()).second) continue;
    for (auto& c : next->detached_children()) todo.push_back(std::move(c));
  }
  return {};
}

std::optional<BasicHandler> DetachedContent::attached() const {
  std::lock_guard<std::mutex> lock(mu_);
  return attached_;
}

Handler::Handler(BasicHandler basic) : basic_(std::move(basic)) {}
Handler::Handler(std::shared_ptr<DetachedContent> detached) : detached_(std::move(detached)) {}

Handler Handler::new_attached(const ContainerID& id, const YerlDoc& doc) {
  return Handler(BasicHandler::new_attached(id, doc));
}

ContainerType Handler::kind() const { return basic_ ? basic_->id.container_type() : detached_->kind(); }

ContainerID Handler::id() const {
  if (basic_) return basic_->id;
  // Detached handles of one kind all get this same id, so it cannot tell two of them apart.
  return ContainerID::new_normal(ID(kPeerIdMax, 0), detached_->kind());
}

vova::Result<YerlValue, YerlError> Handler::get_value() const {
  if (basic_) return basic_->get_value();
  return detached_->get_value();
}

vova::Result<Handler, YerlError> Handler::attach(Transaction& txn, const BasicHandler& parent,
                                                 const ContainerID& id) const {
  if (!(id.container_type() == kind()))
    YERL_INTERNAL_ERROR("assertion failed: the new container has the handler's kind");
  if (detached_) return detached_->attach(txn, parent, id);
  // A copy takes a few call frames per level of the source's nesting, which a peer chooses: a
  // source nested deeper than any value a decoder reads is refused before the stack runs out.
  thread_local size_t copy_depth = 0;
  // The check comes before `level` exists, so a refused call leaves the count as it was; the
  // destructor lowers it on each return, errors included. Copying a list that holds a list counts
  // 1 for the outer and 2 during the inner.
  if (copy_depth >= kMaxValueDepth)
    return vova::err(YerlError::ArgErr{"The container is nested too deeply to copy"});
  struct Level {
    Level() { ++copy_depth; }
    ~Level() { --copy_depth; }
  } level;
  switch (kind().kind()) {
    case ContainerType::Kind::Map:
      return MapHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::List:
      return ListHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::MovableList:
      return MovableListHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::Tree:
      return TreeHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::Counter:
      return CounterHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::Text:
      return TextHandler(*basic_).copy_into(txn, parent, id);
    case ContainerType::Kind::Unknown:
      return Handler(BasicHandler::new_attached(id, parent.doc));
  }
  internal_error("internal error: entered unreachable code");
}

std::optional<Handler> Handler::new_detached(ContainerType kind) {
  switch (kind.kind()) {
    case ContainerType::Kind::Text:
      return Handler(std::make_shared<DetachedText>());
    case ContainerType::Kind::Map:
      return MapHandler::new_detached().to_handler();
    case ContainerType::Kind::List:
    case ContainerType::Kind::MovableList:
      // Both list kinds share one content class, which keeps `kind` to tell them apart.
      return Handler(std::make_shared<DetachedList>(kind));
    case ContainerType::Kind::Tree:
      return TreeHandler::new_detached().to_handler();
    case ContainerType::Kind::Counter:
      return CounterHandler::new_detached().to_handler();
    case ContainerType::Kind::Unknown:
      break;
  }
  return std::nullopt;
}

YerlValue HandlerValue::to_value() const {
  if (const Handler* h = handler()) return YerlValue::container(h->id());
  return *value();
}

vova::Result<void, YerlError> ensure_no_regular_container_value(const YerlValue& value) {
  static constexpr const char* kText =
      "Cannot use a YerlValue::Container as a regular value. To create a child container, use "
      "insert_container/set_container, or ensure_mergeable_* on maps for mergeable children";
  // A value nested deeper than any decoder reads would make a change no peer can import.
  static constexpr const char* kTooDeep = "The value is nested too deeply";
  // An explicit stack: deeply nested values cannot exhaust the call stack.
  std::vector<std::pair<const YerlValue*, size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied, not referenced, because pop_back destroys the element.
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (v->as_container()) return vova::err(YerlError::ArgErr{kText});
    const YerlListValue* list = v->as_list();
    const YerlMapValue* map = v->as_map();
    // Depth counts the lists and maps around a value: in [[1]] the outer list has 0, the inner 1
    // and the number 2. Lists and maps are refused at the limit, while a plain value at that depth
    // passes.
    if ((list || map) && depth >= kMaxValueDepth) return vova::err(YerlError::ArgErr{kTooDeep});
    if (list) {
      for (const YerlValue& item : list->items()) pending.emplace_back(&item, depth + 1);
    } else if (map) {
      for (const auto& [key, item] : map->entries()) pending.emplace_back(&item, depth + 1);
    }
  }
  return {};
}

HandlerValue value_to_handler_value(const YerlDoc& doc, YerlValue value) {
  if (const ContainerID* id = value.as_container()) return Handler::new_attached(*id, doc);
  return value;
}

namespace {

// Length of the UTF-8 sequence that starts with `lead`.
size_t utf8_len(unsigned char lead) {
  // Expects a lead byte: a continuation byte (0x80 to 0xBF) would be taken for the start of a
  // two-byte sequence.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Steps from lead byte to lead byte, so the text must be valid UTF-8.
size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += utf8_len(static_cast<unsigned char>(text[i]))) ++n;
  return n;
}

}  // namespace

std::optional<size_t> unicode_index_of_pos(std::string_view text, size_t pos, PosType unit) {
  switch (unit) {
    case PosType::Bytes: {
      if (pos > text.size()) return std::nullopt;
      size_t index = 0;
      for (size_t i = 0; i < text.size();) {
        const size_t next = i + utf8_len(static_cast<unsigned char>(text[i]));
        // Stops at the character that would end past `pos`. In "aé", where é takes bytes 1 and 2,
        // pos 2 lies inside é and gives index 1, as pos 1 does; pos 3 gives 2.
        if (next > pos) break;
        ++index;
        i = next;
      }
      return index;
    }
    case PosType::Utf16: {
      // The loop compares after adding a character, so 0 needs its own answer, also for an empty
      // text.
      if (pos == 0) return 0;
      size_t total = 0;
      size_t index = 0;
      for (size_t i = 0; i < text.size();) {
        const size_t n = utf8_len(static_cast<unsigned char>(text[i]));
        total += n == 4 ? 2 : 1;
        // For an a, a four-byte character and a b, the running totals are 1, 3 and 4: pos 3
        // matches and gives index 2, pos 2 falls inside the surrogate pair and gives 1, and pos 5
        // runs off the end and gives none.
        if (total == pos) return index + 1;
        if (total > pos) return index;
        ++index;
        i += n;
      }
      return std::nullopt;
    }
    case PosType::Unicode:
    case PosType::Event:
      if (pos > count_chars(text)) return std::nullopt;
      return pos;
    case PosType::Entity:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<size_t> pos_of_unicode_index(std::string_view text, size_t index, PosType unit) {
  switch (unit) {
    case PosType::Bytes:
    case PosType::Utf16: {
      if (index == 0) return 0;
      size_t chars = 0;
      size_t out = 0;
      for (size_t i = 0; i < text.size() && chars < index; ++chars) {
        const size_t n = utf8_len(static_cast<unsigned char>(text[i]));
        // For index 2 in an a, a four-byte character and a b, this adds 1 and 4 in Bytes, giving
        // 5, or 1 and 2 in Utf16, giving 3.
        out += unit == PosType::Bytes ? n : (n == 4 ? 2 : 1);
        i += n;
      }
      // The text ended before `index` characters were counted; an index equal to the length passes
      // and gives the end position.
      if (chars < index) return std::nullopt;
      return out;
    }
    case PosType::Unicode:
    case PosType::Event:
      if (index > count_chars(text)) return std::nullopt;
      return index;
    case PosType::Entity:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace yerl
