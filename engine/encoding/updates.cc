#include "engine/encoding/updates.h"

#include <algorithm>
#include <deque>
#include <map>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/change/changes_block.h"
#include "engine/encoding/export_blob.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/oplog/oplog.h"

namespace yerl {

namespace {

// The changes an export writes: the op log's own, read in place, and the cut ones, kept here.
struct ExportRun {
  std::vector<const Change*> changes;
  std::vector<std::shared_ptr<const ChangesBlock>> held;  // the blocks the changes lie in
  std::deque<Change> cut;                                 // stable addresses
};

// Appends the part of the log's changes of `peer` inside [start, end) to `out`, in counter order.
void collect_range(const OpLog& oplog, PeerID peer, Counter start, Counter end, ExportRun& out) {
  if (start >= end) return;
  for (const auto& entry : oplog.change_store().iter_changes(IdSpan(peer, start, end))) {
    const std::vector<Change>& changes = entry.block->changes();
    out.held.push_back(entry.block);
    for (size_t i = entry.begin; i < entry.end; ++i) {
      const Change& c = changes[i];
      const int64_t len = c.atom_len();
      const int64_t from = std::clamp<int64_t>(int64_t{start} - c.id.counter, 0, len);
      const int64_t to = std::clamp<int64_t>(int64_t{end} - c.id.counter, 0, len);
      if (from >= to) continue;
      if (from == 0 && to == len) {
        out.changes.push_back(&c);
      } else {
        out.changes.push_back(
            &out.cut.emplace_back(c.slice(static_cast<uint32_t>(from), static_cast<uint32_t>(to))));
      }
    }
  }
}

void put_block(std::span<const Change* const> run, const SharedArena& arena, Bytes& out) {
  const Bytes block = encode_change_block(run, arena);
  put_uvarint(out, block.size());
  out.insert(out.end(), block.begin(), block.end());
}

void write_blocks(std::span<const Change* const> changes, const SharedArena& arena, Bytes& out) {
  size_t begin = 0;
  size_t size = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = *changes[i];
    const size_t est = estimate_change_size(c);
    if (i > begin) {
      const Change& prev = *changes[i - 1];
      const bool joins = prev.id.peer == c.id.peer && prev.ctr_end() == c.id.counter;
      // Times too far apart for one block's columns go out in blocks of their own.
      if (!joins || size + est > kMaxBlockSize || !block_can_take(changes.subspan(begin, i - begin), c)) {
        put_block(changes.subspan(begin, i - begin), arena, out);
        begin = i;
        size = 0;
      }
    }
    size += est;
  }
  if (begin < changes.size()) put_block(changes.subspan(begin), arena, out);
}

YerlError updates_error(const char* text) { return YerlError::decode_error(text); }

}  // namespace

void write_change_blocks(std::span<const Change> changes, const SharedArena& arena, Bytes& out) {
  std::vector<const Change*> run;
  run.reserve(changes.size());
  for (const Change& c : changes) run.push_back(&c);
  write_blocks(run, arena, out);
}

void encode_updates(const OpLog& oplog, const VersionVector& from, Bytes& out) {
  std::map<PeerID, std::pair<Counter, Counter>> spans;  // ordered: blocks go out by peer
  const ImVersionVector& kept_from = oplog.dag().shallow_since_vv();
  for (const auto& [peer, end] : oplog.vv()) {
    const Counter start = std::max(from.get(peer), kept_from.get(peer));
    if (start < end) spans.emplace(peer, std::pair(start, end));
  }
  ExportRun run;
  for (const auto& [peer, span] : spans) collect_range(oplog, peer, span.first, span.second, run);
  write_blocks(run.changes, oplog.arena(), out);
}

void encode_updates_in_range(const OpLog& oplog, std::span<const IdSpan> spans, Bytes& out) {
  // Per peer the union of the wanted counters, so that overlapping spans give each op once.
  std::map<PeerID, std::map<Counter, Counter>> wanted;
  for (const IdSpan& span : spans) {
    int64_t start = span.counter.start, end = span.counter.end;
    if (end < start) {
      const int64_t s = end + 1;
      end = start + 1;
      start = s;
    }
    start = std::max<int64_t>(start, 0);
    if (end <= 0 || start >= end) continue;
    // Spans that start alike keep the furthest end.
    Counter& kept =
        wanted[span.peer].try_emplace(static_cast<Counter>(start), static_cast<Counter>(end)).first->second;
    kept = std::max(kept, static_cast<Counter>(end));
  }
  ExportRun run;
  for (auto& [peer, ranges] : wanted) {
    // Ranges come sorted by start; join the overlapping and touching ones.
    std::vector<std::pair<Counter, Counter>> joined;
    for (const auto& [s, e] : ranges) {
      if (!joined.empty() && s <= joined.back().second) {
        joined.back().second = std::max(joined.back().second, e);
      } else {
        joined.emplace_back(s, e);
      }
    }
    for (const auto& [s, e] : joined) collect_range(oplog, peer, s, e, run);
  }
  write_blocks(run.changes, oplog.arena(), out);
}

