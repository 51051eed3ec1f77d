// The core's own form of a sheet, as its engine document holds it: every stroke and picture in
// one list in drawing order, each stroke keyed and its points relative to its position.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/boxed.h"
#include "core/records/card.h"
#include "core/records/pin.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::doc {

// A placed picture, file, link or card; its frame is the node's position and this size.
struct Picture {
  double w = 0;
  double h = 0;
  std::optional<std::string> file;  // below the sheet folder's files/
  std::optional<std::string> link;
  std::optional<std::string> title;
  std::optional<std::string> words;  // found in the picture
  Boxed<Card> card;                  // most pictures have none
  bool operator==(const Picture&) const = default;
};

// The five kinds of stroke.
struct Ink {
  Boxed<std::string> fill;  // a stencil shape's; most ink has none
  Boxed<TieV1> tie;         // its ends a and b relative to the node's position; few strokes have one
  bool operator==(const Ink&) const = default;
};
struct Sticker {
  std::string sticker;  // the picture's name in stickers/, without ".png"
  bool operator==(const Sticker&) const = default;
};
struct Words {
  std::string text;
  std::optional<double> font_size;
  std::optional<double> wrap;
  bool operator==(const Words&) const = default;
};
struct Note {
  std::optional<std::string> text;
  Rgba paper;
  double w = 0;  // the note hangs down from the node's position
  double h = 0;
  std::optional<bool> titled;
  std::optional<double> font_size;
  bool operator==(const Note&) const = default;
};
struct Area {
  std::optional<std::string> text;  // the area's name
  double w = 0;
  double h = 0;
  std::optional<double> font_size;
  bool operator==(const Area&) const = default;
};

// A stroke's points, never changed once made: copies of a sheet and the document's value of them
// share one buffer. It is held in the document's form, each point's x then y as little-endian
// doubles, so writing the points into the document or reading them back copies nothing.
class Points {
 public:
  using Bytes = std::vector<uint8_t>;
  static_assert(std::endian::native == std::endian::little, "points are held as the document holds them");

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Spot;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Spot;
    const_iterator() = default;
    explicit const_iterator(const uint8_t* at) : at_(at) {}
    Spot operator*() const { return spot_at(at_); }
    const_iterator& operator++() {
      at_ += kSize;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      at_ += kSize;
      return was;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const uint8_t* at_ = nullptr;
  };

  Points() = default;
  // Each converts, as the vector it stands for did.
  Points(std::span<const Spot> spots)
      : Points(made(spots.size(), [&](size_t i) { return spots[i]; })) {}           // NOLINT
  Points(const std::vector<Spot>& spots) : Points(std::span<const Spot>(spots)) {}  // NOLINT
  Points(std::initializer_list<Spot> spots) : Points(std::span<const Spot>(spots.begin(), spots.size())) {}
  // The points `spot_at` gives for 0 to n - 1.
  template <class F>
  static Points made(size_t n, F&& spot_at) {
    if (n == 0) return Points();
    auto bytes = std::make_shared<Bytes>(n * kSize);
    for (size_t i = 0; i < n; ++i) {
      const Spot p = spot_at(i);
      std::memcpy(bytes->data() + i * kSize, &p.x, 8);
      std::memcpy(bytes->data() + i * kSize + 8, &p.y, 8);
    }
    return Points(std::move(bytes));
  }
  // Shares the document's bytes, whose size is a whole number of points.
  static Points shared(std::shared_ptr<const Bytes> bytes) {
    if (!bytes || bytes->empty()) return Points();
    return Points(std::move(bytes));
  }

