// Reading and writing of the sheet records through their field tables.
#include <xxhash.h>

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/field_bytes.h"
#include "core/json/codec.h"
#include "core/records/json_forms.h"
#include "core/text/unicode.h"

namespace core::json {

// A writer that takes each stroke's text from a SheetTextCache rather than writing it. With
// `cuts`, a kept text is not copied in: its place in the writer's text is noted with it instead.
class StrokeSplicer : public Writer {
 public:
  StrokeSplicer(SheetTextCache& cache, size_t reserve, std::vector<std::pair<size_t, std::string_view>>* cuts)
      : Writer(cache.layout(), KeyOrder::Sorted, reserve), cache_(cache), cuts_(cuts) {}
  void stroke(const StrokeV1& stroke) {
    const SheetTextCache::Piece piece = cache_.stroke(stroke, depth());
    if (cuts_ && piece.lasting) {
      raw({}, piece.non_finite);
      cuts_->emplace_back(text().size(), piece.text);
    } else {
      raw(piece.text, piece.non_finite);
    }
  }

 private:
  SheetTextCache& cache_;
  std::vector<std::pair<size_t, std::string_view>>* cuts_;
};

template <>
void write_record(StrokeSplicer& w, const StrokeV1& stroke) {
  w.stroke(stroke);
}

}  // namespace core::json

namespace core {

namespace {

// A reader failure of sheet text, as the sheet error carrying the placed message.
template <class T>
vova::Result<T, DocError> read_sheet_text(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (!r.ok()) return vova::err(DocError::sheet(r.error().text()));
  for (ImageV1& image : r->images) {
    if (image.title) bound_title(*image.title);
    if (image.card) bound_title(image.card->title);
  }
  return std::move(r).value();
}

}  // namespace

void bound_title(std::string& title) {
  // Every cluster takes a byte at least.
  if (title.size() <= kLongestTitle) return;
  title = text::cut_to(title, kLongestTitle);
}

vova::Result<Card, json::Error> Card::from_json(std::string_view text) { return json::read_text<Card>(text); }

vova::Result<Card, json::Error> Card::from_value(const json::Value& value) {
  return json::read_value<Card>(value);
}

json::Value Card::serialize() const { return json::write_value(*this); }

std::string Card::to_json() const {
  return json::write_text(*this, json::Layout::Compact, json::KeyOrder::Declared);
}

vova::Result<ImageV1, json::Error> ImageV1::from_value(const json::Value& value) {
  return json::read_value<ImageV1>(value);
}

std::optional<ImageV1> ImageV1::from_values(const json::Array& values, size_t& next) {
  while (next < values.size()) {
    auto image = from_value(values[next++]);
    if (image.ok()) return std::move(image).value();
  }
  return std::nullopt;
}

json::Value ImageV1::to_value() const { return json::write_value(*this); }

vova::Result<SheetV1, DocError> SheetV1::from_json(std::string_view text) {
  return read_sheet_text<SheetV1>(text);
}

namespace {

// About what the pretty text of the sheet takes, so that it is written with little regrowth: the
// keys and layout of a thing, its points and numbers, and the texts it carries.
size_t text_size(const SheetV1& sheet) {
  size_t size = 1024 + (sheet.group_parents.size() + sheet.pins.size() + sheet.threads.size()) * 160;
  for (const ImageV1& image : sheet.images) {
    size += 400;
    for (const auto* text : {&image.file, &image.link, &image.title, &image.words})
      size += *text ? (*text)->size() : 0;
    if (image.card) size += 600;
  }
  for (const StrokeV1& stroke : sheet.strokes) {
    size += 420 + stroke.points.size() * 64 + (stroke.text ? stroke.text->size() : 0);
    if (stroke.pressures) size += stroke.pressures->size() * 28;
  }
  return size;
}

void write_sheet(json::Writer& w, const SheetV1& sheet) { json::write_record(w, sheet); }

}  // namespace

std::string SheetV1::to_json() const {
  json::Writer w(json::Layout::Pretty, json::KeyOrder::Sorted, text_size(*this));
  write_sheet(w, *this);
  return w.take();
}

vova::Result<std::string, DocError> SheetV1::to_readable_json() const {
  json::Writer w(json::Layout::Pretty, json::KeyOrder::Sorted, text_size(*this));
  write_sheet(w, *this);
  if (w.non_finite() > 0) {
    return vova::err(
        DocError::sheet("a number that isn't finite can't be written, as the sheet wouldn't read again"));
  }
  return w.take();
}

void SheetV1::write_json(const std::function<void(std::string_view)>& piece) const {
  json::Writer w(json::Layout::Pretty, json::KeyOrder::Sorted, size_t(1) << 16);
  w.drain_to(piece);
  write_sheet(w, *this);
  w.finish();
}

namespace {

// A stroke's fields as bytes, the same to the bit only for the same stroke.
class Fed : public FieldBytes<Fed> {
 public:
  using FieldBytes::add;
  using FieldBytes::FieldBytes;
  void add(const Spot& spot) { add(spot.x), add(spot.y); }
  void add(const Extent& extent) { add(extent.w), add(extent.h); }
  void add(const Rgba& colour) { add(colour.r), add(colour.g), add(colour.b), add(colour.a); }
  void add(const TieV1& tie) {
    add(tie.id), add(tie.from), add(tie.to), add(tie.a), add(tie.b), add(tie.seed), add(tie.head);
  }
  void add(const StickyNoteV1& note) { add(note.paper), add(note.size), add(note.titled); }
  void add(const AreaV1& area) { add(area.size); }
  template <class T>
  void add(const Boxed<T>& value) {
    mark(value.has_value());
    if (value) add(*value);
  }
};

}  // namespace

// A field added to strokes must be fed below too.
static_assert(json::detail::field_count<StrokeV1> == 17);

SheetTextCache::Digest SheetTextCache::digest(const StrokeV1& stroke) {
  thread_local std::string bytes;
  Fed fed(bytes);
  fed.add(stroke.tool), fed.add(stroke.color), fed.add(stroke.points), fed.add(stroke.size);
  fed.add(stroke.sticker), fed.add(stroke.angle), fed.add(stroke.text), fed.add(stroke.font_size);
  fed.add(stroke.wrap), fed.add(stroke.fill), fed.add(stroke.tie), fed.add(stroke.group);
  fed.add(stroke.note), fed.add(stroke.z), fed.add(stroke.key), fed.add(stroke.pressures);
  fed.add(stroke.area);
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64};
}

