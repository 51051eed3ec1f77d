/*
 * Turns the engine's error variants into text and stops the process on broken invariants. The text
 * methods hand the held variant to a set of lambdas through std::visit: to_string gives the
 * wording for users, debug_string the variant's name. A tree error nested in an engine error is
 * rendered by its own class and set into the outer text. YerlEncodeError::from reduces an engine
 * error to an export error, falling back on to_string. internal_error prints a message with its
 * source position and an optional stack trace, then aborts. Information lines depend on one atomic
 * flag that takes its first value from the environment.
 */
#include "engine/base/error.h"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace yerl {

namespace {

// Inherits the call operators of all the lambdas given, so that overload resolution picks the one
// whose parameter matches the struct the variant holds. The visitors below have no catch-all
// lambda, so a struct added to a Variant stops the build until each visitor of that Variant
// handles it.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// An argument of a third integer type, such as uint32_t, converts equally well to both overloads
// and makes the call ambiguous.
std::string num(uint64_t v) { return std::to_string(v); }
std::string num(int32_t v) { return std::to_string(v); }

// Two ids give "[a, b]" in their debug forms, an empty list gives "[]".
std::string containers_debug(const std::vector<ContainerID>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += debug_string(ids[i]);
  }
  return out + "]";
}

}  // namespace

std::string YerlTreeError::to_string() const {
  return std::visit(
      Overload{
          [](const CyclicMoveError&) -> std::string { return "`Cycle move` occurs when moving tree nodes."; },
          [](const InvalidParent&) -> std::string { return "The provided parent id is invalid"; },
          [](const TreeNodeParentNotFound& e) {
            // The yerl:: is needed: inside a member function a plain debug_string finds the
            // class's own method, which takes no argument, and the lookup stops there. The same
            // holds for to_string below.
            return "The parent of tree node is not found " + yerl::debug_string(e.id);
          },
          [](const TreeNodeNotExist& e) { return "TreeID " + yerl::debug_string(e.id) + " doesn't exist"; },
          [](const IndexOutOfBound& e) {
            return "The index(" + num(e.index) + ") should be <= the length of children (" + num(e.len) + ")";
          },
          [](const FractionalIndexNotEnabled&) -> std::string {
            return "Fractional index is not enabled, you should enable it first by "
                   "`YerlTree::set_enable_fractional_index`";
          },
          [](const TreeNodeDeletedOrNotExist& e) {
            return "TreeID " + yerl::debug_string(e.id) + " is deleted or does not exist";
          },
      },
      v_);
}

// Also supplies the inner part of YerlError::debug_string, where an invalid parent reads
// "TreeError(InvalidParent)". The names are typed by hand, so renaming a struct leaves its text as
// it was.
std::string YerlTreeError::debug_string() const {
  return std::visit(
      Overload{
          [](const CyclicMoveError&) -> std::string { return "CyclicMoveError"; },
          [](const InvalidParent&) -> std::string { return "InvalidParent"; },
          [](const TreeNodeParentNotFound& e) {
            return "TreeNodeParentNotFound(" + yerl::debug_string(e.id) + ")";
          },
          [](const TreeNodeNotExist& e) { return "TreeNodeNotExist(" + yerl::debug_string(e.id) + ")"; },
          [](const IndexOutOfBound& e) {
            return "IndexOutOfBound { len: " + num(e.len) + ", index: " + num(e.index) + " }";
          },
          [](const FractionalIndexNotEnabled&) -> std::string { return "FractionalIndexNotEnabled"; },
          [](const TreeNodeDeletedOrNotExist& e) {
            return "TreeNodeDeletedOrNotExist(" + yerl::debug_string(e.id) + ")";
          },
      },
      v_);
}

// A copy shares the container ids held by shared_ptr with its source; they are const, so neither
// can change them for the other.
YerlError::YerlError(const YerlError&) = default;
YerlError::YerlError(YerlError&&) noexcept = default;
YerlError& YerlError::operator=(const YerlError&) = default;
YerlError& YerlError::operator=(YerlError&&) noexcept = default;
YerlError::~YerlError() = default;