  size_t size() const { return bytes_ ? bytes_->size() / kSize : 0; }
  bool empty() const { return size() == 0; }
  Spot operator[](size_t i) const { return spot_at(bytes_->data() + i * kSize); }
  Spot front() const { return (*this)[0]; }
  Spot back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(bytes_ ? bytes_->data() : nullptr); }
  const_iterator end() const { return const_iterator(bytes_ ? bytes_->data() + bytes_->size() : nullptr); }
  std::vector<Spot> spots() const { return std::vector<Spot>(begin(), end()); }
  // The bytes, none when there are no points.
  const std::shared_ptr<const Bytes>& bytes() const { return bytes_; }

  // Point by point, as numbers (0 and -0 are the same point).
  friend bool operator==(const Points& a, const Points& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }
  // Bit for bit.
  friend bool same_bytes(const Points& a, const Points& b) {
    if (a.bytes_ == b.bytes_) return true;
    const size_t n = a.bytes_ ? a.bytes_->size() : 0;
    return n == (b.bytes_ ? b.bytes_->size() : 0) &&
           (n == 0 || std::memcmp(a.bytes_->data(), b.bytes_->data(), n) == 0);
  }

 private:
  static constexpr size_t kSize = 16;
  explicit Points(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}
  static Spot spot_at(const uint8_t* at) {
    Spot p;
    std::memcpy(&p.x, at, 8);
    std::memcpy(&p.y, at + 8, 8);
    return p;
  }

  std::shared_ptr<const Bytes> bytes_;
};

// A stroke's tool as sheet.json names it ("pencil", "gelPen", ...). The names the app draws with
// are each held once for every stroke; any other name is the stroke's own, on the heap.
class ToolName {
 public:
  ToolName() = default;
  ToolName(std::string_view name) {  // NOLINT: converts as the string it stands for did
    const auto& names = known();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        rep_ = i << 1 | 1;
        return;
      }
    }
    rep_ = reinterpret_cast<uintptr_t>(new std::string(name));
  }
  ToolName(const std::string& name) : ToolName(std::string_view(name)) {}  // NOLINT
  ToolName(const char* name) : ToolName(std::string_view(name)) {}         // NOLINT
  ToolName(const ToolName& other)
      : rep_(other.own() ? reinterpret_cast<uintptr_t>(new std::string(other.str())) : other.rep_) {}
  ToolName(ToolName&& other) noexcept : rep_(std::exchange(other.rep_, kBlank)) {}
  ToolName& operator=(const ToolName& other) {
    if (this != &other) *this = ToolName(other);
    return *this;
  }
  ToolName& operator=(ToolName&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = std::exchange(other.rep_, kBlank);
    }
    return *this;
  }
  ~ToolName() { release(); }

  const std::string& str() const {
    return own() ? *reinterpret_cast<const std::string*>(rep_) : known()[rep_ >> 1];
  }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT
  friend bool operator==(const ToolName& a, const ToolName& b) {
    // A name of its own is never one held once.
    return a.rep_ == b.rep_ || (a.own() && b.own() && a.str() == b.str());
  }

 private:
  // A name held once is its place in `known` shifted up over a set low bit; a name of its own
  // is the address of its string, whose low bit is clear.
  static constexpr uintptr_t kBlank = 1;
  static const std::array<std::string, 9>& known() {
    static const std::array<std::string, 9> names{"",      "pencil",  "eraser",  "gelPen", "highlighter",
                                                  "lasso", "stencil", "sticker", "pin"};
    return names;
  }
  bool own() const { return (rep_ & 1) == 0; }
  void release() {
    if (own()) delete reinterpret_cast<std::string*>(rep_);
  }
  uintptr_t rep_ = kBlank;
};

struct Stroke {
  ToolName tool;
  Rgba colour;
  Points points;                         // relative to the node's position
  Boxed<std::vector<double>> pressures;  // few strokes have them
  std::optional<double> size;
  Boxed<double> angle;  // few strokes are turned
  // Every kind but ink is rare and larger: held on the heap, each costs ink a pointer. A boxed kind
  // always holds its value.
  std::variant<Ink, Held<Sticker>, Held<Words>, Boxed<Note>, Boxed<Area>> kind;
  bool operator==(const Stroke&) const = default;

