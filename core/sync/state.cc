/*
 * Turns a sync client's saved state into compact JSON and back, and builds a client from that
 * text. Reading goes through one Reader handed down the helpers: read_state walks the top-level
 * keys, read_paths and read_list walk the tables and lists in them, and read_fields reads each
 * record. A helper that returns false has failed the whole read, and the message is then taken
 * from the Reader. Writing mirrors this with the same key names, so a key added on one side needs
 * its counterpart on the other.
 */
#include "core/sync/state.h"

#include <array>
#include <chrono>
#include <limits>

#include "core/json/reader.h"
#include "core/json/value_reader.h"
#include "core/json/writer.h"

namespace core::sync {

namespace {

using json::Reader;

// Takes the value whole before judging it, so a wrong type and a number over `most` both end in
// fail_after. `out` is left alone on failure.
bool read_u64(Reader& r, uint64_t& out, uint64_t most = std::numeric_limits<uint64_t>::max()) {
  json::Value v;
  if (!r.read_value(v)) return false;
  const auto u = v.as_u64();
  if (u && *u <= most) {
    out = *u;
    return true;
  }
  return r.fail_after(most == std::numeric_limits<uint64_t>::max()
                          ? json::invalid_type(json::describe(v), "u64")
                          : json::invalid_value(json::describe(v), "u32"));
}

// Goes through 64 bits so that the limit is checked before narrowing: 4294967295 passes, while
// 4294967296 is refused instead of wrapping to 0.
bool read_u32(Reader& r, uint32_t& out) {
  uint64_t wide = 0;
  if (!read_u64(r, wide, std::numeric_limits<uint32_t>::max())) return false;
  out = static_cast<uint32_t>(wide);
  return true;
}

bool read_optional_string(Reader& r, std::optional<std::string>& out) {
  bool was_null = false;
  if (!r.read_null(was_null)) return false;
  if (was_null) {
    out.reset();
    return true;
  }
  // The string is created first and filled in place, so after a failed read `out` may hold a
  // value; callers pass the failure up rather than use it.
  return r.read_string(out.emplace());
}

// Reads an object of known keys: each known key once, unknown keys skipped, the required ones
// (a bit per key) present. `field(i)` reads the value of key i.
template <size_t N, class F>
bool read_fields(Reader& r, std::string_view expected, const std::array<std::string_view, N>& names,
                 uint32_t required, F&& field) {
  // Keys may come in any order, since `seen` collects one bit per known key. Both masks are 32
  // bits wide, so N must not exceed 32, and the order of `names` fixes the indices that `field`
  // and `required` use.
  json::Form form;
  if (!r.begin_record(expected, form)) return false;
  if (form != json::Form::Object) return r.fail_in(json::invalid_type("sequence", expected), ']');
  uint32_t seen = 0;
  for (;;) {
    std::string_view key;
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    size_t i = 0;
    while (i < N && names[i] != key) ++i;
    // An unknown key still has a value in the text, which must be consumed before the next key can
    // be read.
    if (i == N) {
      if (!r.skip_value()) return false;
      continue;
    }
    // Checked before the value is read, so a repeated key can't overwrite or append to what the
    // first one stored.
    if (seen & (1u << i)) return r.fail_in(json::duplicate_field(key), '}');
    seen |= 1u << i;
    if (!field(i)) return false;
  }
  // Runs once the object has no more keys; with several missing, the one earliest in `names` is
  // reported.
  for (size_t i = 0; i < N; ++i) {
    if ((required & (1u << i)) && !(seen & (1u << i))) return r.fail_in(json::missing_field(names[i]), '}');
  }
  return r.end_object();
}

// An object of paths; a path given twice keeps its later value.
template <class T, class F>
bool read_paths(Reader& r, std::map<std::string, T>& out, F&& entry) {
  json::Form form;
  if (!r.begin_record(json::kExpectMap, form)) return false;
  if (form != json::Form::Object) return r.fail_in(json::invalid_type("sequence", json::kExpectMap), ']');
  for (;;) {
    std::string_view key;
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    // Made anew for each entry, so an optional key absent here can't inherit the previous entry's
    // value.
    T value{};
    std::string path(key);  // the key's view ends at the next call
    if (!entry(value)) return false;
    // Written in ascending order, so the end is almost always the right place.
    out.insert_or_assign(out.end(), std::move(path), std::move(value));
  }
  return r.end_object();
}

template <class F>
bool read_list(Reader& r, F&& element) {
  if (!r.begin_array(json::kExpectSequence)) return false;
  for (;;) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    if (!element()) return false;
  }
  return r.end_array();
}

bool read_local(Reader& r, Local& out) {
  // The mask 0b0111 covers the first three names. "synced" may be absent, which leaves it empty
  // just as an explicit null does.
  static constexpr std::array<std::string_view, 4> kNames = {"size", "mtime", "hash", "synced"};
  return read_fields(r, "struct Local", kNames, 0b0111, [&](size_t i) {
    switch (i) {
      case 0:
        return read_u64(r, out.size);
      case 1:
        return r.read_i64(out.mtime);
      case 2:
        return r.read_string(out.hash);
      default:
        return read_optional_string(r, out.synced);
    }
  });
}

bool read_remote(Reader& r, Remote& out) {
  static constexpr std::array<std::string_view, 8> kNames = {"uid",  "path",  "blob",    "hash",
                                                             "size", "mtime", "deleted", "device"};
  return read_fields(r, "struct Remote", kNames, 0xFF, [&](size_t i) {
    switch (i) {
      case 0:
        return read_u64(r, out.uid);
      case 1:
        return r.read_string(out.path);
      case 2:
        return r.read_string(out.blob);
      case 3:
        return r.read_string(out.hash);
      case 4:
        return read_u64(r, out.size);
      case 5:
        return r.read_i64(out.mtime);
      case 6:
        return r.read_bool(out.deleted);
      default:
        return r.read_string(out.device);
    }
  });
}

bool read_retry(Reader& r, Retry& out) {
  static constexpr std::array<std::string_view, 3> kNames = {"count", "after", "error"};
  return read_fields(r, "struct Retry", kNames, 0b111, [&](size_t i) {
    switch (i) {
      case 0:
        return read_u32(r, out.count);
      case 1:
        return r.read_i64(out.after);
      default:
        return r.read_string(out.error);
    }
  });
}

// Positions matter twice: they are the case numbers in read_state and the bits of the mask below.
// In 0b0110111111 bits 6 and 9 are clear, which are "pause_reason" and "skipped". A new key
// belongs at the end, with its own case and mask bit.
constexpr std::array<std::string_view, 10> kStateKeys = {
    "version", "local", "server", "queue", "gone", "paused", "pause_reason", "retry", "file_size", "skipped"};
// All but "pause_reason" and "skipped".
constexpr uint32_t kStateRequired = 0b0110111111;

void write_local(json::Writer& w, const Local& l) {
  w.begin_object();
  w.key("size"), w.u64(l.size);
  w.key("mtime"), w.i64(l.mtime);
  w.key("hash"), w.string(l.hash);
  w.key("synced");
  // The key is written even without a value, as null, which read_optional_string turns back into
  // none.
  l.synced ? w.string(*l.synced) : w.null();
  w.end_object();
}

void write_remote(json::Writer& w, const Remote& v) {
  w.begin_object();
  w.key("uid"), w.u64(v.uid);
  w.key("path"), w.string(v.path);
  w.key("blob"), w.string(v.blob);
  w.key("hash"), w.string(v.hash);
  w.key("size"), w.u64(v.size);
  w.key("mtime"), w.i64(v.mtime);
  w.key("deleted"), w.boolean(v.deleted);
  w.key("device"), w.string(v.device);
  w.end_object();
}

}  // namespace

