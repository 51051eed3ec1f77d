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

std::string SheetV1::to_json() const {
  // Reserve more than the text can take, so it is written without regrowth: pages never written
  // cost nothing. A point takes at most about 100 bytes, a stroke's other keys about 1 KiB.
  size_t reserve = 4096 + images.size() * 4096 + (group_parents.size() + pins.size() + threads.size()) * 512;
  for (const StrokeV1& s : strokes) {
    reserve += 1024 + s.points.size() * 100 + (s.text ? s.text->size() * 2 : 0);
    if (s.pressures) reserve += s.pressures->size() * 40;
  }
  json::Writer w(json::Layout::Pretty, json::KeyOrder::Sorted, reserve);
  json::write_record(w, *this);
  return w.take();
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