  // The kind, when it is K.
  template <class K>
  const K* as() const {
    if constexpr (std::is_same_v<K, Note> || std::is_same_v<K, Area>) {
      const auto* boxed = std::get_if<Boxed<K>>(&kind);
      return boxed && *boxed ? &**boxed : nullptr;
    } else if constexpr (std::is_same_v<K, Sticker> || std::is_same_v<K, Words>) {
      const auto* held = std::get_if<Held<K>>(&kind);
      return held ? &**held : nullptr;
    } else {
      return std::get_if<K>(&kind);
    }
  }
  template <class K>
  K* as() {
    if constexpr (std::is_same_v<K, Sticker> || std::is_same_v<K, Words>) {
      // Written through, a held kind is made its own rather than the shared default.
      auto* held = std::get_if<Held<K>>(&kind);
      return held ? &**held : nullptr;
    } else {
      return const_cast<K*>(std::as_const(*this).as<K>());
    }
  }
  // Calls `f` with the kind itself, boxed or not.
  template <class F>
  decltype(auto) visit_kind(F&& f) const {
    return std::visit([&](const auto& held) -> decltype(auto) { return f(unboxed(held)); }, kind);
  }
  template <class F>
  decltype(auto) visit_kind(F&& f) {
    return std::visit([&](auto& held) -> decltype(auto) { return f(unboxed(held)); }, kind);
  }

 private:
  template <class K>
  static K& unboxed(K& kind) {
    return kind;
  }
  template <class K>
  static K& unboxed(Boxed<K>& kind) {
    return *kind;
  }
  template <class K>
  static const K& unboxed(const Boxed<K>& kind) {
    return *kind;
  }
  template <class K>
  static K& unboxed(Held<K>& kind) {
    return *kind;
  }
  template <class K>
  static const K& unboxed(const Held<K>& kind) {
    return *kind;
  }
};

// One thing of a sheet.
struct CoreNode {
  Uuid id;
  double x = 0;  // a stroke's first point, a picture's frame origin
  double y = 0;
  Boxed<Uuid> group;  // most things are in none
  // Pictures are the fewer and the larger: held, one costs a stroke a pointer.
  std::variant<Held<Picture>, Stroke> body;

  const Picture* picture() const {
    const auto* held = std::get_if<Held<Picture>>(&body);
    return held ? &**held : nullptr;
  }
  Picture* picture() {
    auto* held = std::get_if<Held<Picture>>(&body);
    return held ? &**held : nullptr;
  }
  const Stroke* stroke() const { return std::get_if<Stroke>(&body); }
  Stroke* stroke() { return std::get_if<Stroke>(&body); }
  bool operator==(const CoreNode&) const = default;
};

// Pins and threads have the fields of their file records.
using CorePin = PinV1;
using CoreThread = ThreadV1;

// A whole sheet.
struct CoreSheet {
  std::vector<CoreNode> nodes;  // drawing order, first is bottom-most
  std::vector<CorePin> pins;
  std::vector<CoreThread> threads;
  std::optional<std::string> name;
  double created = 0;  // seconds since 1970, fractions kept
  double modified = 0;
  double canvas_w = 0;
  double canvas_h = 0;
  Uuid id;
  std::map<Uuid, Uuid> group_parents;  // child group to parent group
  bool operator==(const CoreSheet&) const = default;
};

