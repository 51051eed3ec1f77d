// Reading and writing of the sheet records through their field tables.
#include "core/json/codec.h"
#include "core/records/json_forms.h"

namespace core {

namespace {

// A reader failure of sheet text, as the sheet error carrying the placed message.
template <class T>
vova::Result<T, DocError> read_sheet_text(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (!r.ok()) return vova::err(DocError::sheet(r.error().text()));
  return std::move(r).value();
}

}  // namespace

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

vova::Result<Header, json::Error> Header::from_json(std::string_view text) {
  return json::read_text<Header>(text);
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