// std::visit needs one result type for all alternatives. Lambdas that return a bare literal
// therefore state -> S, or they would deduce const char*; those that concatenate already yield a
// string. Equality and YerlEncodeError::from use this text too, so a change of wording reaches
// beyond what users read.
std::string YerlError::to_string() const {
  using S = std::string;
  return std::visit(
      Overload{
          [](const UnmatchedContext& e) {
            return "Context's client_id(" + num(e.expected) + ") does not match Container's client_id(" +
                   num(e.found) + ")";
          },
          [](const DecodeVersionVectorError&) -> S {
            return "Decode error: Version vector error. Please provide correct version.";
          },
          [](const DecodeError& e) { return "Decode error: (" + e.text + ")"; },
          [](const DecodeDataCorruptionError&) -> S {
            return "Decode error: The data is either corrupted or originates from an older version that is "
                   "incompatible due to a breaking change.";
          },
          [](const DecodeChecksumMismatchError&) -> S {
            return "Decode error: Checksum mismatch. The data is corrupted.";
          },
          [](const IncompatibleFutureEncodingError& e) {
            return "Decode error: Encoding version \"" + num(e.version) +
                   "\" is incompatible. Yerl's encoding is backward compatible but not forward compatible. "
                   "Please upgrade the version of Yerl to support this version of the exported data.";
          },
          [](const JsError& e) { return "Js error (" + e.text + ")"; },
          [](const LockError&) -> S { return "Cannot get lock or the lock is poisoned"; },
          [](const DuplicatedTransactionError&) -> S {
            return "Each AppState can only have one transaction at a time";
          },
          [](const NotFoundError& e) { return "Cannot find (" + e.text + ")"; },
          [](const TransactionError& e) { return "Transaction error (" + e.text + ")"; },
          [](const OutOfBound& e) {
            return "Index out of bound. The given pos is " + num(e.pos) + ", but the length is " +
                   num(e.len) + ". " + e.info;
          },
          [](const UsedOpID& e) {
            return "Every op id should be unique. ID " + yerl::to_string(e.id) +
                   " has been used. You should use a new PeerID to edit the content. ";
          },
          [](const ConcurrentOpsWithSamePeerID& e) {
            return "Concurrent ops with the same peer id is not allowed. PeerID: " + num(e.peer) +
                   ", LastCounter: " + num(e.last_counter) + ", CurrentCounter: " + num(e.current);
          },
          [](const TreeError& e) { return "Movable Tree Error: " + e.error.to_string(); },
          [](const ArgErr& e) { return "Invalid argument (" + e.text + ")"; },
          [](const AutoCommitNotStarted&) -> S {
            return "Auto commit has not started. The doc is readonly when detached and detached editing is "
                   "not "
                   "enabled.";
          },
          [](const StyleConfigMissing& e) {
            return "Style configuration missing for \"(" + yerl::debug_string(e.key) +
                   ")\". Please provide the style configuration using `configTextStyle` on your Yerl doc.";
          },
          [](const Unknown& e) { return "Unknown Error (" + e.text + ")"; },
          [](const FrontiersNotFound& e) {
            return "The given ID (" + yerl::to_string(e.id) + ") is not contained by the doc";
          },
          [](const ImportWhenInTxn&) -> S { return "Cannot import when the doc is in a transaction"; },
          [](const MisuseDetachedContainer& e) {
            // There is no operator+ for a string_view and a literal here, hence the conversion.
            // The struct only borrows the characters, so they must outlive the error and its
            // copies.
            return "The given method (" + S(e.method) +
                   ") is not allowed when the container is detached. You should insert the container to the "
                   "doc "
                   "first.";
          },
          [](const NotImplemented& e) { return "Not implemented: " + S(e.what); },
          [](const ReattachAttachedContainer&) -> S {
            return "Reattach a container that is already attached";
          },
          [](const EditWhenDetached&) -> S {
            return "Edit is not allowed when the doc is in the detached mode.";
          },
          [](const UndoInvalidIdSpan& e) {
            // The wording equals that of FrontiersNotFound; kind() and the debug form tell the two
            // apart, and operator== compares the kind as well.
            return "The given ID (" + yerl::to_string(e.id) + ") is not contained by the doc";
          },
          [](const UndoWithDifferentPeerId& e) {
            return "PeerID cannot be changed. Expected: " + num(e.expected) + ", Actual: " + num(e.actual);
          },
          [](const UndoGroupAlreadyStarted&) -> S {
            return "There is already an active undo group, call `group_end` first";
          },
          [](const InvalidJsonSchema&) -> S {
            return "There is no active undo group, call `group_start` first";
          },
          [](const UTF8InUnicodeCodePoint&) -> S {
            // The position is not in this text. As operator== compares kind and display text, two
            // of these errors at positions 3 and 9 are equal; debug_string shows the difference.
            return "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode";
          },
          [](const UTF16InUnicodeCodePoint&) -> S {
            return "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode";
          },
          [](const EndIndexLessThanStartIndex&) -> S {
            return "The end index cannot be less than the start index";
          },
          [](const InvalidRootContainerName&) -> S {
            return "Invalid root container name! Don't include '/' or '\\0'";
          },
          [](const ImportUpdatesThatDependsOnOutdatedVersion&) -> S {
            // The ImportStatus this variant carries appears in neither text form; a caller that
            // wants to know what was imported reads it with get<>().
            return "Import Failed: The dependencies of the importing updates are not included in the shallow "
                   "history of the doc.";
          },
          [](const SwitchToVersionBeforeShallowRoot&) -> S {
            return "You cannot switch a document to a version before the shallow history's start version.";
          },
          [](const ContainerDeleted& e) {
            // The pointer must be set, which YerlError::container_deleted sees to. The list of
            // ContainersNotFound has the same precondition, met by containers_not_found; both
            // apply to debug_string too.
            return "The container " + yerl::to_string(*e.container) +
                   " is deleted. You cannot apply the op on a deleted container.";
          },
          [](const InvalidPeerID&) -> S {
            return "You cannot set the `PeerID` with `PeerID::MAX`, which is an internal specific value";
          },
          [](const ContainersNotFound& e) {
            return "The containers " + containers_debug(*e.containers) + " are not found in the doc";
          },
          [](const ImportUnsupportedEncodingMode&) -> S { return "Import failed: Deprecated encoding mode"; },
      },
      v_);
}

