// Documents with one root container of every kind, for tests that compare whole documents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {

// Gives tests one root container of each of six kinds, handlers bound to those roots, and helpers
// that make a document and export it. The order is fixed by its users: KindHandlers picks roots by
// index, and so do tests, as with kRoots[5] for the map.
inline const ContainerID kRoots[] = {
    ContainerID::new_root("l", ContainerType::List),
    ContainerID::new_root("ml", ContainerType::MovableList),
    ContainerID::new_root("t", ContainerType::Text),
    ContainerID::new_root("tr", ContainerType::Tree),
    ContainerID::new_root("c", ContainerType::Counter),
    ContainerID::new_root("m", ContainerType::Map),
};

// A handler for each root of kRoots, in its order.
struct KindHandlers {
  explicit KindHandlers(YerlDoc& d) : doc(d) {}

  // Must stay ahead of the handlers: members are initialized in declaration order, and each
  // initializer below reads this reference.
  YerlDoc& doc;
  ListHandler list{BasicHandler::new_attached(kRoots[0], doc)};
  MovableListHandler movable{BasicHandler::new_attached(kRoots[1], doc)};
  TextHandler text{BasicHandler::new_attached(kRoots[2], doc)};
  TreeHandler tree{BasicHandler::new_attached(kRoots[3], doc)};
  CounterHandler counter{BasicHandler::new_attached(kRoots[4], doc)};
  MapHandler map{BasicHandler::new_attached(kRoots[5], doc)};
};

inline YerlDoc make_doc(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  return doc;
}

inline std::vector<uint8_t> must_export(YerlDoc& doc, const ExportMode& mode) {
  auto blob = doc.export_with_mode(mode);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; a failed
  // export is reported and the caller goes on with empty bytes.
  EXPECT_TRUE(blob.ok()) << blob.error().to_string();
  return blob.ok() ? *blob : std::vector<uint8_t>{};
}

}  // namespace yerl
