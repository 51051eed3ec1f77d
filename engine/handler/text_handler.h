// TextHandler: the handle of a text container. Detached, it owns a rich text of its own under its
// own lock; attached, it names a text container of a document, reads the container's state and
// records every change as ops of the document's open transaction, which applies them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/handler/handler.h"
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

class DetachedText final : public DetachedContent {
 public:
  ContainerType kind() const override { return ContainerType::Text; }
  YerlValue get_value() const override;
  // Replays the runs with their styles into the new container.
  vova::Result<Handler, YerlError> attach(Transaction& txn, const BasicHandler& parent,
                                          const ContainerID& id) override;

 private:
  friend class TextHandler;
  RichtextState state_;  // guarded by mu_
};

class TextHandler {
 public:
  template <class T>
  using Result = vova::Result<T, YerlError>;

  // A detached handler holding an empty text.
  static TextHandler new_detached();
  // The root text `name` of the document.
  static TextHandler root(const YerlDoc& doc, std::string_view name);
  explicit TextHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  // The text handler inside a handler of the Text kind; none for another kind.
  static std::optional<TextHandler> from_handler(const Handler& handler);
  // The handler of the Text kind: copies of a detached text share its content.
  Handler to_handler() const;

  bool is_attached() const { return basic_.has_value(); }
  const BasicHandler* basic() const { return basic_ ? &*basic_ : nullptr; }
  // The container's id; a placeholder (peer u64::MAX, counter 0) while detached.
  ContainerID id() const { return to_handler().id(); }

  // Lengths come from the state's cached totals; a stored state that does not decode fails with
  // its decode error.
  Result<std::uint64_t> len(PosType unit) const;
  Result<std::uint64_t> len_unicode() const { return len(PosType::Unicode); }
  Result<std::uint64_t> len_utf8() const { return len(PosType::Bytes); }
  Result<std::uint64_t> len_utf16() const { return len(PosType::Utf16); }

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

  Result<void> insert_with_txn(Transaction& txn, std::uint64_t pos, std::string_view text, PosType unit);
  // Inserts text that is to carry exactly `attr` (when given); answers the marks that make it so.
  Result<StyleOverrides> insert_with_txn_and_attr(Transaction& txn, std::uint64_t pos, std::string_view text,
                                                  const std::optional<StyleAttributes>& attr, PosType unit);
  Result<void> delete_with_txn(Transaction& txn, std::uint64_t pos, std::uint64_t len, PosType unit);
  // Sets `key` to `value` over the event range [start, end); a null value removes the style.
  // Records nothing when the range already is so.
  Result<void> mark_with_txn(Transaction& txn, std::uint64_t start, std::uint64_t end, std::string_view key,
                             const YerlValue& value);
  Result<void> apply_delta(const std::vector<TextDelta>& delta);
  Result<void> apply_delta_with_txn(Transaction& txn, const std::vector<TextDelta>& delta);

  Result<std::string> to_string() const;
  // The text as runs of equal attributes.
  Result<std::vector<TextDelta>> get_delta() const;
  // A stable place at a Unicode (or, with `by_event`, event) position; none while detached.
  Result<std::optional<TextCursor>> get_cursor(std::uint64_t pos, TextCursor::Side side,
                                               bool by_event = false) const;

  // Copies this attached text, runs and styles, into the new text container `id` under `parent`.
  Result<Handler> copy_into(Transaction& txn, const BasicHandler& parent, const ContainerID& id) const;

  // "TextHandler(Unattached)", or "TextHandler(" and the container id and ")".
  std::string debug_string() const;

 private:
  explicit TextHandler(std::shared_ptr<DetachedText> detached) : detached_(std::move(detached)) {}

  // Runs f on the rich text: the detached one under its lock, or the container's under the
  // document state's lock, loading it when it is still a list of chunks.
  template <class F>
  auto read(F&& f) const -> Result<decltype(f(std::declval<RichtextState&>()))>;
  // The attached part, or MisuseDetachedContainer naming "inner_state".
  Result<const BasicHandler*> inner_state() const;
  // insert_with_txn_and_attr's work, answering the marks through `overrides`, which must be given
  // with `attr`. Plain typing returns the recording's result as it is, with no marks to carry.
  // `utf8_checked` when the caller has already found the text valid UTF-8.
  Result<void> insert_styled(Transaction& txn, std::uint64_t pos, std::string_view text,
                             const std::optional<StyleAttributes>& attr, PosType unit,
                             StyleOverrides* overrides, bool utf8_checked = false);

  std::optional<BasicHandler> basic_;
  std::shared_ptr<DetachedText> detached_;
};

// "Position: file:line", the location text of an OutOfBound error.
std::string out_of_bound_info(SourcePos where = SourcePos::current());

}  // namespace yerl
