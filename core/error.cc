/*
 * Puts the errors into words: a sheet error's kind picks a fixed prefix that goes before its
 * stored detail, a key error maps to a whole sentence, and a rejected id is quoted in a phrase.
 */
#include "core/error.h"

namespace core {

// The text "31/02" with the reason "no such day" is kept as "31/02: no such day"; message() then
// puts the date prefix before it.
DocError DocError::date(std::string_view text, std::string_view reason) {
  std::string detail(text);
  detail.append(": ").append(reason);
  return {Kind::Date, std::move(detail)};
}

std::string DocError::message() const {
  std::string_view prefix;
  switch (kind_) {
    case Kind::Sheet:
      prefix = "couldn't read the sheet: ";
      break;
    case Kind::Date:
      prefix = "couldn't read a date: ";
      break;
    case Kind::Document:
      prefix = "the document: ";
      break;
    case Kind::NoSheet:
      prefix = "the document doesn't hold a sheet: ";
      break;
    case Kind::Unwritten:
      prefix = "couldn't write the sheet: ";
      break;
  }
  std::string m(prefix);
  m.append(detail_);
  return m;
}

std::string_view message(CryptoError e) {
  switch (e) {
    case CryptoError::WrongKey:
      return "That isn't this workspace's password, or the file was changed on the way.";
    case CryptoError::KeyNotMade:
      return "The workspace's key couldn't be made.";
    case CryptoError::NotSealed:
      return "The system's random source failed, so it couldn't be sealed.";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::string not_an_id(std::string_view text) {
  std::string m(text);
  m.append(" isn't an id");
  return m;
}

}  // namespace core
