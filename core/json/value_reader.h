// Reads records from a `Value` already in memory, with the calls of the text `Reader`, so one
// record reader template serves both (core/json/codec.h).
//
// Its errors have no place (line 0). Objects are visited in their sorted key order and hold each
// key once, so no duplicate key can arise; an array with more elements than a record or pair takes
// fails with "invalid length N, expected fewer elements in array".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"
#include "core/json/reader.h"
#include "core/json/value.h"

namespace core::json {

class ValueReader {
 public:
  // `root` must outlive the reader.
  explicit ValueReader(const Value& root) : cur_(&root) {}
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  bool read_null(bool& was_null);
  bool read_string(std::string& out, std::string_view expected = kExpectString);
  bool read_f64(double& out);
  bool read_i64(int64_t& out);
  bool read_bool(bool& out);
  bool read_value(Value& out);
  bool skip_value() { return true; }

  bool begin_record(std::string_view expected, Form& form);
  bool begin_array(std::string_view expected);
  bool next_element(bool& more);
  bool end_array();
  bool next_key(std::string_view& key, bool& more);
  bool end_object();

  bool fail_in(std::string message, char close);
  bool fail_after(std::string message);

 private:
  bool wrong_type(std::string_view expected);

  struct Frame {
    const Value* container;
    size_t next;  // index of the next element or member
  };
  const Value* cur_;  // the value the next read takes
  std::vector<Frame> frames_;
  Error error_;
};

// How an invalid-type message names a value: "null", "boolean `true`", "integer `3`",
// "floating point `3.0`", "string \"a\"", "sequence" or "map".
std::string describe(const Value& v);

}  // namespace core::json
