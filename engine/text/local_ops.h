// LocalTextDoc: one text container edited by one peer with nothing else around it. It stamps each
// local op with the next counter and lamport, keeps the op's text in a shared arena, applies the
// op to the container's state and keeps the ops and their event notes in order. It stands in for
// the document and its transactions wherever a text is edited on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/handler/text_handler.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"
#include "engine/text/richtext_container.h"
#include "engine/text/style.h"

namespace yerl {

class LocalTextDoc : public TextDocLink, private TextTxn, public std::enable_shared_from_this<LocalTextDoc> {
 public:
  struct Recorded {
    Op op;
    Lamport lamport;
    TextEventHint hint;
  };

  static std::shared_ptr<LocalTextDoc> make(
      PeerID peer, StyleConfigMap config = StyleConfigMap::default_rich_text_config());

  // A handler attached to this text.
  TextHandler handler();
  RichtextContainerState& container() { return state_; }
  PeerID peer() const { return peer_; }
  // The ops recorded so far, in order; `keep_ops(false)` stops keeping them.
  const std::vector<Recorded>& ops() const { return ops_; }
  void keep_ops(bool keep) { keep_ops_ = keep; }
  void clear_ops() { ops_.clear(); }
  // Makes with_txn fail as a document that cannot be edited does.
  void set_read_only(bool read_only) { read_only_ = read_only; }

  void with_state(ContainerIdx container, const std::function<void(RichtextState&)>& f) override;
  vova::Result<void, YerlError> with_txn(
      const std::function<vova::Result<void, YerlError>(TextTxn&)>& f) override;
  std::optional<std::uint8_t> style_flag(std::string_view key, bool unmark) override;

  LocalTextDoc(PeerID peer, StyleConfigMap config);

 private:
  vova::Result<void, YerlError> apply_local_op(ContainerIdx container, const RawTextOp& op,
                                               TextEventHint hint) override;

  PeerID peer_;
  Counter next_counter_ = 0;
  Lamport next_lamport_ = 0;
  StyleConfigMap config_;
  SharedArena arena_;
  ContainerID id_;
  ContainerIdx idx_;
  RichtextContainerState state_;
  std::vector<Recorded> ops_;
  bool keep_ops_ = true;
  bool read_only_ = false;
};

}  // namespace yerl
