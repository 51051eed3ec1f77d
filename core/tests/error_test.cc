/*
 * Checks the exact wording of error messages, and that an unwritten error gives back the errno it
 * was made with.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/error.h"

namespace core {
namespace error_test {

TEST(Error, MessagesPutTheKindsPrefixBeforeTheDetail) {
  EXPECT_EQ(DocError::sheet("missing field `pins` at line 3 column 1").message(),
            "couldn't read the sheet: missing field `pins` at line 3 column 1");
  // The text that couldn't be read comes first, then the reason, joined by a colon.
  EXPECT_EQ(DocError::date("yesterday", "a character literal was not valid").message(),
            "couldn't read a date: yesterday: a character literal was not valid");
  // An empty detail still leaves the prefix whole, colon and space included.
  EXPECT_EQ(DocError::document("").message(), "the document: ");
  EXPECT_EQ(DocError::no_sheet("sheet A isn't B").message(),
            "the document doesn't hold a sheet: sheet A isn't B");
  EXPECT_EQ(DocError::unwritten("/s/sheet.json: Read-only file system", EROFS).message(),
            "couldn't write the sheet: /s/sheet.json: Read-only file system");
  EXPECT_EQ(DocError::unwritten("/s", EROFS).code(), EROFS);
  // CryptoError values have fixed sentences, with no prefix and no detail.
  EXPECT_EQ(message(CryptoError::WrongKey),
            "That isn't this workspace's password, or the file was changed on the way.");
  EXPECT_EQ(message(CryptoError::KeyNotMade), "The workspace's key couldn't be made.");
  EXPECT_EQ(not_an_id("banana"), "banana isn't an id");
}

}  // namespace error_test
}  // namespace core
