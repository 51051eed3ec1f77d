// Engine errors: every display text, the conversions and the internal error text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/base/error.h"

namespace yerl {
namespace base_error_test {

// Each row pairs an error with its full display text, and the row's position is checked against
// kind(). The table therefore has to list the variant's alternatives in their declared order, one
// row each: a new alternative needs a row at the same position.
TEST(YerlErrorTest, DisplayTexts) {
  using E = YerlError;
  struct Case {
    YerlError error;
    std::string text;
  };
  // Argument order differs between rows that look alike. OutOfBound{5, 3, ...} gives the position
  // and then the length, while the tree's IndexOutOfBound{2, 5} gives the length 2 and then the
  // index 5. An ID is built as peer and counter but printed as counter@peer, so ID(7, 3) reads
  // 3@7. A tree error held in a YerlError gets the prefix "Movable Tree Error: " before its own
  // text.
  const Case cases[] = {
      {E::UnmatchedContext{1, 2}, "Context's client_id(1) does not match Container's client_id(2)"},
      {E::DecodeVersionVectorError{}, "Decode error: Version vector error. Please provide correct version."},
      {E::decode_error("bad"), "Decode error: (bad)"},
      {E::DecodeDataCorruptionError{},
       "Decode error: The data is either corrupted or originates from an older version that is incompatible "
       "due "
       "to a breaking change."},
      {E::DecodeChecksumMismatchError{}, "Decode error: Checksum mismatch. The data is corrupted."},
      {E::IncompatibleFutureEncodingError{3},
       "Decode error: Encoding version \"3\" is incompatible. Yerl's encoding is backward compatible but not "
       "forward compatible. Please upgrade the version of Yerl to support this version of the exported "
       "data."},
      {E::JsError{"x"}, "Js error (x)"},
      {E::LockError{}, "Cannot get lock or the lock is poisoned"},
      {E::DuplicatedTransactionError{}, "Each AppState can only have one transaction at a time"},
      {E::NotFoundError{"k"}, "Cannot find (k)"},
      {E::TransactionError{"t"}, "Transaction error (t)"},
      {E::OutOfBound{5, 3, "here"}, "Index out of bound. The given pos is 5, but the length is 3. here"},
      {E::UsedOpID{ID(7, 3)},
       "Every op id should be unique. ID 3@7 has been used. You should use a new PeerID to edit the "
       "content. "},
      {E::ConcurrentOpsWithSamePeerID{9, 4, 2},
       "Concurrent ops with the same peer id is not allowed. PeerID: 9, LastCounter: 4, CurrentCounter: 2"},
      {YerlTreeError(YerlTreeError::IndexOutOfBound{2, 5}),
       "Movable Tree Error: The index(5) should be <= the length of children (2)"},
      {E::ArgErr{"a"}, "Invalid argument (a)"},
      {E::AutoCommitNotStarted{},
       "Auto commit has not started. The doc is readonly when detached and detached editing is not enabled."},
      {E::StyleConfigMissing{InternalString("bold")},
       "Style configuration missing for \"(InternalString(\"bold\"))\". Please provide the style "
       "configuration "
       "using `configTextStyle` on your Yerl doc."},
      {E::Unknown{"u"}, "Unknown Error (u)"},
      {E::FrontiersNotFound{ID(1, 0)}, "The given ID (0@1) is not contained by the doc"},
      {E::ImportWhenInTxn{}, "Cannot import when the doc is in a transaction"},
      {E::MisuseDetachedContainer{"get_attached"},
       "The given method (get_attached) is not allowed when the container is detached. You should insert the "
       "container to the doc first."},
      {E::NotImplemented{"this"}, "Not implemented: this"},
      {E::ReattachAttachedContainer{}, "Reattach a container that is already attached"},
      {E::EditWhenDetached{}, "Edit is not allowed when the doc is in the detached mode."},
      {E::UndoInvalidIdSpan{ID(1, 0)}, "The given ID (0@1) is not contained by the doc"},
      {E::UndoWithDifferentPeerId{1, 2}, "PeerID cannot be changed. Expected: 1, Actual: 2"},
      {E::UndoGroupAlreadyStarted{}, "There is already an active undo group, call `group_end` first"},
      {E::InvalidJsonSchema{}, "There is no active undo group, call `group_start` first"},
      {E::UTF8InUnicodeCodePoint{3},
       "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode"},
      {E::UTF16InUnicodeCodePoint{3},
       "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode"},
      {E::EndIndexLessThanStartIndex{4, 2}, "The end index cannot be less than the start index"},
      {E::InvalidRootContainerName{}, "Invalid root container name! Don't include '/' or '\\0'"},
      {E::ImportUpdatesThatDependsOnOutdatedVersion{},
       "Import Failed: The dependencies of the importing updates are not included in the shallow history of "
       "the "
       "doc."},
      {E::SwitchToVersionBeforeShallowRoot{},
       "You cannot switch a document to a version before the shallow history's start version."},
      {E::container_deleted(ContainerID::new_normal(ID(12, 5), ContainerType::Map)),
       "The container cid:5@12:Map is deleted. You cannot apply the op on a deleted container."},
      {E::InvalidPeerID{},
       "You cannot set the `PeerID` with `PeerID::MAX`, which is an internal specific value"},
      {E::containers_not_found({ContainerID::new_normal(ID(12, 5), ContainerType::Map),
                                ContainerID::new_root("r", ContainerType::Text)}),
       "The containers [Normal(Map 5@12), Root(\"r\" Text)] are not found in the doc"},
      {E::ImportUnsupportedEncodingMode{}, "Import failed: Deprecated encoding mode"},
  };
  size_t kind = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    // The expected kind goes up by one per row. A row left out in the middle makes this fail for
    // every row after it, so the first failure marks the place; the row's text is added to the
    // message to identify it.
    EXPECT_EQ(c.error.kind(), kind++) << c.text;  // the table above is in declaration order
  }
  // The loop cannot notice an alternative missing from the end of the table, since the rows before
  // it still match. Comparing the number of rows with the size of the variant closes that gap.
  EXPECT_EQ(kind, std::variant_size_v<YerlError::Variant>);
}

// These are the tree errors' own texts, without the prefix they get inside a YerlError. A TreeID
// prints in its structural form, which begins with its type name, so messages that also say TreeID
// have the word twice. Kinds are not checked here, so the order of rows is free.
TEST(YerlErrorTest, TreeErrorTexts) {
  using T = YerlTreeError;
  struct Case {
    YerlTreeError error;
    std::string text;
  };
  const Case cases[] = {
      {T::CyclicMoveError{}, "`Cycle move` occurs when moving tree nodes."},
      {T::InvalidParent{}, "The provided parent id is invalid"},
      {T::TreeNodeParentNotFound{TreeID(1, 2)},
       "The parent of tree node is not found TreeID { peer: 1, counter: 2 }"},
      {T::TreeNodeNotExist{TreeID(1, 2)}, "TreeID TreeID { peer: 1, counter: 2 } doesn't exist"},
      {T::IndexOutOfBound{2, 5}, "The index(5) should be <= the length of children (2)"},
      {T::FractionalIndexNotEnabled{},
       "Fractional index is not enabled, you should enable it first by "
       "`YerlTree::set_enable_fractional_index`"},
      {T::TreeNodeDeletedOrNotExist{TreeID(1, 2)},
       "TreeID TreeID { peer: 1, counter: 2 } is deleted or does not exist"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every text that differs.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(YerlErrorTest, DebugTexts) {
  // The debug form follows the payload. Named fields print as a record, with strings quoted.
  EXPECT_EQ(YerlError(YerlError::OutOfBound{1, 2, "i"}).debug_string(),
            "OutOfBound { pos: 1, len: 2, info: \"i\" }");
  // An error without payload prints as its bare name, without braces.
  EXPECT_EQ(YerlError(YerlError::LockError{}).debug_string(), "LockError");
  // A single unnamed payload is wrapped in parentheses after the name.
  EXPECT_EQ(YerlError::decode_error("x").debug_string(), "DecodeError(\"x\")");
  // Nested errors apply the same forms inside each other: the outer name TreeError wraps the bare
  // InvalidParent.
  EXPECT_EQ(YerlError(YerlTreeError(YerlTreeError::InvalidParent{})).debug_string(),
            "TreeError(InvalidParent)");
}

// Conversion to an export error sorts by kind. NotFoundError and FrontiersNotFound both become the
// missing frontiers error, the latter with its ID as text, 0@1. Unknown hands over its bare
// message, so "boom" appears without the "Unknown Error" wording, while LockError hands over its
// whole display text.
TEST(YerlEncodeErrorTest, ConversionFromEngineErrors) {
  struct Case {
    YerlError from;
    std::string text;
  };
  const Case cases[] = {
      {YerlError::NotFoundError{"v"}, "The frontiers are not found in this doc: v"},
      {YerlError::FrontiersNotFound{ID(1, 0)}, "The frontiers are not found in this doc: 0@1"},
      {YerlError::Unknown{"boom"}, "Export failed: boom"},
      {YerlError::LockError{}, "Export failed: Cannot get lock or the lock is poisoned"},
  };
  for (const auto& c : cases) EXPECT_EQ(YerlEncodeError::from(c.from).to_string(), c.text);
  // This error and the next are built directly, as no engine error in the table above converts to
  // them.
  EXPECT_EQ(YerlEncodeError(YerlEncodeError::UnknownContainer{}).to_string(),
            "Cannot export shallow snapshot with unknown container type. Please upgrade the Yerl version.");
  EXPECT_EQ(
      YerlEncodeError(YerlEncodeError::ShallowSnapshotIncompatibleWithOldFormat{}).to_string(),
      "Shallow snapshot incompatible with old snapshot format. Use new snapshot format or avoid shallow "
      "snapshots for storage.");
}

TEST(InternalErrorTest, MessageCarriesThePlace) {
  // The variable may be set in the environment that runs the tests, and the check for a missing
  // backtrace below would then fail, so it is cleared first.
  unsetenv("YERL_BACKTRACE");
  const std::string text = format_internal_error_message("no pending change");
  EXPECT_TRUE(text.starts_with("no pending change at ")) << text;
  // The caller passes only a message, yet the text has to name this source file, followed by a
  // colon. The line number is left out of the check so that edits above do not break it.
  EXPECT_NE(text.find("base_error_test.cc:"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nBacktrace:\n"), std::string::npos);
  // The last argument, 1, makes setenv replace an existing value. The same process now expects a
  // backtrace where it expected none before, so the setting has to be read at each call and not
  // kept from the first.
  setenv("YERL_BACKTRACE", "1", 1);
  EXPECT_NE(format_internal_error_message("x").find("\nBacktrace:\n"), std::string::npos);
  // The environment belongs to the whole process, so the variable is cleared again for tests that
  // run later.
  unsetenv("YERL_BACKTRACE");
}

TEST(InternalErrorDeathTest, StopsTheProcess) {
  // The statement runs in a child process, and the pattern is matched against what that child
  // writes to its error stream. The ".*" allows for whatever directory precedes the file name.
  // GoogleTest runs suites whose names end in DeathTest ahead of the others.
  EXPECT_DEATH(YERL_INTERNAL_ERROR("broken invariant"), "broken invariant at .*base_error_test.cc:");
}

}  // namespace base_error_test
}  // namespace yerl
