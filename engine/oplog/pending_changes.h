// Changes that arrived before an op they depend on. Each waits under the ID it is missing (filed
// by that ID's peer and counter) until a change bringing that ID is applied.
#pragma once

#include <map>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/change/change.h"

namespace yerl {

// What an op log makes of a change against its version vector.
struct ChangeClass {
  enum class Kind { Known, Ready, Missing } kind;
  ID missing;  // Missing only: the first ID it waits for
};

// Known when the peer's counter reaches the change's end; missing its own predecessor when the
// counter is below its start; missing the first dependency the version lacks; otherwise ready.
ChangeClass classify(const VersionVector& vv, const Change& change);

class PendingChanges {
 public:
  // Files `change` under the ID it waits for.
  void park(ID missing, Change change);
  // Takes out, in ascending key order, every list of `peer` filed at or below `counter`.
  std::vector<std::vector<Change>> take_up_to(PeerID peer, Counter counter);
  bool has_peer(PeerID peer) const { return map_.count(peer) != 0; }
  bool empty() const { return map_.empty(); }
  size_t size() const;
  void clear() { map_.clear(); }
  // Calls `visit` with every waiting change.
  template <class F>
  void for_each(F&& visit) const {
    for (const auto& [peer, lists] : map_)
      for (const auto& [counter, list] : lists)
        for (const Change& c : list) visit(c);
  }

 private:
  std::unordered_map<PeerID, std::map<Counter, std::vector<Change>>, PeerHash> map_;
};

}  // namespace yerl