vova::Result<State, std::string> read_state(std::string_view text) {
  Reader r(text);
  State s;
  const bool ok = read_fields(r, "struct State", kStateKeys, kStateRequired, [&](size_t i) {
    switch (i) {
      case 0:
        return read_u64(r, s.version);
      case 1:
        return read_paths(r, s.local, [&](Local& l) { return read_local(r, l); });
      case 2:
        return read_paths(r, s.server, [&](Remote& v) { return read_remote(r, v); });
      case 3:
        // The element is appended first and then filled in place. A failed read leaves a partial
        // last element, but `s` is then discarded with it.
        return read_list(r, [&] { return read_remote(r, s.queue.emplace_back()); });
      case 4:
        return read_list(r, [&] { return r.read_string(s.gone.emplace_back()); });
      case 5:
        return r.read_bool(s.paused);
      case 6:
        return read_optional_string(r, s.pause_reason);
      case 7:
        return read_paths(r, s.retry, [&](Retry& v) { return read_retry(r, v); });
      case 8:
        return read_u64(r, s.file_size);
      default:
        // Each kind is read into a local string because a set's elements can't be changed in
        // place; a kind listed twice is kept once.
        return read_list(r, [&] {
          std::string kind;
          if (!r.read_string(kind)) return false;
          s.skipped.insert(std::move(kind));
          return true;
        });
    }
  });
  // `r.end()` is asked only after a successful read, so an earlier error keeps its own message.
  if (!ok || !r.end()) return vova::err(r.error().text());
  return s;
}

