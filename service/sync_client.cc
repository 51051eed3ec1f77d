#include "service/sync_client.h"

namespace service {

template <class A, class F>
A SyncClient::locked(F&& call) {
  return flatten<typename A::value_type>(lock_.run([&]() -> A { return call(client_); }));
}

Answer<std::unique_ptr<SyncClient>> SyncClient::make(std::shared_ptr<SyncFolderHost> host,
                                                     const SyncKeys& keys,
                                                     std::optional<std::string_view> state,
                                                     uint64_t file_size) {
  auto client = core::sync::new_client(*host, keys.keys(), state, file_size);
  if (!client) return vova::err(CoreError{std::move(client).error()});
  return std::unique_ptr<SyncClient>(new SyncClient(std::move(host), std::move(*client)));
}

Answer<std::string> SyncClient::state() {
  return locked<Answer<std::string>>(
      [](core::sync::Client& c) -> Answer<std::string> { return core::sync::write_state(c.state); });
}

}  // namespace service