SheetTextCache::Piece SheetTextCache::stroke(const StrokeV1& stroke, size_t depth) {
  const size_t place = met_++;
  if (same_ && place < same_->size() && (*same_)[place] && place < previous_.size()) {
    const Placed at = previous_[place];
    if (at.kept && at.kept->written == at.written && at.kept->depth == depth) {
      at.kept->generation = generation_;
      placing_.push_back(at);
      return {at.kept->text, at.kept->non_finite, true};
    }
  }
  auto write = [&](std::string& text) {
    json::Writer w(layout_, json::KeyOrder::Sorted, 420 + stroke.points.size() * 64);
    w.nest(depth);
    json::write_record(w, stroke);
    text = w.take();
    return w.non_finite();
  };
  if (!stroke.key) {
    placing_.push_back({});
    const size_t non_finite = write(loose_);
    return {loose_, non_finite};
  }
  Kept& kept = strokes_[*stroke.key];
  const Digest now = digest(stroke);
  if (kept.generation == 0 || kept.depth != depth || kept.stroke != now) {
    // Another stroke with the key, met earlier in this write, may still be needing the kept text.
    if (kept.generation == generation_) {
      placing_.push_back({});
      const size_t non_finite = write(loose_);
      return {loose_, non_finite};
    }
    kept.non_finite = write(kept.text);
    kept.stroke = now;
    kept.depth = depth;
    kept.written = ++writes_;
  }
  kept.generation = generation_;
  placing_.push_back({&kept, kept.written});
  return {kept.text, kept.non_finite, true};
}

void SheetTextCache::set_layout(json::Layout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  // Every kept text is in the other layout.
  strokes_.clear();
  placed_.clear();
  previous_.clear();
  pieces_.clear();
}

json::Layout sheet_layout(std::string_view text) {
  const size_t open = text.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || text[open] != '{') return json::Layout::Pretty;
  const size_t next = text.find_first_not_of(" \t", open + 1);
  return next != std::string_view::npos && (text[next] == '\n' || text[next] == '\r') ? json::Layout::Pretty
                                                                                      : json::Layout::Compact;
}

vova::Result<void, DocError> SheetTextCache::write(const SheetV1& sheet, std::string& out,
                                                   const std::vector<bool>* same) {
  // Room to grow into: reserved to each sheet's size anew, the room of a sheet being drawn on
  // would be too small, and fresh, at nearly every write.
  if (const size_t need = text_size(sheet); out.capacity() < need) out.reserve(need + need / 4);
  return run(sheet, out, same, nullptr);
}

vova::Result<void, DocError> SheetTextCache::compose(const SheetV1& sheet, const std::vector<bool>* same) {
  std::vector<std::pair<size_t, std::string_view>> cuts;
  cuts.reserve(sheet.strokes.size());
  auto written = run(sheet, own_, same, &cuts);
  if (!written) return written;
  pieces_.reserve(2 * cuts.size() + 1);
  const std::string_view own = own_;
  size_t from = 0;
  for (const auto& [at, text] : cuts) {
    if (at > from) pieces_.push_back(own.substr(from, at - from));
    if (!text.empty()) pieces_.push_back(text);
    from = at;
  }
  if (own.size() > from) pieces_.push_back(own.substr(from));
  return {};
}

