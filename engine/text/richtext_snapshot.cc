/*
 * Converts a text container's chunk list to stored bytes and back. The writer walks the chunks
 * once for the text and once more to turn each run or style anchor into one row of four parallel
 * columns, with style keys and mark contents gathered beside them. The reader replays the rows in
 * order, holding a byte cursor into the text, an index into the marks and a map of open styles;
 * all three must come out even at the end. Its result is a loader, so no span tree is built here.
 * The writer does not test whether styles are closed; richtext_styles_closed answers that
 * beforehand.
 */
#include "engine/text/richtext_snapshot.h"

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"
#include "engine/text/style.h"

namespace yerl {

namespace {

// In UTF-8 a continuation byte has the form 10xxxxxx, so any other byte, ASCII included, begins a
// character.
bool is_lead_byte(char b) { return (static_cast<uint8_t>(b) & 0xC0) != 0x80; }

}  // namespace

// Pairs anchors by the style op's (peer, counter). An end whose start has not been seen fails at
// once; a start still open after the last chunk fails at the end. An empty list counts as closed.
bool richtext_styles_closed(std::span<const RichtextStateChunk> chunks) {
  std::set<std::pair<PeerID, Counter>> open;
  for (const RichtextStateChunk& c : chunks) {
    const StyleAnchor* a = c.anchor();
    if (!a) continue;
    const std::pair<PeerID, Counter> id{a->style->peer, a->style->cnt};
    if (a->anchor_type == AnchorType::Start) {
      open.insert(id);
    } else if (open.erase(id) == 0) {
      return false;
    }
  }
  return open.empty();
}

void encode_richtext_snapshot(std::span<const RichtextStateChunk> chunks, Bytes& out) {
  std::string text;
  for (const RichtextStateChunk& c : chunks) {
    if (const TextChunk* t = c.text()) text.append(t->text.bytes());
  }
  // The text goes first and by itself, so that decode_richtext_value can read it without touching
  // the state part.
  put_byte_string(out, text);

  PeerRegister peers;
  KeyRegister keys;
  std::vector<uint64_t> peer_idx;
  std::vector<int32_t> counters, offsets, lens;
  // Marks are buffered apart because the key table and the mark count precede them in the output,
  // and both are complete only after the loop.
  Bytes marks;
  uint64_t mark_count = 0;
  for (const RichtextStateChunk& c : chunks) {
    if (const TextChunk* t = c.text()) {
      // A length of 0 marks a style start in the length column, so an empty run would be read back
      // as an anchor.
      if (!(t->unicode_len > 0)) internal_error("assertion failed: t.unicode_len() > 0");
      peer_idx.push_back(peers.register_value(t->id.peer));
      counters.push_back(t->id.counter);
      // The subtraction is done unsigned so that it wraps instead of overflowing. Counter 5 with
      // lamport 9 gives 4, and stays 4 for as long as both clocks advance together, which keeps
      // the column short.
      offsets.push_back(static_cast<int32_t>(t->id.lamport - static_cast<uint32_t>(t->id.counter)));
      lens.push_back(t->unicode_len);
      continue;
    }
    const StyleAnchor& a = *c.anchor();
    const StyleOp& s = *a.style;
    peer_idx.push_back(peers.register_value(s.peer));
    offsets.push_back(static_cast<int32_t>(s.lamport - static_cast<uint32_t>(s.cnt)));
    if (a.anchor_type == AnchorType::Start) {
      counters.push_back(s.cnt);
      lens.push_back(0);
      ++mark_count;
      // The number of fields in a mark: key index, value, info byte. The decoder refuses a smaller
      // number.
      put_uvarint(marks, 3);
      put_uvarint(marks, keys.register_value(s.key));
      encode_value(s.value, marks);
      marks.push_back(s.info);
    } else {
      // A style op with counter 7 gives the rows (7, length 0) and (8, length -1). The decoder
      // subtracts the one again to find the start.
      counters.push_back(s.cnt + 1);
      lens.push_back(-1);
    }
  }
  // Peers were numbered while the rows were collected, so the table can be written only now,
  // although the reader needs it before the rows.
  encode_peer_table(peers.items(), out);
  put_uvarint(out, 3);
  put_uvarint(out, 4);
  DeltaRleColumn::serialize(out, peer_idx);
  DeltaRleColumn::serialize(out, counters);
  DeltaRleColumn::serialize(out, offsets);
  DeltaRleColumn::serialize(out, lens);
  put_uvarint(out, keys.size());
  for (const InternalString& k : keys.items()) put_byte_string(out, k.as_str());
  put_uvarint(out, mark_count);
  out.insert(out.end(), marks.begin(), marks.end());
}

vova::Result<std::string, YerlError> decode_richtext_value(ByteReader& in) {
  auto text = in.utf8_string();
  if (!text) return vova::err(YerlError::decode_error("Decode richtext value failed"));
  return std::string(*text);
}

// Reads peers, columns, keys and marks in the order the encoder wrote them, then replays the rows.
// The first failed check returns its error, and the partly filled loader is dropped with it.
vova::Result<RichtextStateLoader, YerlError> decode_richtext_snapshot(std::string_view text,
                                                                      ByteSpan state_part,
                                                                      const RichtextSnapshotChecks& checks) {
  auto text_error = [&](std::string_view what) {
    return YerlError::decode_error(std::string(checks.context) + ": " + std::string(what));
  };
  // A plain SerialError is wrapped as a columnar error first, so both kinds of failure get the
  // same wording.
  auto spans_error = [&](const auto& e) {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, SerialError>) {
      return text_error("invalid spans: " + ColumnarError::serialize(e).to_string());
    } else {
      return text_error("invalid spans: " + e.to_string());
    }
  };
  ByteReader in(state_part);
  VOVA_TRY(peers, decode_peer_table(in, checks.context));
  // Slices of the text buffer are addressed with 32-bit offsets.
  if (text.size() > std::numeric_limits<uint32_t>::max()) return vova::err(text_error("text value too long"));
  const BytesSlice buffer = BytesSlice::from_bytes(text);

