// The core's errors and their texts: short lower-case phrases after a fixed prefix for sheet
// errors, whole sentences for the workspace key errors.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The error of everything that turns sheet text, sheet records and sheet documents into one
// another. Each kind carries one detail text.
class DocError {
 public:
  enum class Kind { Sheet, Date, Document, NoSheet, Unwritten };

  // A sheet or sheet record failed to read (or write); the detail is the JSON reader's text.
  static DocError sheet(std::string detail) { return {Kind::Sheet, std::move(detail)}; }
  // A date text failed to read; the detail is "text: reason".
  static DocError date(std::string_view text, std::string_view reason);
  // The document engine failed; the detail is its message.
  static DocError document(std::string detail) { return {Kind::Document, std::move(detail)}; }
  // The ids of the sheets involved disagree; the detail names them.
  static DocError no_sheet(std::string detail) { return {Kind::NoSheet, std::move(detail)}; }
  // A sheet's file or folder could not be written; the detail names it, `code` is the system's
  // error number of the step that failed (0 when none is known), which says what a user can do.
  static DocError unwritten(std::string detail, int code) {
    DocError e{Kind::Unwritten, std::move(detail)};
    e.code_ = code;
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  int code() const { return code_; }
  // The kind's prefix, then the detail unchanged: "couldn't read the sheet: ...".
  std::string message() const;

  bool operator==(const DocError&) const = default;

 private:
  DocError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  int code_ = 0;
};

// The error of the workspace encryption.
// WrongKey: a blob or sealed name that does not open. KeyNotMade: the password stretching
// failed. NotSealed: no nonce could be had, so nothing was sealed.
enum class CryptoError { WrongKey, KeyNotMade, NotSealed };
std::string_view message(CryptoError e);

// "{text} isn't an id": a text handed in as an id that is none.
std::string not_an_id(std::string_view text);

}  // namespace core
