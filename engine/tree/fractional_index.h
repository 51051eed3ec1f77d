// FractionalIndex: an order key of a tree node's children. Keys are byte strings compared
// byte-wise (a proper prefix first); between two keys a new one can usually be made, so a node
// can be placed anywhere without renumbering its siblings. Keys are stored and synchronised (the
// core keeps them as hexadecimal text), so every byte rule here is part of the format.
//
// Keys made here end with the terminator byte 0x80; a jittered key has random bytes after it.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yerl {

class FractionalIndex {
 public:
  static constexpr uint8_t kTerminator = 0x80;
  // A 32-bit word per call; its low byte becomes one jitter byte.
  using RandomSource = std::function<uint32_t()>;

  // The shared default key 0x80.
  FractionalIndex();
  static FractionalIndex default_index() { return FractionalIndex(); }
  // Wraps bytes unchanged: no terminator is added and nothing is checked.
  static FractionalIndex from_vec(std::vector<uint8_t> bytes);
  static FractionalIndex from_bytes(std::span<const uint8_t> bytes) {
    return from_vec(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  // A key strictly between the bounds (either may be absent), or nothing when these rules find
  // none (bounds equal or out of order, or no key between them).
  static std::optional<FractionalIndex> make(const FractionalIndex* lower, const FractionalIndex* upper);
  // As make, then the terminator and `jitter` random bytes. With neither bound the key is the
  // terminator and the jitter.
  static std::optional<FractionalIndex> new_jittered(const FractionalIndex* lower,
                                                     const FractionalIndex* upper, const RandomSource& rng,
                                                     uint8_t jitter);

  // n keys in ascending order strictly between the bounds, made by bisection so that their
  // lengths grow with log(n); empty for n = 0; nothing when lower >= upper or no key fits.
  static std::optional<std::vector<FractionalIndex>> generate_n_evenly(const FractionalIndex* lower,
                                                                       const FractionalIndex* upper,
                                                                       size_t n);
  static std::optional<std::vector<FractionalIndex>> generate_n_evenly_jittered(const FractionalIndex* lower,
                                                                                const FractionalIndex* upper,
                                                                                size_t n,
                                                                                const RandomSource& rng,
                                                                                uint8_t jitter);

  // The byte rules behind make. They return the new key without its terminator, or nothing when
  // there is none (new_before of bytes that are all 0, new_after of bytes that are all 255 or
  // empty). `reserve` only sizes the result for the bytes the caller appends.
  static std::optional<std::vector<uint8_t>> new_before(std::span<const uint8_t> bytes);
  static std::optional<std::vector<uint8_t>> new_after(std::span<const uint8_t> bytes);
  static std::optional<std::vector<uint8_t>> new_between(std::span<const uint8_t> lower,
                                                         std::span<const uint8_t> upper, size_t reserve);
  // Some key between two keys in order, read as bytes only: none only when there is none (upper
  // is lower followed by zero bytes alone). Its terminator and any bytes after it stay between.
  static std::optional<std::vector<uint8_t>> any_between(std::span<const uint8_t> lower,
                                                         std::span<const uint8_t> upper, size_t reserve);

  const std::vector<uint8_t>& bytes() const { return *bytes_; }
  // Two uppercase hexadecimal digits per byte: {0x7F, 0x80} is "7F80".
  std::string to_string() const;

  friend bool operator==(const FractionalIndex& a, const FractionalIndex& b) {
    return a.bytes() == b.bytes();
  }
  friend std::strong_ordering operator<=>(const FractionalIndex& a, const FractionalIndex& b);

 private:
  explicit FractionalIndex(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // shared by every copy
};

}  // namespace yerl

template <>
struct std::hash<yerl::FractionalIndex> {
  size_t operator()(const yerl::FractionalIndex& f) const noexcept;
};