  auto fields = read_struct_header(in, 3);
  if (!fields) return vova::err(spans_error(fields.error()));
  auto cols = read_batch_columns(in, 4);
  if (!cols) return vova::err(spans_error(cols.error()));
  // A span holds at least one character of the text or is one of a mark's two anchors, and each
  // mark takes several bytes of this input: more rows than that are bad data, refused before a
  // run of them is expanded.
  const size_t rows = text.size() + 2 * state_part.size();
  // A column that does not decode is reported as every record's column is.
  auto peer_idx = decode_delta_rle<uint64_t>((*cols)[0], rows);
  if (!peer_idx) return vova::err(spans_error(column_deserialize_error(peer_idx.error())));
  auto counters = decode_delta_rle<int32_t>((*cols)[1], rows);
  if (!counters) return vova::err(spans_error(column_deserialize_error(counters.error())));
  auto offsets = decode_delta_rle<int32_t>((*cols)[2], rows);
  if (!offsets) return vova::err(spans_error(column_deserialize_error(offsets.error())));
  auto lens = decode_delta_rle<int32_t>((*cols)[3], rows);
  if (!lens) return vova::err(spans_error(column_deserialize_error(lens.error())));

  std::vector<InternalString> keys;
  {
    auto count = in.uvarint();
    if (!count) return vova::err(spans_error(count.error()));
    for (uint64_t i = 0; i < *count; ++i) {
      auto key = in.utf8_string();
      if (!key) return vova::err(spans_error(key.error()));
      keys.emplace_back(*key);
    }
  }
  struct Mark {
    // An index into the keys, checked when a style start takes the mark.
    uint64_t key;
    YerlValue value;
    uint8_t info;
  };
  std::vector<Mark> marks;
  {
    auto count = in.uvarint();
    if (!count) return vova::err(spans_error(count.error()));
    for (uint64_t i = 0; i < *count; ++i) {
      auto n = in.uvarint();
      if (!n) return vova::err(spans_error(n.error()));
      if (*n < 3) return vova::err(text_error("invalid spans: a mark needs three fields"));
      auto key = in.uvarint();
      if (!key) return vova::err(spans_error(key.error()));
      auto value = decode_value(in);
      if (!value) return vova::err(text_error("invalid spans: unreadable mark value"));
      auto info = in.byte();
      if (!info) return vova::err(spans_error(info.error()));
      marks.push_back(Mark{*key, std::move(*value), *info});
    }
  }

