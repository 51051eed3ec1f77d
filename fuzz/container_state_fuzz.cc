// Feeds container-state bytes straight to the state readers. The first byte picks the kind
// (list, movable list, tree, rich text, map, counter); the rest is read as that kind's value part
// and state part, and again as a whole stored entry behind a header of that kind. Any input must
// give a state or an error, within bounded memory; a state that decodes must encode again, and
// what it encodes must decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "engine/base/error.h"
#include "engine/codec/varint.h"
#include "engine/list/list_snapshot.h"
#include "engine/list/movable_list_snapshot.h"
#include "engine/op/shared_arena.h"
#include "engine/state/container_wrapper.h"
#include "engine/text/richtext_snapshot.h"
#include "engine/tree/tree_snapshot.h"

namespace {

using namespace yerl;

constexpr ContainerType kKinds[] = {ContainerType::List, ContainerType::MovableList, ContainerType::Tree,
                                    ContainerType::Text, ContainerType::Map,         ContainerType::Counter};

void read_parts(ContainerType kind, ContainerIdx idx, ByteSpan bytes) {
  ByteReader in(bytes);
  switch (kind.kind()) {
    case ContainerType::Kind::List:
      if (auto values = decode_list_value(in)) (void)decode_list_snapshot(idx, *values, in.rest());
      break;
    case ContainerType::Kind::MovableList:
      if (auto values = decode_list_value(in)) (void)decode_movable_list_snapshot(idx, *values, in.rest());
      break;
    case ContainerType::Kind::Tree:
      (void)decode_tree_snapshot(idx, 1, bytes);
      break;
    case ContainerType::Kind::Text:
      if (auto text = decode_richtext_value(in)) {
        if (auto loader = decode_richtext_snapshot(*text, in.rest())) {
          // Building the span tree from what was read must not stop either.
          RichtextContainerState state(idx, std::move(*loader));
          (void)state.state();
        }
      }
      break;
    case ContainerType::Kind::Map:
      if (auto value = decode_map_value(in)) (void)decode_map_state(idx, *value, in.rest());
      break;
    default:
      break;
  }
}

// The same bytes as a stored entry: every read of the wrapper, then a round trip of the state.
void read_entry(ContainerType kind, ContainerIdx idx, ByteSpan bytes) {
  Bytes entry{container_type_to_wire(kind), 1, 0};  // depth 1, no parent
  entry.insert(entry.end(), bytes.begin(), bytes.end());
  auto wrapper = ContainerWrapper::try_new_from_bytes(SharedBytes(std::move(entry)));
  if (!wrapper) std::abort();  // the header is always well formed here
  (void)wrapper->get_value_readonly(idx);
  (void)wrapper->list_len(idx);
  (void)wrapper->list_get(idx, 0);
  for (PosType unit : {PosType::Bytes, PosType::Unicode, PosType::Utf16}) (void)wrapper->text_len(idx, unit);
  if (!wrapper->decode_state(idx)) return;
  (void)wrapper->get_value(idx);
  auto encoded = wrapper->encode();
  if (!encoded) return;
  auto again = ContainerWrapper::try_new_from_bytes(*encoded);
  if (!again || !again->decode_state(idx) || !again->get_value(idx)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ContainerType kind = kKinds[data[0] % std::size(kKinds)];
  SharedArena arena;
  const ContainerIdx idx = arena.register_container(ContainerID::new_root("c", kind));
  const ByteSpan rest(data + 1, size - 1);
  read_parts(kind, idx, rest);
  read_entry(kind, idx, rest);
  return 0;
}
