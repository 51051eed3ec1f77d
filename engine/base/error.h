// The engine's errors. Every fallible engine operation returns vova::Result<T, YerlError>; tree
// operations nest a YerlTreeError inside it and exports report a YerlEncodeError. The display
// texts are what users read and are fixed word for word.
//
// Making an error: construct it from one of its variant structs, e.g.
//   return vova::err(YerlError::DecodeError{"Decode container id failed"});
//   return vova::err(YerlError::decode_error("..."));
// Inspecting one: e.kind(), e.is<YerlError::OutOfBound>(), e.get<YerlError::OutOfBound>().
//
// A broken internal invariant is not an error value: YERL_INTERNAL_ERROR stops the process with
// format_internal_error_message's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#if !defined(__clang__)
#include <source_location>
#endif
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"

namespace yerl {

// Per peer a counter range [start, end).
using PeerRanges = std::unordered_map<PeerID, std::pair<Counter, Counter>, PeerHash>;

// What one import applied and what it left waiting for missing changes.
struct ImportStatus {
  PeerRanges success;                 // what this call applied, released changes included
  std::optional<PeerRanges> pending;  // what this call left waiting; absent when nothing
};

class YerlTreeError {
 public:
  struct CyclicMoveError {};
  struct InvalidParent {};
  struct TreeNodeParentNotFound {
    TreeID id;
  };
  struct TreeNodeNotExist {
    TreeID id;
  };
  struct IndexOutOfBound {
    uint64_t len;
    uint64_t index;
  };
  struct FractionalIndexNotEnabled {};
  struct TreeNodeDeletedOrNotExist {
    TreeID id;
  };

  using Variant = std::variant<CyclicMoveError, InvalidParent, TreeNodeParentNotFound, TreeNodeNotExist,
                               IndexOutOfBound, FractionalIndexNotEnabled, TreeNodeDeletedOrNotExist>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  YerlTreeError(V v) : v_(std::move(v)) {}  // NOLINT: each variant converts to the error.

  // Position in declaration order.
  size_t kind() const { return v_.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V& get() const {
    return std::get<V>(v_);
  }
  const Variant& variant() const { return v_; }

  std::string to_string() const;
  std::string debug_string() const;

  friend bool operator==(const YerlTreeError& a, const YerlTreeError& b) {
    return a.to_string() == b.to_string() && a.kind() == b.kind();
  }

 private:
  Variant v_;
};

class YerlError {
 public:
  struct UnmatchedContext {
    PeerID expected;
    PeerID found;
  };
  struct DecodeVersionVectorError {};
  struct DecodeError {
    std::string text;
  };
  struct DecodeDataCorruptionError {};
  struct DecodeChecksumMismatchError {};
  struct IncompatibleFutureEncodingError {
    uint64_t version;
  };
  struct JsError {
    std::string text;
  };
  struct LockError {};
  struct DuplicatedTransactionError {};
  struct NotFoundError {
    std::string text;
  };
  struct TransactionError {
    std::string text;
  };
  struct OutOfBound {
    uint64_t pos;
    uint64_t len;
    std::string info;
  };
  struct UsedOpID {
    ID id;
  };
  struct ConcurrentOpsWithSamePeerID {
    PeerID peer;
    Counter last_counter;
    Counter current;
  };
  struct TreeError {
    YerlTreeError error;
  };
  struct ArgErr {
    std::string text;
  };
  struct AutoCommitNotStarted {};
  struct StyleConfigMissing {
    InternalString key;
  };
  struct Unknown {
    std::string text;
  };
  struct FrontiersNotFound {
    ID id;
  };
  struct ImportWhenInTxn {};
  struct MisuseDetachedContainer {
    std::string_view method;  // a fixed text naming the operation
  };
  struct NotImplemented {
    std::string_view what;  // a fixed text
  };
  struct ReattachAttachedContainer {};
  struct EditWhenDetached {};
  struct UndoInvalidIdSpan {
    ID id;
  };
  struct UndoWithDifferentPeerId {
    PeerID expected;
    PeerID actual;
  };
  struct UndoGroupAlreadyStarted {};
  struct InvalidJsonSchema {};
  struct UTF8InUnicodeCodePoint {
    uint64_t pos;
  };
  struct UTF16InUnicodeCodePoint {
    uint64_t pos;
  };
  struct EndIndexLessThanStartIndex {
    uint64_t start;
    uint64_t end;
  };
  struct InvalidRootContainerName {};
  // The changes that did not depend on trimmed history may have been imported all the same.
  struct ImportUpdatesThatDependsOnOutdatedVersion {
    ImportStatus imported;
  };
  struct SwitchToVersionBeforeShallowRoot {};
  struct ContainerDeleted {
    std::shared_ptr<const ContainerID> container;  // held by pointer to keep the error small
  };
  struct InvalidPeerID {};
  struct ContainersNotFound {
    std::shared_ptr<const std::vector<ContainerID>> containers;
  };
  struct ImportUnsupportedEncodingMode {};

