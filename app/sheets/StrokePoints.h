// A stroke's points, read as a vector of them. Copies share one buffer until one of them changes
// (which copies it first), and an opened sheet's points share the live document's buffer of them.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/geometry/Geometry.h"

namespace sheets {

class StrokePoints {
 public:
  using Point = shell::Point;
  // Each point's x then y as little-endian doubles, relative to an origin: the document's form.
  using Bytes = std::vector<uint8_t>;
  static_assert(std::endian::native == std::endian::little, "points are held as the document holds them");

  // Carries the buffer's place and the origin itself, so a loop over the points reads them from
  // registers rather than through the holder.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Point;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Point;
    const_iterator() = default;
    Point operator*() const { return plus(get(at_)); }
    Point operator[](difference_type n) const { return plus(get(at_ + n * difference_type(kSize))); }
    struct Arrow {
      Point p;
      const Point* operator->() const { return &p; }
    };
    Arrow operator->() const { return {**this}; }
    const_iterator& operator++() { return at_ += kSize, *this; }
    const_iterator operator++(int) {
      const_iterator was = *this;
      at_ += kSize;
      return was;
    }
    const_iterator& operator--() { return at_ -= kSize, *this; }
    const_iterator operator--(int) {
      const_iterator was = *this;
      at_ -= kSize;
      return was;
    }
    const_iterator& operator+=(difference_type n) { return at_ += n * difference_type(kSize), *this; }
    const_iterator& operator-=(difference_type n) { return at_ -= n * difference_type(kSize), *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return (a.at_ - b.at_) / 16;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    friend class StrokePoints;
    const_iterator(const uint8_t* at, Point origin) : at_(at), x_(origin.x), y_(origin.y) {}
    Point plus(Point p) const { return {p.x + x_, p.y + y_}; }
    const uint8_t* at_ = nullptr;
    double x_ = -0.0;
    double y_ = -0.0;
  };
  using iterator = const_iterator;
  using value_type = Point;
  using size_type = size_t;

  StrokePoints() = default;
  // Each converts, as the vector it stands for did.
  StrokePoints(std::initializer_list<Point> points) { assign(points.begin(), points.end()); }
  StrokePoints(const std::vector<Point>& points) { assign(points.begin(), points.end()); }  // NOLINT
  template <std::input_iterator It>
  StrokePoints(It first, It last) {
    assign(first, last);
  }
  // The document's buffer of points relative to `origin`, shared: each point reads as its bytes
  // plus the origin, which the document chose so that this gives back the points it was given.
  static StrokePoints shared(std::shared_ptr<const Bytes> relative, Point origin) {
    StrokePoints out;
    if (!relative || relative->size() < kSize) return out;
    // Held as it is whatever its points (a line that crosses zero has negative zeros, which plus
    // zero would lose): it is the document's, so it is changed only in a copy (one of the
    // document's may have been made const).
    out.bytes_ = std::move(relative);
    out.origin_ = origin;
    out.borrowed_ = true;
    return out;
  }

  size_t size() const { return bytes_ ? bytes_->size() / kSize : 0; }
  bool empty() const { return size() == 0; }
  Point operator[](size_t i) const { return read(i); }
  Point at(size_t i) const {
    if (i >= size()) throw std::out_of_range("StrokePoints::at");
    return read(i);
  }
  Point front() const { return read(0); }
  Point back() const { return read(size() - 1); }
  const_iterator begin() const { return {bytes_ ? bytes_->data() : nullptr, origin_}; }
  const_iterator end() const { return {bytes_ ? bytes_->data() + bytes_->size() : nullptr, origin_}; }
  std::vector<Point> vector() const { return {begin(), end()}; }
  // Appends each point's x then y as they read, 16 bytes a point.
  void appendBytes(std::string& out) const {
    const size_t was = out.size();
    out.resize(was + size() * kSize);
    writeBytes(out.data() + was);
  }
  // Writes the same bytes to `to`, which has room for them.
  void writeBytes(char* to) const {
    if (!bytes_) return;
    if (exact()) {
      std::memcpy(to, bytes_->data(), bytes_->size());
      return;
    }
    const uint8_t* from = bytes_->data();
    const double x = origin_.x, y = origin_.y;
    for (size_t at = 0; at < bytes_->size(); at += kSize) {
      Point p = get(from + at);
      p.x += x;
      p.y += y;
      std::memcpy(to + at, &p.x, 8);
      std::memcpy(to + at + 8, &p.y, 8);
    }
  }
  // Whether both read from the one buffer.
  bool sharesWith(const StrokePoints& other) const { return bytes_ && bytes_ == other.bytes_; }
  const std::shared_ptr<const Bytes>& bytes() const { return bytes_; }