std::string YerlError::debug_string() const {
  using S = std::string;
  // Takes a string_view, so the std::string texts and the string_view names both convert to it.
  // Lambdas that call q capture it by reference, which holds because std::visit runs them before
  // this function returns.
  auto q = [](std::string_view s) { return quote_debug(s); };
  return std::visit(
      Overload{
          [](const UnmatchedContext& e) {
            return "UnmatchedContext { expected: " + num(e.expected) + ", found: " + num(e.found) + " }";
          },
          [](const DecodeVersionVectorError&) -> S { return "DecodeVersionVectorError"; },
          [&](const DecodeError& e) { return "DecodeError(" + q(e.text) + ")"; },
          [](const DecodeDataCorruptionError&) -> S { return "DecodeDataCorruptionError"; },
          [](const DecodeChecksumMismatchError&) -> S { return "DecodeChecksumMismatchError"; },
          [](const IncompatibleFutureEncodingError& e) {
            return "IncompatibleFutureEncodingError(" + num(e.version) + ")";
          },
          [&](const JsError& e) { return "JsError(" + q(e.text) + ")"; },
          [](const LockError&) -> S { return "LockError"; },
          [](const DuplicatedTransactionError&) -> S { return "DuplicatedTransactionError"; },
          [&](const NotFoundError& e) { return "NotFoundError(" + q(e.text) + ")"; },
          [&](const TransactionError& e) { return "TransactionError(" + q(e.text) + ")"; },
          [&](const OutOfBound& e) {
            return "OutOfBound { pos: " + num(e.pos) + ", len: " + num(e.len) + ", info: " + q(e.info) + " }";
          },
          [](const UsedOpID& e) { return "UsedOpID { id: " + yerl::debug_string(e.id) + " }"; },
          [](const ConcurrentOpsWithSamePeerID& e) {
            return "ConcurrentOpsWithSamePeerID { peer: " + num(e.peer) +
                   ", last_counter: " + num(e.last_counter) + ", current: " + num(e.current) + " }";
          },
          [](const TreeError& e) { return "TreeError(" + e.error.debug_string() + ")"; },
          [&](const ArgErr& e) { return "ArgErr(" + q(e.text) + ")"; },
          [](const AutoCommitNotStarted&) -> S { return "AutoCommitNotStarted"; },
          [](const StyleConfigMissing& e) { return "StyleConfigMissing(" + yerl::debug_string(e.key) + ")"; },
          [&](const Unknown& e) { return "Unknown(" + q(e.text) + ")"; },
          [](const FrontiersNotFound& e) { return "FrontiersNotFound(" + yerl::debug_string(e.id) + ")"; },
          [](const ImportWhenInTxn&) -> S { return "ImportWhenInTxn"; },
          [&](const MisuseDetachedContainer& e) {
            return "MisuseDetachedContainer { method: " + q(e.method) + " }";
          },
          [&](const NotImplemented& e) { return "NotImplemented(" + q(e.what) + ")"; },
          [](const ReattachAttachedContainer&) -> S { return "ReattachAttachedContainer"; },
          [](const EditWhenDetached&) -> S { return "EditWhenDetached"; },
          [](const UndoInvalidIdSpan& e) { return "UndoInvalidIdSpan(" + yerl::debug_string(e.id) + ")"; },
          [](const UndoWithDifferentPeerId& e) {
            return "UndoWithDifferentPeerId { expected: " + num(e.expected) + ", actual: " + num(e.actual) +
                   " }";
          },
          [](const UndoGroupAlreadyStarted&) -> S { return "UndoGroupAlreadyStarted"; },
          [](const InvalidJsonSchema&) -> S { return "InvalidJsonSchema"; },
          [](const UTF8InUnicodeCodePoint& e) {
            return "UTF8InUnicodeCodePoint { pos: " + num(e.pos) + " }";
          },
          [](const UTF16InUnicodeCodePoint& e) {
            return "UTF16InUnicodeCodePoint { pos: " + num(e.pos) + " }";
          },
          [](const EndIndexLessThanStartIndex& e) {
            return "EndIndexLessThanStartIndex { start: " + num(e.start) + ", end: " + num(e.end) + " }";
          },
          [](const InvalidRootContainerName&) -> S { return "InvalidRootContainerName"; },
          [](const ImportUpdatesThatDependsOnOutdatedVersion&) -> S {
            return "ImportUpdatesThatDependsOnOutdatedVersion";
          },
          [](const SwitchToVersionBeforeShallowRoot&) -> S { return "SwitchToVersionBeforeShallowRoot"; },
          [](const ContainerDeleted& e) {
            return "ContainerDeleted { container: " + yerl::debug_string(*e.container) + " }";
          },
          [](const InvalidPeerID&) -> S { return "InvalidPeerID"; },
          [](const ContainersNotFound& e) {
            return "ContainersNotFound { containers: " + containers_debug(*e.containers) + " }";
          },
          [](const ImportUnsupportedEncodingMode&) -> S { return "ImportUnsupportedEncodingMode"; },
      },
      v_);
}

