#include "core/publish/board.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/json/writer.h"
#include "core/linkcards/link_kind.h"
#include "core/sync/primitives.h"
#include "core/web/chars.h"

namespace core::publish {

namespace {

constexpr size_t kTextLimit = 300;  // characters kept of an alternative text or a document name

void put_number(std::string& out, double v) {
  if (std::isfinite(v)) {
    json::append_double(out, v);
  } else {
    out.append("null");
  }
}

// The longest number text: a sign, 17 digits, a point and a signed three-digit exponent.
constexpr size_t kNumberRoom = 26;

// Writes k / 10^places for k = `v` scaled and rounded, as the JSON writer writes that double, at
// `at` (which has kNumberRoom bytes); answers the end. The shortest text that reads back to the
// double nearest k / 10^places is k's own digits while k has at most 15 of them (any two such
// decimals are different doubles), so boards of many points skip the general search.
char* write_rounded(char* at, double v, int places) {
  const double scale = places == 1 ? 10 : 100;
  double whole_value = v;  // values from 2^52 on have no fraction to round
  if (std::isfinite(v) && std::fabs(v) < 4503599627370496.0) {
    const double x = v * scale;
    // std::round, without its call: x less its whole part is exact below 2^52.
    auto whole = static_cast<int64_t>(x);
    const double rest = x - static_cast<double>(whole);
    whole += rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0;
    const auto k = static_cast<uint64_t>(whole < 0 ? -whole : whole);
    if (k < 1000000000000000) {
      if (std::signbit(x)) *at++ = '-';  // as std::round keeps it, -0.0 included
      const uint64_t fraction = places == 1 ? k % 10 : k % 100;
      at = std::to_chars(at, at + 20, places == 1 ? k / 10 : k / 100).ptr;
      *at++ = '.';
      if (places == 1) {
        *at++ = static_cast<char>('0' + fraction);
      } else {
        *at++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) *at++ = static_cast<char>('0' + fraction % 10);
      }
      return at;
    }
    whole_value = std::round(x) / scale;
  }
  std::string text;
  put_number(text, whole_value);
  return std::copy(text.begin(), text.end(), at);
}

void put_rounded(std::string& out, double v, int places) {
  char buffer[kNumberRoom];
  out.append(buffer, write_rounded(buffer, v, places));
}

void put_one(std::string& out, double v) { put_rounded(out, v, 1); }
void put_two(std::string& out, double v) { put_rounded(out, v, 2); }

// Texts reach the board as UTF-8 even when handed bytes that are not.
void put_text(std::string& out, std::string_view text) { json::append_string(out, web::lossy_utf8(text)); }

void put_key(std::string& out, std::string_view key) {
  json::append_string(out, key);
  out.push_back(':');
}

// 0..255 from a component clamped to 0..1; not a number gives 0.
void put_byte(std::string& out, double v) {
  if (std::isnan(v)) v = 0;
  const double clamped = v < 0 ? 0 : v > 1 ? 1 : v;
  out.append(std::to_string(static_cast<int>(std::round(clamped * 255))));
}

void put_three(std::string& out, const PublishColor& c) {
  out.push_back('[');
  put_byte(out, c.r), out.push_back(',');
  put_byte(out, c.g), out.push_back(',');
  put_byte(out, c.b);
  out.push_back(']');
}

void put_four(std::string& out, const PublishColor& c) {
  put_three(out, c);
  out.back() = ',';
  put_two(out, c.a);
  out.push_back(']');
}

// The first `limit` characters (Unicode scalar values) of `text`.
std::string_view first_characters(std::string_view text, size_t limit) {
  size_t count = 0;
  size_t end = text.size();
  web::for_each_code_point(text, [&](char32_t, size_t at, size_t) {
    if (count++ == limit && end == text.size()) end = at;
  });
  return text.substr(0, end);
}

}  // namespace