  RichtextStateLoader loader;
  std::map<std::pair<PeerID, Counter>, std::shared_ptr<const StyleOp>> open;
  size_t cursor = 0, next_mark = 0;
  // Rows exist only as far as the shortest column reaches. The three checks after the loop still
  // demand that these rows use up the text and the marks and close each style.
  const size_t spans = std::min({peer_idx->size(), counters->size(), offsets->size(), lens->size()});
  for (size_t i = 0; i < spans; ++i) {
    if ((*peer_idx)[i] >= peers.size()) return vova::err(text_error("peer index out of range"));
    const PeerID peer = peers[(*peer_idx)[i]];
    const Counter counter = (*counters)[i];
    VOVA_TRY(lamport, lamport_from_counter(counter, (*offsets)[i], checks.context));
    const int32_t len = (*lens)[i];
    if (len == -1) {
      // Subtracting one from the smallest counter would overflow, so that value is looked up as it
      // is.
      const Counter start = counter == std::numeric_limits<Counter>::min() ? counter : counter - 1;
      auto it = open.find({peer, start});
      if (it == open.end()) return vova::err(text_error("unmatched style end"));
      loader.push(RichtextStateChunk(StyleAnchor{it->second, AnchorType::End}));
      open.erase(it);
    } else if (len == 0) {
      // The end anchor takes the counter after the start's.
      if (counter == std::numeric_limits<Counter>::max()) {
        return vova::err(decode_errors::counter_overflow(checks.context));
      }
      if (next_mark >= marks.size()) return vova::err(text_error("missing style mark"));
      // Marks carry no id of their own: the n-th style start in row order takes the n-th mark. The
      // value is moved out, as each mark is used once.
      Mark& m = marks[next_mark++];
      if (m.key >= keys.size()) return vova::err(text_error("style key index out of range"));
      auto style = std::make_shared<const StyleOp>(
          StyleOp{static_cast<Lamport>(lamport), peer, counter, keys[m.key], std::move(m.value), m.info});
      // The map is updated in either case; unique_starts only decides whether a repeat is an
      // error. Otherwise the next end anchor pairs with the later start.
      if (!open.insert_or_assign({peer, counter}, style).second && checks.unique_starts) {
        return vova::err(text_error("duplicated style start"));
      }
      loader.push(RichtextStateChunk(StyleAnchor{style, AnchorType::Start}));
    } else if (len < -1) {
      return vova::err(text_error("invalid text span length"));
    } else {
      // A span's ids run from its counter on, one per character, and must stay counters.
      if (int64_t{counter} + len - 1 >= std::numeric_limits<Counter>::max()) {
        return vova::err(decode_errors::counter_overflow(checks.context));
      }
      size_t end = cursor;
      // Finds the byte end of len characters. For "aé" with len 2 the first step moves end from 0
      // to 1 and the second passes the two bytes of é to 3.
      for (int32_t k = 0; k < len; ++k) {
        if (end >= text.size()) return vova::err(text_error("text span exceeds value length"));
        ++end;
        while (end < text.size() && !is_lead_byte(text[end])) ++end;
      }
      auto chunk =
          RichtextStateChunk::try_new(buffer.slice(static_cast<uint32_t>(cursor), static_cast<uint32_t>(end)),
                                      IdFull(peer, counter, static_cast<Lamport>(lamport)));
      if (!chunk) return vova::err(text_error("invalid text value"));
      loader.push(std::move(*chunk));
      cursor = end;
    }
  }
  // A surplus of text, marks or open styles means that the parts do not belong together, even if
  // each row was valid.
  if (cursor != text.size()) return vova::err(text_error("text value not fully covered"));
  if (next_mark != marks.size()) return vova::err(text_error("unused style mark"));
  if (!open.empty()) return vova::err(text_error("unclosed style mark"));
  return loader;
}

}  // namespace yerl