// The tests for single kinds must come before the last line, which accepts every error. Each
// is<>() guards its get<>(), which throws std::bad_variant_access when another variant is held.
YerlEncodeError YerlEncodeError::from(const YerlError& e) {
  if (e.is<YerlError::NotFoundError>()) return FrontiersNotFound{e.get<YerlError::NotFoundError>().text};
  if (e.is<YerlError::FrontiersNotFound>())
    return FrontiersNotFound{yerl::to_string(e.get<YerlError::FrontiersNotFound>().id)};
  // Takes the bare text, so Unknown{"x"} ends up as "Export failed: x"; by way of to_string it
  // would read "Export failed: Unknown Error (x)".
  if (e.is<YerlError::Unknown>()) return InternalError{e.get<YerlError::Unknown>().text};
  // ArgErr{"x"} arrives here and is later shown as "Export failed: Invalid argument (x)". Its kind
  // is lost, and only the wording still tells what it was.
  return InternalError{e.to_string()};
}

std::string YerlEncodeError::to_string() const {
  return std::visit(
      Overload{
          [](const FrontiersNotFound& e) { return "The frontiers are not found in this doc: " + e.text; },
          [](const ShallowSnapshotIncompatibleWithOldFormat&) -> std::string {
            return "Shallow snapshot incompatible with old snapshot format. Use new snapshot format or "
                   "avoid shallow snapshots for storage.";
          },
          [](const UnknownContainer&) -> std::string {
            return "Cannot export shallow snapshot with unknown container type. Please upgrade the "
                   "Yerl version.";
          },
          [](const InternalError& e) { return "Export failed: " + e.text; },
      },
      v_);
}