std::string file_name(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  const crypto::Digest digest = crypto::sha256(crypto::bytes_of(data));
  std::string name;
  name.reserve(2 * digest.size());
  for (const uint8_t b : digest) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

void Board::add_stroke(std::string_view tool, const PublishColor& color, std::span<const PublishPoint> points,
                       const std::optional<std::vector<double>>& pressures,
                       const std::optional<std::string>& fill, const std::optional<PublishColor>& wash,
                       double width) {
  const double top = area_.y + area_.h;
  const size_t room = (2 * points.size() + (pressures ? pressures->size() : 0)) * (kNumberRoom + 1);
  begin_item(room);
  std::string& out = parts_.back();
  out.push_back('{');
  put_key(out, "c");
  put_four(out, color);
  if (fill) {
    out.push_back(',');
    put_key(out, "fill");
    put_text(out, *fill);
  }
  out.append(R"(,"k":"ink","p":[)");
  // The many numbers of a stroke are written into scratch room and appended at once.
  if (scratch_.size() < room) scratch_.resize(room);
  char* end = scratch_.data();
  for (const PublishPoint& p : points) {
    end = write_rounded(end, p.x - area_.x, 1);
    *end++ = ',';
    end = write_rounded(end, top - p.y, 1);
    *end++ = ',';
  }
  out.append(scratch_.data(), end - (points.empty() ? 0 : 1));
  out.push_back(']');
  if (pressures) {
    out.append(R"(,"pr":[)");
    end = scratch_.data();
    for (const double pressure : *pressures) {
      end = write_rounded(end, pressure, 2);
      *end++ = ',';
    }
    out.append(scratch_.data(), end - (pressures->empty() ? 0 : 1));
    out.push_back(']');
  }
  out.push_back(',');
  put_key(out, "tool");
  put_text(out, tool);
  out.push_back(',');
  put_key(out, "w");
  put_one(out, width);
  if (wash) {
    out.push_back(',');
    put_key(out, "wash");
    put_four(out, *wash);
  }
  out.push_back('}');
}

std::string Board::add_picture(const PublishRect& frame, std::string data,
                               const std::optional<std::string>& link,
                               const std::optional<std::string>& alt) {
  Picture picture{
      file_name(data), {frame.x - area_.x, (area_.y + area_.h) - (frame.y + frame.h), frame.w, frame.h},
      std::nullopt,    std::nullopt,
      std::nullopt,    std::nullopt};
  if (link && linkcards::is_web_link(*link)) picture.link = *link;
  if (alt) {
    const std::string_view trimmed = web::trim_white(*alt);
    if (!trimmed.empty()) picture.alt = std::string(first_characters(trimmed, kTextLimit));
  }
  files_.insert_or_assign(picture.file, std::move(data));
  const std::string text = picture_text(picture);
  begin_item(text.size());
  picture.part = parts_.size() - 1;
  picture.begin = parts_.back().size();
  parts_.back().append(text);
  picture.end = parts_.back().size();
  std::string name = picture.file;
  pictures_.push_back(std::move(picture));
  return name;
}

bool Board::add_file(std::string_view picture, std::string data, std::string_view name) {
  if (!data.starts_with("%PDF")) return false;
  for (auto it = pictures_.rbegin(); it != pictures_.rend(); ++it) {
    Picture* found = &*it;
    if (found->file != picture) continue;
    found->doc = file_name(data);
    found->doc_name = std::string(first_characters(name, kTextLimit));
    files_.insert_or_assign(*found->doc, std::move(data));
    const std::string text = picture_text(*found);
    const size_t old_size = found->end - found->begin;
    parts_[found->part].replace(found->begin, old_size, text);
    found->end = found->begin + text.size();
    for (auto later = it.base(); later != pictures_.end() && later->part == found->part; ++later) {
      later->begin = later->begin - old_size + text.size();
      later->end = later->end - old_size + text.size();
    }
    return true;
  }
  return false;
}

void Board::add_preview(std::string data) {
  preview_ = file_name(data);
  files_.insert_or_assign(*preview_, std::move(data));
}

namespace {

constexpr size_t kPartSize = size_t(16) << 20;
// The first piece is reserved far larger: its pages are only touched as they are written, and a
// board that fits in it is handed out as it is, without joining.
constexpr size_t kFirstPartSize = size_t(64) << 20;
// A board under this size gives back the room reserved for it.
constexpr size_t kSmallBoard = size_t(1) << 20;

// Faulting in the fresh pages of a big board one by one costs several times more than writing
// it; whole huge pages (a hint the system may ignore) cut those faults several hundredfold.
void prefer_huge_pages(std::string& text) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const auto start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (start + text.capacity()) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)text;
#endif
}

}  // namespace

Board::Board(const PublishRect& area) : area_(area) {
  std::string& text = parts_.emplace_back();
  text.append(R"({"box":[)");
  for (const double v : {area_.x, area_.y, area_.w, area_.h}) put_one(text, v), text.push_back(',');
  text.back() = ']';
  text.append(R"(,"items":[)");
}

void Board::begin_item(size_t room) {
  // Room for the item's words and numbers besides `room`.
  room += 256;
  if (parts_.back().size() + room + 1 > parts_.back().capacity()) {
    size_t size = parts_.size() == 1 ? kFirstPartSize : kPartSize;
    if (parts_.back().size() + room + 1 > size) {
      parts_.emplace_back();
      size = kPartSize;
    }
    parts_.back().reserve(std::max(size, parts_.back().size() + room + 1));
    prefer_huge_pages(parts_.back());
  }
  if (items_++ > 0) parts_.back().push_back(',');
}

std::string Board::picture_text(const Picture& picture) const {
  std::string out;
  out.push_back('{');
  if (picture.alt) {
    put_key(out, "alt");
    put_text(out, *picture.alt);
    out.push_back(',');
  }
  out.append(R"("b":[)");
  for (const double v : picture.box) put_one(out, v), out.push_back(',');
  out.back() = ']';
  if (picture.doc) {
    out.append(R"(,"doc":)");
    put_text(out, *picture.doc);
    out.append(R"(,"docName":)");
    put_text(out, *picture.doc_name);
  }
  out.append(R"(,"f":)");
  put_text(out, picture.file);
  out.append(R"(,"k":"pic")");
  if (picture.link) {
    out.append(R"(,"link":)");
    put_text(out, *picture.link);
  }
  out.push_back('}');
  return out;
}

PublishMade Board::finish(std::string_view title, const PublishColor& pad, bool dots,
                          const PublishColor& dot) && {
  std::string tail;
  tail.append(R"(],"pad":{"color":)");
  put_three(tail, pad);
  tail.append(R"(,"dot":)");
  put_four(tail, dot);
  tail.append(dots ? R"(,"dots":true})" : R"(,"dots":false})");
  if (preview_) {
    tail.append(R"(,"preview":)");
    put_text(tail, *preview_);
  }
  tail.append(R"(,"title":)");
  put_text(tail, title);
  tail.append(R"(,"v":1})");
  if (parts_.size() == 1) {
    std::string out = std::move(parts_.front());
    out.append(tail);
    if (out.size() < kSmallBoard) out.shrink_to_fit();
    return PublishMade{std::move(out), std::move(files_)};
  }
  size_t size = tail.size();
  for (const std::string& part : parts_) size += part.size();
  std::string out;
  out.reserve(size);
  prefer_huge_pages(out);
  for (std::string& part : parts_) {
    out.append(part);
    std::string().swap(part);
  }
  out.append(tail);
  return PublishMade{std::move(out), std::move(files_)};
}

}  // namespace core::publish