vova::Result<void, DocError> SheetTextCache::run(const SheetV1& sheet, std::string& out,
                                                 const std::vector<bool>* same,
                                                 std::vector<std::pair<size_t, std::string_view>>* cuts) {
  // The kept texts the pieces show may change from here on.
  pieces_.clear();
  ++generation_;
  met_ = 0;
  // The places of the last write are read from `previous_`; one left part-way names none.
  std::swap(previous_, placed_);
  placed_.clear();
  placing_.clear();
  placing_.reserve(sheet.strokes.size());
  same_ = same;
  json::StrokeSplicer w(*this, 0, cuts);
  // The writer takes over the room of `out` and gives it back with the text.
  w.reuse(std::move(out));
  json::write_record(w, sheet);
  out = w.take();
  same_ = nullptr;
  std::swap(placed_, placing_);
  // Strokes gone from the sheet are forgotten once they outnumber those still on it.
  if (strokes_.size() > 2 * met_ + 64)
    std::erase_if(strokes_, [&](const auto& entry) { return entry.second.generation != generation_; });
  if (w.non_finite() > 0) {
    return vova::err(
        DocError::sheet("a number that isn't finite can't be written, as the sheet wouldn't read again"));
  }
  return {};
}

vova::Result<Header, json::Error> Header::from_json(std::string_view text) {
  return json::read_text<Header>(text);
}

std::optional<Header> Header::from_head(std::string_view head) {
  using Seq = std::make_index_sequence<json::detail::field_count<Header>>;
  json::Reader r(head);
  json::Form form;
  if (!r.begin_record(json::Fields<Header>::expected, form) || form != json::Form::Object)
    return std::nullopt;
  Header out;
  uint32_t seen = 0;
  std::optional<std::string> last;
  for (;;) {
    std::string_view key;
    bool more;
    if (!r.next_key(key, more) || !more) return std::nullopt;
    // Keys in another order than the stored form's may bring a field of the head later.
    if (last && key <= *last) return std::nullopt;
    if (key > "name") {
      for (size_t i = 0; i < json::detail::field_count<Header>; ++i)
        if (json::detail::kPresence<Header>[i] == json::Presence::Required && !(seen & (1u << i)))
          return std::nullopt;
      return out;
    }
    last.emplace(key);
    const int i = json::detail::field_index<Header>(key);
    if (i < 0) {
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    seen |= 1u << i;
    if (!json::detail::read_field(r, out, static_cast<size_t>(i), Seq())) return std::nullopt;
  }
}

namespace {

bool head_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The longest the head's keys may be written: every letter of "modified" escaped.
constexpr size_t kLongestHeadKey = 6 * 8;

// Whether a key, as written between its quotes, is one of the head's.
bool head_key(std::string_view written) {
  if (written.find('\\') == std::string_view::npos) return json::detail::field_index<Header>(written) >= 0;
  const std::string quoted = "\"" + std::string(written) + "\"";
  json::Reader r(quoted);
  std::string key;
  return r.read_string(key) && json::detail::field_index<Header>(key) >= 0;
}

// The first byte from `p` that a value's brackets and strings are followed by: a quote or a
// backslash inside a string, a quote or a bracket outside one.
const char* next_mark(const char* p, const char* end, bool in_string) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  // '[' and '{', ']' and '}' differ only in the bit 0x20.
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i marks;
    if (in_string) {
      marks = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash));
    } else {
      const __m128i folded = _mm_or_si128(v, low);
      marks = _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                           _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
    }
    if (const int bits = _mm_movemask_epi8(marks)) return p + __builtin_ctz(unsigned(bits));
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '"' || (in_string ? c == '\\' : c == '[' || c == ']' || c == '{' || c == '}')) return p;
  }
  return end;
}

// Past the bytes from `p` on, sixteen at a time, that hold no quote and leave the `depth` of
// brackets open above one and below the deepest that reads; `depth` follows them. Brackets are
// counted, not paired.
const char* past_brackets(const char* p, const char* end, size_t& depth) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  const __m128i one = _mm_set1_epi8(1);
  // How many of the sixteen bytes matched, each match a byte of all ones.
  auto count = [&](__m128i matched) {
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(matched, one), _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))) break;
    const __m128i folded = _mm_or_si128(v, low);
    const size_t opened = count(_mm_cmpeq_epi8(folded, open));
    const size_t closed = count(_mm_cmpeq_epi8(folded, close));
    if (closed >= depth || depth + opened + 1 > size_t(json::kMaxDepth)) break;
    depth += opened - closed;
  }
