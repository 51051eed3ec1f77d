/*
 * Runs local text edits against a single container without a surrounding document. The handler
 * calls back through with_txn, which passes this object as the transaction; apply_local_op then
 * turns the raw edit into an op, applies it to the state and records it. The next counter and
 * lamport are shared by successive ops and move on together.
 */
#include "engine/text/local_ops.h"

namespace yerl {

std::shared_ptr<LocalTextDoc> LocalTextDoc::make(PeerID peer, StyleConfigMap config) {
  return std::make_shared<LocalTextDoc>(peer, std::move(config));
}

// The initialisers depend on one another: the arena must exist before it registers the id, and the
// state needs the resulting index, so the member order in the class matters.
LocalTextDoc::LocalTextDoc(PeerID peer, StyleConfigMap config)
    : peer_(peer),
      config_(std::move(config)),
      id_(ContainerID::new_root("text", ContainerType::Text)),
      idx_(arena_.register_container(id_)),
      state_(idx_) {}

// shared_from_this needs an object owned by a shared_ptr, which make() provides.
TextHandler LocalTextDoc::handler() { return TextHandler::new_attached(id_, idx_, shared_from_this()); }

void LocalTextDoc::with_state(ContainerIdx container, const std::function<void(RichtextState&)>& f) {
  if (!(container == idx_)) internal_error("internal error: entered unreachable code");
  f(state_.state());
}

vova::Result<void, YerlError> LocalTextDoc::with_txn(
    const std::function<vova::Result<void, YerlError>(TextTxn&)>& f) {
  if (read_only_) return vova::err(YerlError::AutoCommitNotStarted{});
  return f(*this);
}

std::optional<std::uint8_t> LocalTextDoc::style_flag(std::string_view key, bool unmark) {
  return config_.get_style_flag(key, unmark);
}

vova::Result<void, YerlError> LocalTextDoc::apply_local_op(ContainerIdx container, const RawTextOp& raw,
                                                           TextEventHint hint) {
  std::optional<InnerContent> content;
  if (const LocalTextInsert* ins = std::get_if<LocalTextInsert>(&raw)) {
    // The op stores the arena's slice and its unicode start rather than the raw text.
    ArenaText stored = arena_.alloc_str_with_slice(ins->text);
    content.emplace(TextInsert{stored.slice, stored.unicode_start, ins->unicode_len, ins->pos});
  } else if (const ListDelete* del = std::get_if<ListDelete>(&raw)) {
    content.emplace(*del);
  } else if (const StyleStart* start = std::get_if<StyleStart>(&raw)) {
    content.emplace(*start);
  } else {
    content.emplace(std::get<StyleEnd>(raw));
  }
  Op op(std::move(*content), next_counter_, container);
  Lamport lamport = next_lamport_;
  // A failure returns here, before the counters move or anything is recorded, so the ids are
  // reused by the next op.
  VOVA_TRY_VOID(state_.apply_local_op(op, peer_, lamport));
  // An op takes one id per atom: after an op of 3 atoms at counter 0, the next starts at 3. The
  // length is read before the op is moved away.
  std::uint32_t atoms = op.atom_len();
  next_counter_ = saturating_add(next_counter_, atoms);
  next_lamport_ += atoms;
  if (keep_ops_) ops_.push_back(Recorded{std::move(op), lamport, std::move(hint)});
  return {};
}

}  // namespace yerl