std::string format_internal_error_message(std::string_view message, SourcePos where) {
  std::string out(message);
  out += " at ";
  out += where.file_name();
  out += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column());
  const char* env = std::getenv("YERL_BACKTRACE");
  // Unset, empty and "0" leave the trace out; any other value, even "false", turns it on. The
  // variable is read anew for each message.
  if (env != nullptr && *env != '\0' && std::string_view(env) != "0") {
    void* frames[64];
    // backtrace fills no more entries than it is told, so a deeper stack is cut to its 64
    // innermost frames.
    int n = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, n);
    out += "\nBacktrace:\n";
    for (int i = 0; i < n; ++i) {
      // backtrace_symbols returns null when it cannot allocate; each frame then gives a "?" line,
      // which still shows the depth.
      out += names != nullptr ? names[i] : "?";
      out += '\n';
    }
    // The array and its strings are one malloc block, so the strings must not be freed one by one.
    // Freeing null does nothing.
    std::free(names);
  }
  return out;
}

namespace {
// Being local to the function, the flag is set up on first use, so logging also works from static
// initializers of other files, and the language makes that setup thread-safe. YERL_LOG is read
// just that once; later changes to it have no effect.
std::atomic<bool>& info_flag() {
  static std::atomic<bool> on = [] {
    const char* env = std::getenv("YERL_LOG");
    // The null test must come first, as a string_view cannot be made from null. The match is
    // exact: "INFO" leaves logging off.
    return env != nullptr && std::string_view(env) == "info";
  }();
  return on;
}
}  // namespace

// Relaxed order is enough because the flag guards no other data; a thread that sees a change late
// writes or drops a few lines.
bool info_logging() { return info_flag().load(std::memory_order_relaxed); }

// info_flag() completes the setup from YERL_LOG before the store, so the explicit choice wins even
// when this is the first use.
void set_info_logging(bool on) { info_flag().store(on, std::memory_order_relaxed); }

void log_info(std::string_view line) {
  if (!info_logging()) return;
  // A string_view need not end in a null byte, so its length goes along as the precision, which
  // printf takes as an int. A null byte inside the line ends the output early.
  std::fprintf(stderr, "info: %.*s\n", static_cast<int>(line.size()), line.data());
}

void internal_error(std::string_view message, SourcePos where) {
  std::string text = format_internal_error_message(message, where);
  // The text is an argument and not the format, so a percent sign in the message prints as it is.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // abort runs no destructors or atexit handlers, so the text has to be written and flushed before
  // it. It does not return, as [[noreturn]] requires.
  std::abort();
}

}  // namespace yerl
