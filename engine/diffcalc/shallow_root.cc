/*
 * Fills a map from container index to decoded state on an object nobody else holds yet, then hands
 * it out as const, so callers get a full root or an error. Lookups must use indices from the same
 * op log's arena.
 */
#include "engine/diffcalc/shallow_root.h"

#include "engine/oplog/oplog.h"
#include "engine/state/container_store.h"
#include "engine/state/container_wrapper.h"

namespace yerl {

vova::Result<std::shared_ptr<const ShallowRoot>, YerlError> ShallowRoot::load(const OpLog& oplog,
                                                                              const KvWrapper& table) {
  auto root = std::make_shared<ShallowRoot>();
  const AppDag& dag = oplog.dag();
  std::optional<VersionVector> vv = dag.frontiers_to_vv(dag.shallow_since_frontiers());
  // Falls back to the dag's start vector when the frontiers give none.
  root->vv_ = vv ? std::move(*vv) : dag.shallow_since_vv().to_vv();
  root->source_ = table.store();
  for (const KvPair& entry : table.collect_entries()) {
    // The table also records its start version under "fr".
    if (is_state_frontiers_key(entry.first.view())) continue;
    VOVA_TRY(id, ContainerID::try_from_bytes(entry.first.data(), entry.first.size()));
    const ContainerIdx idx = oplog.arena().register_container(id);
    VOVA_TRY(wrapper, ContainerWrapper::try_new_from_bytes(entry.second));
    // Key and value each carry a container type, compared before decoding.
    if (!(wrapper.kind() == id.container_type()))
      return vova::err(YerlError::decode_error("Decode container state failed"));
    VOVA_TRY_VOID(wrapper.decode_state(idx));
    ContainerState* state = wrapper.decoded_state();
    if (!state) return vova::err(YerlError::decode_error("Decode container state failed"));
    // The wrapper ends with this iteration, so its state is moved out.
    root->states_.insert_or_assign(idx, std::move(*state));
  }
  return std::shared_ptr<const ShallowRoot>(std::move(root));
}

// The pointer reaches into the map and lasts only as long as this root.
const ContainerState* ShallowRoot::state(ContainerIdx idx) const {
  auto it = states_.find(idx);
  return it == states_.end() ? nullptr : &it->second;
}

}  // namespace yerl
