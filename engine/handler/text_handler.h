// TextHandler: the handle of a text container. Detached, it owns a rich text of its own under its
// own lock; attached, it names a container of a document, reads the container's state and records
// every change as ops in the document's open transaction, which applies them to the state.
//
// The document object is reached through two small interfaces, TextDocLink (state access,
// transaction routing, style configuration) and TextTxn (an open transaction), so the handler
// works the same over a whole document and over a single text kept on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/op/op.h"
#include "engine/text/richtext_state.h"
#include "engine/text/style.h"

namespace yerl {

// One item of a text delta; counts are in event units (Unicode scalars).
struct TextDelta {
  enum class Kind : std::uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  std::uint64_t len = 0;                      // Retain and Delete
  std::string insert;                         // Insert
  std::optional<StyleAttributes> attributes;  // Retain and Insert

  static TextDelta retain(std::uint64_t n, std::optional<StyleAttributes> attrs = std::nullopt) {
    return TextDelta{Kind::Retain, n, {}, std::move(attrs)};
  }
  static TextDelta insert_text(std::string text, std::optional<StyleAttributes> attrs = std::nullopt) {
    return TextDelta{Kind::Insert, 0, std::move(text), std::move(attrs)};
  }
  static TextDelta remove(std::uint64_t n) { return TextDelta{Kind::Delete, n, {}, std::nullopt}; }
  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};

// Notes that a text op leaves for the commit's events.
struct InsertTextHint {
  std::uint64_t pos = 0;  // event position
  std::uint64_t event_len = 0;
  std::uint64_t unicode_len = 0;
  StyleMeta styles;  // inherited from the neighbours
  friend bool operator==(const InsertTextHint&, const InsertTextHint&) = default;
};
struct DeleteTextHint {
  DeleteSpan span;                // in event positions
  std::uint64_t unicode_len = 0;  // entities removed
  friend bool operator==(const DeleteTextHint&, const DeleteTextHint&) = default;
};
struct MarkHint {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  InternalString key;
  YerlValue value;
  friend bool operator==(const MarkHint&, const MarkHint&) = default;
};
struct MarkEndHint {
  friend bool operator==(const MarkEndHint&, const MarkEndHint&) = default;
};
using TextEventHint = std::variant<InsertTextHint, DeleteTextHint, MarkHint, MarkEndHint>;

// Text as a local insert carries it, before the transaction stores it in the document's text store.
struct LocalTextInsert {
  std::string_view text;
  std::uint32_t unicode_len = 0;
  std::uint32_t pos = 0;  // entity position
};
using RawTextOp = std::variant<LocalTextInsert, ListDelete, StyleStart, StyleEnd>;

// An open transaction as the text handler uses it.
class TextTxn {
 public:
  virtual ~TextTxn() = default;
  // Gives the op its id and lamport, applies it to the container's state and keeps the hint.
  virtual vova::Result<void, YerlError> apply_local_op(ContainerIdx container, const RawTextOp& op,
                                                       TextEventHint hint) = 0;
};

// What an attached text handler needs of its document.
class TextDocLink {
 public:
  virtual ~TextDocLink() = default;
  // Runs `f` on the container's loaded state under the document state's lock.
  virtual void with_state(ContainerIdx container, const std::function<void(RichtextState&)>& f) = 0;
  // Runs `f` in the open transaction, opening the auto-commit one when none is open.
  virtual vova::Result<void, YerlError> with_txn(
      const std::function<vova::Result<void, YerlError>(TextTxn&)>& f) = 0;
  // The flag byte of a mark of `key` under the document's style configuration.
  virtual std::optional<std::uint8_t> style_flag(std::string_view key, bool unmark) = 0;
};

// A place in a text that survives edits: the id of a character, or an edge of the text.
struct TextCursor {
  enum class Side : std::int8_t { Left = -1, Middle = 0, Right = 1 };
  std::optional<ID> id;
  ContainerID container;
  Side side = Side::Middle;
  std::uint64_t origin_pos = 0;
  friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

// Styles to mark over freshly inserted text so that it carries exactly the given attributes; a
// null value removes a style.
using StyleOverrides = std::vector<std::pair<InternalString, YerlValue>>;

class TextHandler {
 public:
  using Error = YerlError;
  template <class T>
  using Result = vova::Result<T, YerlError>;