#else
  (void)end;
  (void)depth;
#endif
  return p;
}

}  // namespace

void HeadScan::feed(std::string_view part) {
  const char* p = part.data();
  const char* const end = p + part.size();
  auto fail = [&] { state_ = State::Failed; };
  while (p < end && state_ != State::Failed) {
    const char c = *p;
    switch (state_) {
      case State::Start:
        if (head_space(c)) break;
        if (c != '{') {
          fail();
          break;
        }
        state_ = State::Key;
        break;
      case State::Key:
        if (head_space(c)) break;
        if (c == '}' && first_) {
          state_ = State::Done;
        } else if (c == '"') {
          key_.clear();
          long_key_ = false;
          escaped_ = false;
          state_ = State::InKey;
        } else {
          fail();
        }
        break;
      case State::InKey:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          state_ = State::Colon;
          break;
        }
        if (!long_key_) {
          long_key_ = key_.size() == kLongestHeadKey;
          if (long_key_)
            key_.clear();
          else
            key_ += c;
        }
        break;
      case State::Colon:
        if (head_space(c)) break;
        if (c != ':') {
          fail();
          break;
        }
        first_ = false;
        keeping_ = !long_key_ && head_key(key_);
        if (keeping_) kept_.append(kept_.empty() ? "{\"" : ",\"").append(key_).append("\":");
        state_ = State::Value;
        break;
      case State::Value:
        if (head_space(c)) break;
        value_at_ = kept_.size();
        if (c == '"') {
          escaped_ = false;
          state_ = State::InString;
        } else if (c == '[' || c == '{') {
          // The head's fields are all strings or null: such a value already fails the read.
          if (keeping_) {
            fail();
            break;
          }
          depth_ = 1;
          in_nested_string_ = false;
          escaped_ = false;
          state_ = State::Nested;
        } else if (c == ',' || c == '}' || c == ']' || c == ':') {
          fail();
          break;
        } else {
          state_ = State::Scalar;
        }
        if (keeping_) kept_ += c;
        break;
      case State::Scalar:
        if (head_space(c) || c == ',' || c == '}') {
          state_ = State::After;
          continue;
        }
        if (keeping_) {
          kept_ += c;
          // No scalar longer than null reads as a field of the head.
          if (kept_.size() - value_at_ > 4) fail();
        }
        break;
      case State::InString:
        if (keeping_) kept_ += c;
        if (escaped_)
          escaped_ = false;
        else if (c == '\\')
          escaped_ = true;
        else if (c == '"')
          state_ = State::After;
        break;
      case State::Nested:
        // The bulk of a big sheet: its strokes' points and texts.
        for (;;) {
          if (escaped_) {
            if (p == end) return;
            escaped_ = false;
            ++p;
          }
          if (!in_nested_string_) p = past_brackets(p, end, depth_);
          p = next_mark(p, end, in_nested_string_);
          if (p == end) return;
          const char b = *p;
          if (in_nested_string_) {
            if (b == '\\')
              escaped_ = true;
            else
              in_nested_string_ = false;
          } else if (b == '"') {
            in_nested_string_ = true;
          } else if (b == '[' || b == '{') {
            // The top object is the first level.
            if (depth_ + 2 > size_t(json::kMaxDepth)) {
              fail();
              return;
            }
            ++depth_;
          } else if (--depth_ == 0) {
            state_ = State::After;
            break;
          }
          ++p;
        }
        break;
      case State::After:
        if (head_space(c)) break;
        if (c == ',')
          state_ = State::Key;
        else if (c == '}')
          state_ = State::Done;
        else
          fail();
        break;
      case State::Done:
        if (!head_space(c)) fail();
        break;
      case State::Failed:
        return;
    }
    ++p;
  }
}

std::optional<Header> HeadScan::finish() const {
  if (state_ != State::Done) return std::nullopt;
  auto head = Header::from_json(kept_.empty() ? std::string("{}") : kept_ + "}");
  if (!head) return std::nullopt;
  return std::move(*head);
}

vova::Result<ClipV1, DocError> ClipV1::from_json(std::string_view text) {
  return read_sheet_text<ClipV1>(text);
}

std::string ClipV1::to_json() const {
  return json::write_text(*this, json::Layout::Compact, json::KeyOrder::Declared);
}

vova::Result<Kept, json::Error> Kept::from_json(std::string_view text) { return json::read_text<Kept>(text); }

std::string Kept::to_json() const {
  return json::write_text(*this, json::Layout::Pretty, json::KeyOrder::Declared);
}

}  // namespace core
