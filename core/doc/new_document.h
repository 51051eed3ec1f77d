// Building a brand-new sheet document. The build is deterministic: the peer id comes from the
// sheet's JSON text and everything is written in a fixed order, so the same sheet built twice, on
// one device or two, gives the same history; editing then goes on under a fresh random peer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/doc/fields.h"
#include "core/doc/live_sheet.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"
#include "engine/handler/map_handler.h"

namespace core::doc {

// 64-bit FNV-1a of the bytes, shifted right by one so the top bit is clear.
uint64_t content_peer_id(std::string_view bytes);

// A new document holding `sheet`, committed once under its content peer id, opened as a live
// sheet. The unfinished document is dropped on any failure.
vova::Result<LiveSheet, DocError> new_document(const CoreSheet& sheet);
// The same, taking `sheet` over rather than copying it when the document reads as it, as `taken`
// then tells; `sheet` is left as it was otherwise.
vova::Result<LiveSheet, DocError> new_document(CoreSheet& sheet, bool& taken);

// Writes every record into an empty root map under its id, with n fresh keys spread evenly in list
// order. The first failure ends the list.
template <class T>
vova::Result<void, DocError> insert_all_records(const yerl::MapHandler& map, const std::vector<T>& records,
                                                FieldTable (*fields_of)(const T&));

}  // namespace core::doc