// The size estimate leaves out the smaller lists: with 10 local files, 10 on the server and 2
// queued it is 256 + 3000 + 4800 = 8056. It is no limit on the text.
std::string write_state(const State& s) {
  // About 400 bytes a file: reserve enough to write once.
  json::Writer w(json::Layout::Compact, json::KeyOrder::Declared,
                 256 + 300 * s.local.size() + 400 * (s.server.size() + s.queue.size()));
  w.begin_object();
  w.key("version"), w.u64(s.version);
  w.key("local");
  w.begin_object();
  // The comma keeps key and value in one statement, so both belong to the loop body. The map's
  // ascending order is what makes the end hint in read_paths fit.
  for (const auto& [path, l] : s.local) w.key(path), write_local(w, l);
  w.end_object();
  w.key("server");
  w.begin_object();
  for (const auto& [path, v] : s.server) w.key(path), write_remote(w, v);
  w.end_object();
  w.key("queue");
  w.begin_array();
  for (const Remote& v : s.queue) write_remote(w, v);
  w.end_array();
  w.key("gone");
  w.begin_array();
  for (const std::string& path : s.gone) w.string(path);
  w.end_array();
  w.key("paused"), w.boolean(s.paused);
  w.key("pause_reason");
  s.pause_reason ? w.string(*s.pause_reason) : w.null();
  w.key("retry");
  w.begin_object();
  for (const auto& [path, v] : s.retry) {
    w.key(path);
    w.begin_object();
    w.key("count"), w.u64(v.count);
    w.key("after"), w.i64(v.after);
    w.key("error"), w.string(v.error);
    w.end_object();
  }
  w.end_object();
  w.key("file_size"), w.u64(s.file_size);
  w.key("skipped");
  w.begin_array();
  for (const std::string& kind : s.skipped) w.string(kind);
  w.end_array();
  w.end_object();
  return w.take();
}

// UploadPut holds its path one level down, inside the Upload. The choice is made at compile time
// because neither branch would compile for every request type.
std::string pending_path(const PendingRequest& request) {
  return std::visit(
      [](const auto& r) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, UploadPut>) {
          return r.upload.path;
        } else {
          return r.path;
        }
      },
      request);
}

std::string in_flight_path(const SyncJob& job) {
  return std::visit([](const auto& j) { return j.path; }, job);
}

// This follows the system's clock, so it can jump either way when that is set; differences between
// two readings may be negative.
int64_t wall_clock() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

vova::Result<Client, std::string> new_client(FolderHost& host, const crypto::SyncKeys& keys,
                                             std::optional<std::string_view> saved, uint64_t file_size) {
  Client client;
  if (saved) {
    // A text that doesn't read fails the call; it doesn't fall back to the new, paused state,
    // which is for a missing text alone.
    VOVA_TRY(state, read_state(*saved));
    client.state = std::move(state);
  } else {
    client.state.paused = true;
    client.state.pause_reason = std::string(kFirstPause);
  }
  // Set after the state is in place, since the move above would otherwise overwrite it with the
  // saved number.
  client.state.file_size = file_size;
  client.keys = keys;
  client.host = &host;
  return client;
}

}  // namespace core::sync