  // Changes; each first makes the buffer this one's own when it is not.
  void clear() {
    bytes_.reset();
    origin_ = kExact;
    borrowed_ = false;
  }
  void reserve(size_t n) { own(n)->reserve(n * kSize); }
  void push_back(const Point& p) {
    Bytes& b = *own(size() + 1);
    const size_t at = b.size();
    b.resize(at + kSize);
    put(b.data() + at, p);
  }
  void set(size_t i, const Point& p) { put(own(size())->data() + i * kSize, p); }
  // f(point) changes the point at `i`.
  template <class F>
  void change(size_t i, F&& f) {
    Point p = read(i);
    f(p);
    set(i, p);
  }
  void resize(size_t n, const Point& fill = {}) {
    Bytes& b = *own(n);
    const size_t was = b.size() / kSize;
    b.resize(n * kSize);
    for (size_t i = was; i < n; ++i) put(b.data() + i * kSize, fill);
  }
  // Each point p becomes f(p).
  template <class F>
  void transform(F&& f) {
    Bytes& b = *own(size());
    for (size_t at = 0; at < b.size(); at += kSize) put(b.data() + at, f(get(b.data() + at)));
  }
  // Each point moved by (dx, dy).
  void moveBy(double dx, double dy) {
    transform([dx, dy](Point p) { return Point{p.x + dx, p.y + dy}; });
  }
  template <class It>
  void assign(It first, It last) {
    auto b = std::make_shared<Bytes>();
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      b->reserve(size_t(std::distance(first, last)) * kSize);
    for (; first != last; ++first) {
      const Point p = *first;
      const size_t at = b->size();
      b->resize(at + kSize);
      put(b->data() + at, p);
    }
    origin_ = kExact;
    borrowed_ = false;
    if (b->empty())
      bytes_.reset();
    else
      bytes_ = std::move(b);
  }

  // Point by point, as numbers, as the vector compared.
  friend bool operator==(const StrokePoints& a, const StrokePoints& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (a.bytes_ == b.bytes_ && a.origin_.x == b.origin_.x && a.origin_.y == b.origin_.y) return true;
    for (size_t i = 0; i < n; ++i)
      if (!(a.read(i) == b.read(i))) return false;
    return true;
  }
  friend bool operator==(const StrokePoints& a, const std::vector<Point>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
      if (!(a.read(i) == b[i])) return false;
    return true;
  }

 private:
  static constexpr size_t kSize = 16;
  // Negative zero added to a double gives it unchanged: points of their own are kept as they are.
  static constexpr Point kExact{-0.0, -0.0};

  static Point get(const uint8_t* at) {
    Point p;
    std::memcpy(&p.x, at, 8);
    std::memcpy(&p.y, at + 8, 8);
    return p;
  }
  static void put(uint8_t* at, const Point& p) {
    std::memcpy(at, &p.x, 8);
    std::memcpy(at + 8, &p.y, 8);
  }
  static bool isExact(const Point& origin) {
    return std::bit_cast<uint64_t>(origin.x) == std::bit_cast<uint64_t>(kExact.x) &&
           std::bit_cast<uint64_t>(origin.y) == std::bit_cast<uint64_t>(kExact.y);
  }
  bool exact() const { return isExact(origin_); }
  Point read(size_t i) const {
    const Point p = get(bytes_->data() + i * kSize);
    return {p.x + origin_.x, p.y + origin_.y};
  }
  // The buffer, this one's alone and holding the points as they read, room made for `room`.
  Bytes* own(size_t room) {
    if (bytes_ && exact() && !borrowed_ && bytes_.use_count() == 1) return const_cast<Bytes*>(bytes_.get());
    auto b = std::make_shared<Bytes>();
    b->reserve(room * kSize);
    if (bytes_) {
      if (exact()) {
        b->assign(bytes_->begin(), bytes_->end());
      } else {
        b->resize(bytes_->size());
        for (size_t i = 0, n = size(); i < n; ++i) put(b->data() + i * kSize, read(i));
      }
    }
    Bytes* raw = b.get();
    bytes_ = std::move(b);
    origin_ = kExact;
    borrowed_ = false;
    return raw;
  }

  std::shared_ptr<const Bytes> bytes_;
  Point origin_ = kExact;
  bool borrowed_ = false;  // the buffer is the document's
};

}  // namespace sheets
