// Things dragged out of the panel into other applications: one picture as itself (its file, its
// picture, its link and, for a card, the canvas's own clipping), any other choice as a PNG of
// those things kept in a private folder for the drop to copy.
#include <QBuffer>
#include <QDateTime>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <filesystem>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/OutsideData.h"
#include "app/platform/ClipboardTypes.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "core/store/files.h"
#include "service/sheet_document.h"

namespace canvas {

using sheets::Card;

namespace {

std::optional<QByteArray> pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

// Where drags keep the PNG they offer: beside the copied-things folder, readable by us alone.
std::optional<std::string> dragFolder() {
  auto copied = core::store::copied_folder();
  if (!copied) return std::nullopt;
  return core::store::private_folder(std::filesystem::path(*copied).parent_path().string(),
                                     "Vovadavare Dragged");
}

QRectF viewFrame(const QRectF& box, double zoom, QPointF offset) {
  return {offset + zoom * box.topLeft(), QSizeF(zoom * box.width(), zoom * box.height())};
}

}  // namespace

std::optional<CanvasMenus::DragPayload> CanvasMenus::dragPayload(const sheets::SheetImage& picture) {
  QImage image;
  std::optional<QByteArray> cardPNG;
  if (picture.card) {
    auto drawn = cardImage(picture);
    if (!drawn) return std::nullopt;
    cardPNG = pngOf(*drawn);
    if (!cardPNG || !image.loadFromData(*cardPNG, "PNG")) return std::nullopt;
  } else {
    auto shown = sheets::Pictures::picture(picture.id);
    if (!shown || shown->isNull()) return std::nullopt;
    image = *shown;
  }
  auto data = std::make_shared<QMimeData>();
  std::optional<std::string> file;
  if (picture.file) {
    file = sheets::AttachedFiles::fileURL(*picture.file);
    if (!file) file = core::store::confined(sheets::Pictures::workingFolder() + "/files", *picture.file);
  } else if (!picture.card) {
    file = sheets::Pictures::pictureLocation(picture.id);
  }
  QList<QUrl> urls;
  if (file) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(*file)));
  if (picture.card) {
    data->setData(platform::mime::kPng, *cardPNG);
  } else if (auto path = sheets::Pictures::pictureURL(picture.id)) {
    // The sheet's folder is shaped by others too: a link at the picture's name is not followed.
    if (auto kept = core::store::read_plain(*path); kept && *kept) {
      QByteArray bytes = QByteArray::fromStdString(**kept);
      // A JPEG's bytes under the PNG type would be misread: those go out re-encoded.
      if (bytes.startsWith("\x89PNG"))
        data->setData(platform::mime::kPng, bytes);
      else if (auto png = pngOf(image))
        data->setData(platform::mime::kPng, *png);
    }
  }
  if (auto link = model().linkToOpen(picture)) {
    if (urls.isEmpty()) urls.push_back(*link);
    setURL(*data, *link);
  }
  if (!urls.isEmpty()) data->setUrls(urls);
  if (picture.card) {
    if (auto document = edits().document()) {
      edits().commit();
      auto clip = document->copy({picture.id.to_string()});
      if (clip) data->setData(platform::mime::kClipping, QByteArray::fromStdString(*clip));
    }
    if (picture.card->kind == Card::Kind::quote && picture.card->summary)
      data->setText(QString::fromStdString(*picture.card->summary));
  }
  return DragPayload{std::move(data), image, viewFrame(qrect(picture.frame), zoom_, offset_)};
}

std::optional<CanvasMenus::DragPayload> CanvasMenus::dragPayload(
    const std::pair<IndexSet, IndexSet>& things) const {
  const auto& [strokes, images] = things;
  QRectF box;
  for (size_t i : images) {
    if (i >= images_.size()) continue;
    QRectF frame = qrect(images_[i].frame);
    box |= frame.adjusted(-5, -5, 5, 5) | tapeRect(frame);
  }
  for (size_t i : strokes)
    if (i < strokes_.size())
      if (auto r = canvas::bounds(strokes_[i])) box |= *r;
  if (box.isEmpty()) return std::nullopt;
  box.adjust(-4, -4, 4, 4);
  // Sized in doubles first: things a sheet file placed far apart would overflow whole pixels.
  const double w = std::ceil(box.width() * 2), h = std::ceil(box.height() * 2);
  if (!(w * h <= 2e8)) return std::nullopt;
  QImage image(QSize(static_cast<int>(w), static_cast<int>(h)), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.translate(0, box.height());
    painter.scale(1, -1);
    painter.translate(-box.left(), -box.top());
    for (const Item& item : sheets::Layers::order(strokes_, images_)) {
      if (item.isImage() && images.count(item.index))
        drawImage(painter, images_[item.index]);
      else if (!item.isImage() && strokes.count(item.index))
        drawStroke(painter, strokes_[item.index], 1);
    }
  }
  auto png = pngOf(image);
  if (!png) return std::nullopt;
  auto data = std::make_shared<QMimeData>();
  data->setData(platform::mime::kPng, *png);
  if (auto folder = dragFolder()) {
    // One name a second: a second drag in the same second replaces the file whole.
    std::string name =
        "Vovadavare " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss").toStdString() + ".png";
    std::string path = *folder + "/" + name;
    if (core::store::write_file(path, std::string_view(png->constData(), static_cast<size_t>(png->size()))))
      data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  }
  QStringList texts;
  for (size_t i : strokes)
    if (i < strokes_.size() && strokes_[i].text && !strokes_[i].text->empty())
      texts.push_back(QString::fromStdString(*strokes_[i].text));
  if (!texts.isEmpty()) data->setText(texts.join('\n'));
  return DragPayload{std::move(data), image, viewFrame(box, zoom_, offset_)};
}

void CanvasMenus::dragOutPicture(const sheets::SheetImage& picture) {
  auto payload = dragPayload(picture);
  if (!payload || !hooks_.onStartDrag) return;
  startGesture(DragOutGesture{});
  hooks_.onStartDrag(*payload);
}

void CanvasMenus::dragOut(const std::pair<IndexSet, IndexSet>& things) {
  if (things.first.empty() && things.second.size() == 1) {
    size_t i = *things.second.begin();
    if (i < images_.size()) dragOutPicture(images_[i]);
    return;
  }
  auto payload = dragPayload(things);
  if (!payload || !hooks_.onStartDrag) return;
  startGesture(DragOutGesture{});
  hooks_.onStartDrag(*payload);
}

}  // namespace canvas
