// Feeds arbitrary bytes to the change-block reader: every input must give changes or an error,
// never a crash. Blocks that decode are written again and read back, which exercises the writer on
// whatever a peer could make the reader accept: what it writes must read back.
#include <cstddef>
#include <cstdint>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/op/shared_arena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace yerl;
  const ByteSpan input(data, size);
  SharedArena arena;
  auto header = decode_block_header(input);
  if (!header.ok()) return 0;
  (void)decode_block_tables(input, *header);
  auto changes = decode_change_block(input, **header, arena);
  if (!changes.ok() || changes->empty()) return 0;
  const Bytes again = encode_change_block(*changes, arena);
  auto header2 = decode_block_header(again);
  if (!header2.ok()) __builtin_trap();
  auto changes2 = decode_change_block(again, **header2, arena);
  if (!changes2.ok() || changes2->size() != changes->size()) __builtin_trap();
  return 0;
}