  // Declaration order; kind() is the position in it.
  using Variant =
      std::variant<UnmatchedContext, DecodeVersionVectorError, DecodeError, DecodeDataCorruptionError,
                   DecodeChecksumMismatchError, IncompatibleFutureEncodingError, JsError, LockError,
                   DuplicatedTransactionError, NotFoundError, TransactionError, OutOfBound, UsedOpID,
                   ConcurrentOpsWithSamePeerID, TreeError, ArgErr, AutoCommitNotStarted, StyleConfigMissing,
                   Unknown, FrontiersNotFound, ImportWhenInTxn, MisuseDetachedContainer, NotImplemented,
                   ReattachAttachedContainer, EditWhenDetached, UndoInvalidIdSpan, UndoWithDifferentPeerId,
                   UndoGroupAlreadyStarted, InvalidJsonSchema, UTF8InUnicodeCodePoint,
                   UTF16InUnicodeCodePoint, EndIndexLessThanStartIndex, InvalidRootContainerName,
                   ImportUpdatesThatDependsOnOutdatedVersion, SwitchToVersionBeforeShallowRoot,
                   ContainerDeleted, InvalidPeerID, ContainersNotFound, ImportUnsupportedEncodingMode>;

  YerlError() : v_(Unknown{}) {}
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  YerlError(V v) : v_(std::move(v)) {}                         // NOLINT: each variant converts to the error.
  YerlError(YerlTreeError e) : v_(TreeError{std::move(e)}) {}  // NOLINT
  // Out of line: copying, moving and destroying a variant of this many kinds is a lot of code, and
  // every fallible call passes an error along.
  YerlError(const YerlError&);
  YerlError(YerlError&&) noexcept;
  YerlError& operator=(const YerlError&);
  YerlError& operator=(YerlError&&) noexcept;
  ~YerlError();

  // The shared constructor the decoders use for malformed input.
  static YerlError decode_error(std::string text) { return DecodeError{std::move(text)}; }
  static YerlError container_deleted(ContainerID id) {
    return ContainerDeleted{std::make_shared<const ContainerID>(std::move(id))};
  }
  static YerlError containers_not_found(std::vector<ContainerID> ids) {
    return ContainersNotFound{std::make_shared<const std::vector<ContainerID>>(std::move(ids))};
  }

  size_t kind() const { return v_.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V& get() const {
    return std::get<V>(v_);
  }
  const Variant& variant() const { return v_; }

  // The display text.
  std::string to_string() const;
  // The variant name and its fields, e.g. OutOfBound { pos: 3, len: 2, info: "x" }.
  std::string debug_string() const;

  // Same variant and same display text.
  friend bool operator==(const YerlError& a, const YerlError& b) {
    return a.kind() == b.kind() && a.to_string() == b.to_string();
  }

 private:
  Variant v_;
};

// The error of export operations.
class YerlEncodeError {
 public:
  struct FrontiersNotFound {
    std::string text;
  };
  struct ShallowSnapshotIncompatibleWithOldFormat {};
  struct UnknownContainer {};
  struct InternalError {
    std::string text;
  };
  using Variant = std::variant<FrontiersNotFound, ShallowSnapshotIncompatibleWithOldFormat, UnknownContainer,
                               InternalError>;

  YerlEncodeError() : v_(InternalError{}) {}
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  YerlEncodeError(V v) : v_(std::move(v)) {}  // NOLINT

  // NotFoundError and Unknown keep their texts, FrontiersNotFound gives its ID's text; every
  // other error becomes InternalError with its display text.
  static YerlEncodeError from(const YerlError& e);

  size_t kind() const { return v_.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V& get() const {
    return std::get<V>(v_);
  }

  std::string to_string() const;

  friend bool operator==(const YerlEncodeError& a, const YerlEncodeError& b) {
    return a.kind() == b.kind() && a.to_string() == b.to_string();
  }

 private:
  Variant v_;
};

// Where in the source a call was made. Our own, because the compilers we build with do not all
// provide SourcePos with this standard library; the builtins serve both.
class SourcePos {
 public:
#if defined(__clang__)
  static constexpr SourcePos current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                     unsigned column = __builtin_COLUMN()) noexcept {
    return SourcePos(file, line, column);
  }
#else
  static constexpr SourcePos current(std::source_location where = std::source_location::current()) noexcept {
    return SourcePos(where.file_name(), where.line(), where.column());
  }
#endif
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourcePos(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};

// "{message} at {file}:{line}:{column}", followed by "\nBacktrace:\n" and a stack trace when the
// environment variable YERL_BACKTRACE is set to something other than "0".
std::string format_internal_error_message(std::string_view message, SourcePos where = SourcePos::current());

// Stops the process with format_internal_error_message's text on stderr. For broken invariants
// only, never for bad input.
[[noreturn]] void internal_error(std::string_view message, SourcePos where = SourcePos::current());

// Information-level diagnostic lines, written to stderr as "info: {line}" only while enabled: from
// the start when the environment variable YERL_LOG is "info", or through set_info_logging.
// Warnings and errors are always written.
bool info_logging();
void set_info_logging(bool on);
void log_info(std::string_view line);

}  // namespace yerl

#define YERL_INTERNAL_ERROR(message) ::yerl::internal_error((message), ::yerl::SourcePos::current())
// Stops the process when `cond` is false: an invariant the engine itself keeps.
#define YERL_ASSERT(cond)                                            \
  do {                                                               \
    if (!(cond)) ::yerl::internal_error("assertion failed: " #cond); \
  } while (0)
