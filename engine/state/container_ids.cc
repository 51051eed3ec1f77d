/*
 * Reads a container's parent from the header of its stored entry alone, and keeps a flat map of
 * replaced container ids in which a chain of replacements is not followed to its end.
 */
#include "engine/state/container_ids.h"

#include "engine/state/container_wrapper.h"

namespace yerl {

vova::Result<std::optional<ContainerID>, YerlError> stored_parent_of(const KvWrapper& store,
                                                                     const ContainerID& id) {
  std::optional<SharedBytes> bytes = store.get(id.to_bytes());
  if (!bytes) return std::optional<ContainerID>();
  VOVA_TRY(header, ContainerWrapper::parse_header(bytes->view()));
  return std::move(header.parent);
}

void record_id_change(ContainerIdMap& map, const ContainerID& from, const ContainerID& to) {
  if (from == to) return;
  map.insert_or_assign(from, to);
}

}  // namespace yerl
