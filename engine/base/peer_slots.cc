#include "engine/base/peer_slots.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "engine/base/error.h"

namespace yerl {

namespace {

constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunk = 1u << kChunkBits;
constexpr uint32_t kChunks = 1u << 20;  // 2^32 slots in all; the pointers take pages only as used

struct Table {
  std::mutex mu;
  std::unordered_map<PeerID, uint32_t> slots;  // under mu
  uint32_t next = 0;                           // under mu
};

// A chunk is filled before the slots in it are handed out, and never moves. Static, so the
// pointers take memory only in the pages that are used.
std::atomic<PeerID*> chunks[kChunks];

Table& table() {
  static Table* t = [] {
    auto* made = new Table;  // lives as long as the process: slots outlive every document
    made->slots.emplace(0, 0);
    chunks[0].store(new PeerID[kChunk](), std::memory_order_release);
    made->next = 1;
    return made;
  }();
  return *t;
}

// The slot of a peer met lately on this thread: most entries in a row come from the same peer.
struct Recent {
  PeerID peer = 0;
  uint32_t slot = 0;
};
constexpr size_t kRecent = 8;

}  // namespace

uint32_t peer_slot(PeerID peer) {
  thread_local std::array<Recent, kRecent> recent{};
  Recent& hit = recent[(peer ^ (peer >> 29)) % kRecent];
  if (hit.peer == peer) return hit.slot;
  Table& t = table();
  uint32_t slot;
  {
    std::lock_guard lock(t.mu);
    auto [it, made] = t.slots.try_emplace(peer, t.next);
    if (made) {
      if (t.next == UINT32_MAX) internal_error("no peer slot left");
      const uint32_t chunk = t.next >> kChunkBits;
      PeerID* c = chunks[chunk].load(std::memory_order_relaxed);
      if (!c) {
        c = new PeerID[kChunk]();
        chunks[chunk].store(c, std::memory_order_release);
      }
      c[t.next & (kChunk - 1)] = peer;
      ++t.next;
    }
    slot = it->second;
  }
  hit = Recent{peer, slot};
  return slot;
}

PeerID peer_of_slot(uint32_t slot) noexcept {
  if (slot == 0) return 0;
  return chunks[slot >> kChunkBits].load(std::memory_order_acquire)[slot & (kChunk - 1)];
}

}  // namespace yerl
