#include "core/publish/board.h"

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

// `v` rounded to 1 / `scale`, halves away from zero. Doubles this large hold no fraction, and
// scaling them could overflow.
double rounded(double v, double scale) {
  if (std::fabs(v) >= 4503599627370496.0) return v;
  return std::round(v * scale) / scale;
}

void put_number(std::string& out, double v) {
  if (std::isfinite(v)) {
    json::append_double(out, v);
  } else {
    out.append("null");
  }
}

void put_one(std::string& out, double v) { put_number(out, rounded(v, 10)); }
void put_two(std::string& out, double v) { put_number(out, rounded(v, 100)); }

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
  std::string out;
  out.reserve(64 + points.size() * 14);
  out.push_back('{');
  put_key(out, "c");
  put_four(out, color);
  if (fill) {
    out.push_back(',');
    put_key(out, "fill");
    put_text(out, *fill);
  }
  out.append(R"(,"k":"ink","p":[)");
  for (const PublishPoint& p : points) {
    put_one(out, p.x - area_.x);
    out.push_back(',');
    put_one(out, top - p.y);
    out.push_back(',');
  }
  if (!points.empty()) out.pop_back();
  out.push_back(']');
  if (pressures) {
    out.append(R"(,"pr":[)");
    for (const double pressure : *pressures) put_two(out, pressure), out.push_back(',');
    if (!pressures->empty()) out.pop_back();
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
  items_.emplace_back(std::move(out));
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
  std::string name = picture.file;
  items_.emplace_back(std::move(picture));
  return name;
}

bool Board::add_file(std::string_view picture, std::string data, std::string_view name) {
  if (!data.starts_with("%PDF")) return false;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    auto* found = std::get_if<Picture>(&*it);
    if (!found || found->file != picture) continue;
    found->doc = file_name(data);
    found->doc_name = std::string(first_characters(name, kTextLimit));
    files_.insert_or_assign(*found->doc, std::move(data));
    return true;
  }
  return false;
}

void Board::add_preview(std::string data) {
  preview_ = file_name(data);
  files_.insert_or_assign(*preview_, std::move(data));
}

void Board::write_picture(std::string& out, const Picture& picture) const {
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
}

PublishMade Board::finish(std::string_view title, const PublishColor& pad, bool dots,
                          const PublishColor& dot) && {
  size_t size = 256 + title.size();
  for (const Item& item : items_) {
    if (const auto* text = std::get_if<std::string>(&item)) size += text->size() + 1;
  }
  std::string out;
  out.reserve(size);
  out.append(R"({"box":[)");
  for (const double v : {area_.x, area_.y, area_.w, area_.h}) put_one(out, v), out.push_back(',');
  out.back() = ']';
  out.append(R"(,"items":[)");
  for (const Item& item : items_) {
    if (const auto* text = std::get_if<std::string>(&item)) {
      out.append(*text);
    } else {
      write_picture(out, std::get<Picture>(item));
    }
    out.push_back(',');
  }
  if (!items_.empty()) out.pop_back();
  out.append(R"(],"pad":{"color":)");
  put_three(out, pad);
  out.append(R"(,"dot":)");
  put_four(out, dot);
  out.append(dots ? R"(,"dots":true})" : R"(,"dots":false})");
  if (preview_) {
    out.append(R"(,"preview":)");
    put_text(out, *preview_);
  }
  out.append(R"(,"title":)");
  put_text(out, title);
  out.append(R"(,"v":1})");
  return PublishMade{std::move(out), std::move(files_)};
}

}  // namespace core::publish