// A fractional index: bytes compared unsigned, a prefix before what extends it. Keys are
// immutable. The short ones most sheets hold are kept in place in the key's 16 bytes, so the
// table of every thing's key stays small; longer ones are shared, so copies are cheap.
class OrderKey {
 public:
  explicit OrderKey(std::vector<uint8_t> bytes) {
    if (bytes.size() <= kInPlace) {
      rep_[0] = static_cast<uint8_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), rep_.begin() + 1);
    } else {
      auto* block = static_cast<Long*>(::operator new(sizeof(Long) + bytes.size()));
      new (block) Long{{1}, bytes.size()};
      std::memcpy(reinterpret_cast<uint8_t*>(block + 1), bytes.data(), bytes.size());
      set_long(block);
    }
  }
  OrderKey(const OrderKey& other) : rep_(other.rep_) {
    if (is_long()) long_block()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  OrderKey(OrderKey&& other) noexcept : rep_(other.rep_) { other.rep_[0] = 0; }
  OrderKey& operator=(const OrderKey& other) {
    if (this != &other) *this = OrderKey(other);
    return *this;
  }
  OrderKey& operator=(OrderKey&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = other.rep_;
      other.rep_[0] = 0;
    }
    return *this;
  }
  ~OrderKey() { release(); }

  std::span<const uint8_t> bytes() const {
    if (!is_long()) return std::span<const uint8_t>(rep_.data() + 1, rep_[0]);
    const Long* block = long_block();
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block + 1), block->size);
  }

  friend bool operator==(const OrderKey& a, const OrderKey& b) {
    return std::ranges::equal(a.bytes(), b.bytes());
  }
  friend std::strong_ordering operator<=>(const OrderKey& a, const OrderKey& b) {
    const auto x = a.bytes(), y = b.bytes();
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
  }

 private:
  // A longer key's count of holders and length, its bytes following.
  struct Long {
    std::atomic<size_t> refs;
    size_t size;
  };
  // The first byte is an in-place key's length, or kLong when the last eight point at a Long.
  static constexpr size_t kInPlace = 15;
  static constexpr uint8_t kLong = 0xff;
  bool is_long() const { return rep_[0] == kLong; }
  Long* long_block() const {
    Long* block;
    std::memcpy(&block, rep_.data() + 8, sizeof block);
    return block;
  }
  void set_long(Long* block) {
    rep_[0] = kLong;
    std::memcpy(rep_.data() + 8, &block, sizeof block);
  }
  void release() {
    if (!is_long()) return;
    Long* block = long_block();
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      block->~Long();
      ::operator delete(block);
    }
  }
  alignas(8) std::array<uint8_t, 16> rep_{};
};
static_assert(sizeof(OrderKey) == 16 && sizeof(void*) <= 8);

// The order key of every node, pin and thread, by id; the three share one table. The keys lie
// sorted by id in one array, as a tree's node for each would cost more than the key. What is set
// or removed waits in a list until the table is next read, so a sheet's keys set one by one are
// sorted once. A key found stays where it is until the next change.
class OrderKeys {
 public:
  using Entry = std::pair<Uuid, OrderKey>;
  using const_iterator = std::vector<Entry>::const_iterator;

  void insert_or_assign(const Uuid& id, OrderKey key) { waiting_.emplace_back(id, std::move(key)); }
  void erase(const Uuid& id) { waiting_.emplace_back(id, std::nullopt); }
  void clear() {
    sorted_.clear();
    waiting_.clear();
  }

  // The key of `id`, or none.
  const OrderKey* find(const Uuid& id) const {
    settle();
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                               [](const Entry& e, const Uuid& key) { return e.first < key; });
    return at != sorted_.end() && at->first == id ? &at->second : nullptr;
  }
  size_t size() const { return settle(), sorted_.size(); }
  // By id.
  const_iterator begin() const { return settle(), sorted_.cbegin(); }
  const_iterator end() const { return settle(), sorted_.cend(); }
  friend bool operator==(const OrderKeys& a, const OrderKeys& b) {
    a.settle();
    b.settle();
    return a.sorted_ == b.sorted_;
  }

 private:
  // Applies what waits, the last change of an id winning.
  void settle() const;

  mutable std::vector<Entry> sorted_;
  mutable std::vector<std::pair<Uuid, std::optional<OrderKey>>> waiting_;  // none: removed
};

}  // namespace core::doc
