// The stored form of a text container. Value part: the text as a string. State part: the peer
// table, then a record of three fields: spans (peer index, counter, lamport minus counter, length:
// n > 0 a run of n scalars, 0 a style start, -1 a style end whose counter is the start's + 1), the
// style keys, and one mark (key index, value, info byte) per style start in order.
#pragma once

#include <span>
#include <string>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/codec/varint.h"
#include "engine/ds/span_tree.h"
#include "engine/text/richtext_container.h"

namespace yerl {

// Appends the value part, then the state part, of the chunks in document order (those of the
// span tree or of an unloaded state alike).
void encode_richtext_snapshot(std::span<const RichtextStateChunk> chunks, Bytes& out);
// Whether every style start among the chunks has its end after it. A text checked out between a
// style's two ops has only the start, which the stored form cannot hold.
bool richtext_styles_closed(std::span<const RichtextStateChunk> chunks);
// Reads the value part: the text.
vova::Result<std::string, YerlError> decode_richtext_value(ByteReader& in);
// How a reader of the snapshot words and tightens its checks.
struct RichtextSnapshotChecks {
  std::string_view context = "Decode richtext state failed";  // leads every error text
  bool unique_starts = false;  // a second start of an open style fails instead of replacing it
};
// Checks the whole snapshot and cuts the text into chunks over one new buffer, leaving the state
// unloaded.
vova::Result<RichtextStateLoader, YerlError> decode_richtext_snapshot(
    std::string_view text, ByteSpan state_part, const RichtextSnapshotChecks& checks = {});

}  // namespace yerl