  // A detached handler holding an empty text.
  static TextHandler new_detached();
  // A handler of the text container `idx` (`id`) in the document behind `doc`.
  static TextHandler new_attached(ContainerID id, ContainerIdx idx, std::shared_ptr<TextDocLink> doc);

  bool is_attached() const { return std::holds_alternative<Attached>(v_); }
  // The container's id; a placeholder (peer u64::MAX, counter 0) while detached.
  ContainerID id() const;

  std::uint64_t len(PosType unit) const;
  std::uint64_t len_unicode() const { return len(PosType::Unicode); }
  std::uint64_t len_utf8() const { return len(PosType::Bytes); }
  std::uint64_t len_utf16() const { return len(PosType::Utf16); }

  // The same place in another unit; none for entity units, positions past the end and positions
  // inside a character.
  std::optional<std::uint64_t> convert_pos(std::uint64_t index, PosType from, PosType to) const;
  // Fails when a byte or UTF-16 position falls inside a character.
  Result<void> check_code_point_boundary(std::uint64_t pos, PosType unit) const;

  Result<void> insert(std::uint64_t pos, std::string_view text, PosType unit);
  Result<void> insert_unicode(std::uint64_t pos, std::string_view text) {
    return insert(pos, text, PosType::Unicode);
  }
  Result<void> delete_text(std::uint64_t pos, std::uint64_t len, PosType unit);
  Result<void> delete_unicode(std::uint64_t pos, std::uint64_t len) {
    return delete_text(pos, len, PosType::Unicode);
  }

  Result<void> insert_with_txn(TextTxn& txn, std::uint64_t pos, std::string_view text, PosType unit);
  // Inserts text that is to carry exactly `attr` (when given); answers the marks that make it so.
  Result<StyleOverrides> insert_with_txn_and_attr(TextTxn& txn, std::uint64_t pos, std::string_view text,
                                                  const std::optional<StyleAttributes>& attr, PosType unit);
  Result<void> delete_with_txn(TextTxn& txn, std::uint64_t pos, std::uint64_t len, PosType unit);
  // Sets `key` to `value` over the event range [start, end); a null value removes the style.
  // Records nothing when the range already is so.
  Result<void> mark_with_txn(TextTxn& txn, std::uint64_t start, std::uint64_t end, std::string_view key,
                             const YerlValue& value);
  Result<void> apply_delta(const std::vector<TextDelta>& delta);
  Result<void> apply_delta_with_txn(TextTxn& txn, const std::vector<TextDelta>& delta);

  std::string to_string() const;
  // The text as runs of equal attributes.
  std::vector<TextDelta> get_delta() const;
  // A stable place at a Unicode (or, with `by_event`, event) position; none while detached.
  std::optional<TextCursor> get_cursor(std::uint64_t pos, TextCursor::Side side, bool by_event = false) const;

 private:
  struct Detached {
    std::mutex mu;
    RichtextState state;
  };
  struct Attached {
    ContainerID id;
    ContainerIdx idx;
    std::shared_ptr<TextDocLink> doc;
  };
  explicit TextHandler(std::shared_ptr<Detached> d) : v_(std::move(d)) {}
  explicit TextHandler(Attached a) : v_(std::move(a)) {}

  // Runs f on the state: the detached one under its lock, or the document's.
  template <class F>
  auto read(F&& f) const;
  const Attached* attached() const { return std::get_if<Attached>(&v_); }
  Result<const Attached*> inner_state() const;

  std::variant<std::shared_ptr<Detached>, Attached> v_;
};

// "Position: file:line", the location text of an OutOfBound error.
std::string out_of_bound_info(std::source_location where = std::source_location::current());

}  // namespace yerl
