// Peer slots: a peer id as a 4-byte index into one table of the process. A map entry is held per
// key of every record, and a document's entries come from a handful of peers, so an entry keeps
// the slot rather than the 8-byte id. Slots are never given back: the table holds each peer that
// wrote a map entry once, for as long as the process runs. Slot 0 is peer 0.
#pragma once

#include <cstdint>

#include "engine/base/ids.h"

namespace yerl {

// The slot of `peer`, made on first use. Safe from any thread.
uint32_t peer_slot(PeerID peer);
// The peer of a slot that peer_slot handed out (to this thread or one it synchronised with).
PeerID peer_of_slot(uint32_t slot) noexcept;

}  // namespace yerl