namespace {

const Op* op_at(const std::vector<Change>& changes, ID id) {
  for (const Change& c : changes) {
    if (c.id.peer != id.peer || id.counter < c.id.counter || id.counter >= c.ctr_end()) continue;
    for (const Op& op : c.ops) {
      if (op.counter <= id.counter && id.counter < op.counter + static_cast<Counter>(op.atom_len()))
        return &op;
    }
  }
  return nullptr;
}

// Counters start at 0. A change or dependency before its peer's first op names nothing any store
// holds, yet every version counts it as seen: the change would be taken as ready and then found to
// lack what comes before it.
bool counters_can_exist(const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    bool can = c.id.counter >= 0;
    c.deps.for_each([&can](ID id) { can = can && id.counter >= 0; });
    if (!can) return false;
  }
  return true;
}

// A style end must directly follow its start in the same text, or applying the text's diff finds
// no start to pair it with. A block's ops run at consecutive counters of one peer, so each end
// is checked against the op before it: in the block, in the blocks read before, or in the op log.
bool style_ends_paired(const OpLog& oplog, const std::vector<Change>& earlier,
                       const std::vector<Change>& block) {
  const Op* previous = nullptr;
  for (const Change& c : block) {
    for (const Op& op : c.ops) {
      const bool is_end = op.content.is_list() && op.content.list().is<StyleEnd>();
      if (is_end) {
        const Op* start = previous;
        std::shared_ptr<const ChangesBlock> held;
        if (!start) start = op_at(earlier, ID(c.id.peer, op.counter - 1));
        if (!start) {
          auto found = oplog.get_op_that_includes(ID(c.id.peer, op.counter - 1));
          if (found) {
            const auto& [stored, index, op_index] = *found;
            held = stored;
            start = &stored->changes()[index].ops[op_index];
          }
        }
        // An end whose start is not here yet is checked by nobody: the text's calculator leaves
        // an unpaired end out.
        if (start && !(start->container == op.container && start->content.is_list() &&
                       start->content.list().is<StyleStart>())) {
          return false;
        }
      }
      previous = &op;
    }
  }
  return true;
}

}  // namespace

vova::Result<std::vector<Change>, YerlError> decode_updates(const OpLog& oplog, ByteSpan body) {
  std::vector<Change> out;
  ByteReader in(body);
  while (!in.at_end()) {
    auto len = in.uvarint();
    if (!len) return vova::err(updates_error("decode_updates: invalid block length"));
    const size_t start = in.position();
    if (*len > SIZE_MAX - start) return vova::err(updates_error("decode_updates: block length overflow"));
    if (start + *len > body.size())
      return vova::err(updates_error("decode_updates: truncated block payload"));
    const ByteSpan block = *in.take(static_cast<size_t>(*len));
    VOVA_TRY(header, decode_block_header(block));
    VOVA_TRY(changes, decode_change_block(block, *header, oplog.arena()));
    if (!counters_can_exist(changes) || !style_ends_paired(oplog, out, changes)) {
      return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
    }
    const Counter known = oplog.vv().get(header->peer);
    for (Change& c : changes) {
      if (std::optional<Change> rest = trim_known_prefix(std::move(c), known))
        out.push_back(std::move(*rest));
    }
  }
  std::sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
  return out;
}

namespace {

vova::Result<std::vector<Change>, YerlError> decode_snapshot_oplog(const OpLog& oplog, ByteSpan body) {
  if (body.size() < 4) return vova::err(updates_error("decode_oplog: missing length prefix"));
  const uint32_t n =
      uint32_t{body[0]} | uint32_t{body[1]} << 8 | uint32_t{body[2]} << 16 | uint32_t{body[3]} << 24;
  if (body.size() - 4 < n) return vova::err(updates_error("decode_oplog: invalid oplog length"));
  KvWrapper kv;
  if (auto imported = kv.import_all(SharedBytes(Bytes(body.begin() + 4, body.begin() + 4 + n))); !imported) {
    return vova::err(YerlError::decode_error(std::move(imported).error()));
  }
  std::vector<Change> out;
  for (const KvPair& entry : kv.collect_entries()) {
    if (entry.first.size() != 12) continue;  // version entries
    const ByteSpan block = entry.second.view();
    VOVA_TRY(header, decode_block_header(block));
    VOVA_TRY(changes, decode_change_block(block, *header, oplog.arena()));
    if (!counters_can_exist(changes) || !style_ends_paired(oplog, out, changes)) {
      return vova::err(YerlError(YerlError::DecodeDataCorruptionError{}));
    }
    for (Change& c : changes) collect_unknown(oplog.vv(), c, out);
  }
  std::sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
  return out;
}

}  // namespace

vova::Result<std::vector<Change>, YerlError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob) {
  switch (blob.mode) {
    case EncodeMode::OutdatedRle:
    case EncodeMode::OutdatedSnapshot:
      return vova::err(YerlError(YerlError::ImportUnsupportedEncodingMode{}));
    case EncodeMode::FastSnapshot:
      return decode_snapshot_oplog(oplog, blob.body);
    case EncodeMode::FastUpdates:
      return decode_updates(oplog, blob.body);
    case EncodeMode::Auto:
      break;
  }
  return vova::err(YerlError::decode_error("Invalid import mode `Auto` in encoded blob"));
}

vova::Result<OplogImport, YerlError> import_oplog_blob(OpLog& oplog, const ParsedBlob& blob) {
  const ArenaCheckpoint mark = oplog.arena().checkpoint_for_rollback();
  auto changes = decode_oplog(oplog, blob);
  if (!changes) {
    oplog.arena().rollback(mark);
    return vova::err(std::move(changes).error());
  }
  auto [status, before_shallow] = oplog.apply_decoded_changes(std::move(*changes));
  return OplogImport{std::move(status), before_shallow};
}

}  // namespace yerl
