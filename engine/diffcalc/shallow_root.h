// ShallowRoot: the container states at the root of a trimmed history, read once from the stored
// root table, so that the diff calculators start from the content the trimmed ops made instead of
// from nothing. The root version holds every op of the trimmed part and the root's own op.
#pragma once

#include <memory>
#include <unordered_map>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/state/container_state.h"

namespace yerl {

class OpLog;

class ShallowRoot {
 public:
  // Every container of the root table, decoded; an entry that cannot be read fails the load.
  static vova::Result<std::shared_ptr<const ShallowRoot>, YerlError> load(const OpLog& oplog,
                                                                          const KvWrapper& table);

  const VersionVector& vv() const { return vv_; }
  // The container's state at the root; null when the root holds none.
  const ContainerState* state(ContainerIdx idx) const;
  // The table the states were read from.
  const SharedKvStore& source() const { return source_; }
  const std::unordered_map<ContainerIdx, ContainerState>& states() const { return states_; }

 private:
  VersionVector vv_;
  SharedKvStore source_;
  std::unordered_map<ContainerIdx, ContainerState> states_;
};

}  // namespace yerl
