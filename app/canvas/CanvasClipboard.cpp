// Copy, cut, duplicate and the landing mark; the structural commands on what is picked: group,
// ungroup, delete and pick all.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include "app/canvas/CanvasModel.h"
#include "app/paint/Primitives.h"
#include "app/platform/ClipboardTypes.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheets/CopiedFiles.h"
#include "service/sheet_document.h"

namespace canvas {

namespace {

// The set is walked in its sorted order, so the texts follow the ids and not the depth of the
// things.
std::vector<std::string> idTexts(const std::set<sheets::Uuid>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.push_back(id.to_string());
  return texts;
}

std::optional<std::string> scopeText(const std::optional<sheets::Uuid>& scope) {
  if (!scope) return std::nullopt;
  return scope->to_string();
}

}  // namespace

// --- what a copy holds ---------------------------------------------------------------------------

std::optional<std::string> CanvasClipboard::pickedClip() {
  // The clip is made from the document, not from the canvas's own lists, so pending changes are
  // committed before it is read.
  edits().commit();
  const auto& document = edits().document();
  if (!document) return std::nullopt;
  auto clip = document->copy(idTexts(pickedIDs()));
  if (!clip) return std::nullopt;
  return *clip;
}

void CanvasClipboard::drawPicked(QPainter& painter, const QRectF& box) {
  painter.translate(-box.left(), -box.top());
  // Walks everything in depth order and draws only what is picked, so overlapping things cover
  // each other as they do on the sheet.
  for (const Item& item : model().sortByDepth()) {
    if (item.isImage()) {
      if (selectedImages_.count(item.index)) drawImage(painter, images_[item.index]);
    } else if (selectedStrokes_.count(item.index)) {
      drawStroke(painter, strokes_[item.index], 1);
    }
  }
}

std::optional<QByteArray> CanvasClipboard::pickedPicture() {
  QRectF box = model().selectionBox().adjusted(-4, -4, 4, 4);
  if (box.isNull() || box.isEmpty()) return std::nullopt;
  auto bitmap = makeBitmap(box.width(), box.height(), 2);
  if (!bitmap) return std::nullopt;
  {
    // The inner block ends the painter before the bitmap is saved, so painting is finished by
    // then.
    QPainter painter(&*bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bitmap is y-down; the sheet grows upwards.
    painter.translate(0, box.height());
    // The shift by the height comes before the flip, so a point 10 above the box's lower edge, in
    // a box 50 high, lands 40 down from the top.
    painter.scale(1, -1);
    drawPicked(painter, box);
  }
  QByteArray png;
  QBuffer buffer(&png);
  // A failure here costs only the picture: copyPicked still puts the clip itself on the clipboard.
  if (!buffer.open(QIODevice::WriteOnly) || !bitmap->save(&buffer, "PNG")) return std::nullopt;
  return png;
}

void CanvasClipboard::copyPicked() {
  if (!hasSelection()) return;
  auto clip = pickedClip();
  if (!clip) return;
  auto clipping = sheets::Clipping::fromJson(*clip);
  // A paste after the sheet changed, or on another sheet, finds the files in the stash.
  if (clipping) model().stashCopied(clipping->images);
  // The clipboard takes ownership in setMimeData. Without a clipboard nobody does, so the data is
  // deleted in the other branch below.
  auto* data = new QMimeData;
  data->setData(platform::mime::kClipping, QByteArray::fromStdString(*clip));
  if (auto png = pickedPicture()) data->setData(platform::mime::kPng, *png);
  // Plain text is offered only when a picked stroke has some, one line break between strokes.
  if (clipping) {
    QStringList texts;
    for (const auto& s : clipping->strokes)
      if (s.text) texts << QString::fromStdString(*s.text);
    if (!texts.isEmpty()) data->setText(texts.join(QChar('\n')));
  }
  if (auto* board = QGuiApplication::clipboard())
    board->setMimeData(data);
  else
    delete data;
  // A clip that could not be parsed is still on the clipboard, but is counted as 0 here.
  size_t count = clipping ? clipping->strokes.size() + clipping->images.size() : 0;
  model().sendEvent("copied", "{\"what\":\"selection\",\"count\":" + std::to_string(count) + "}");
  model().sound("tick");
  if (hooks_.onHint)
    hooks_.onHint("Copied · ⌘V pastes it under the pointer, on any sheet · or as a picture in other apps");
}

void CanvasClipboard::cutPicked() {
  if (!hasSelection()) return;
  // Copying reads the selection, which deleting empties, so it has to come first.
  copyPicked();
  deletePicked();
}

void CanvasClipboard::duplicateSelection() {
  if (!hasSelection()) return;
  size_t count = pickedIDs().size();
  auto clip = pickedClip();
  if (!clip) return;
  model().sendEvent("duplicated", "{\"count\":" + std::to_string(count) + "}");
  // The clip goes straight to pasteClipping, so the system clipboard keeps what it held. No spot
  // is given because a duplicate is placed relative to the originals.
  pasteClipping(QByteArray::fromStdString(*clip), std::nullopt, true);
}

// --- the landing mark ----------------------------------------------------------------------------

void CanvasClipboard::markLanding(const QRectF& box) {
  if (box.isNull()) return;
  // The flag is set only when the zoom is clearly below 1: 0.9 sets it, 0.995 does not.
  model().land(box, zoom_ < 0.99);
  display();
}

// --- group, ungroup, delete, pick all ------------------------------------------------------------

void CanvasClipboard::groupSelection() {
  auto ids = pickedIDs();
  auto answer = edits().apply(core::edit::cases::Group{idTexts(ids), scopeText(scope_)}, false, false);
  if (!answer) {
    if (hooks_.onHint) hooks_.onHint("Pick up two or more things to group them");
    return;
  }
  // The same ids are picked again in the answered sheet, so the new group's things remain selected
  // and can be moved or ungrouped straight away.
  model().takeEdited(std::move(answer->sheet), ids);
  model().sound("tick");
  if (hooks_.onHint) hooks_.onHint("Grouped · picked up and moved together · ⌘⇧G ungroups");
}

void CanvasClipboard::ungroupSelection() {
  auto ids = pickedIDs();
  auto answer = edits().apply(core::edit::cases::Ungroup{idTexts(ids), scopeText(scope_)}, false, false);
  // Unlike grouping, an ungroup without an answer ends silently and leaves the selection alone.
  if (!answer) return;
  model().takeEdited(std::move(answer->sheet), ids);
  model().sound("tick");
  if (hooks_.onHint) hooks_.onHint("Ungrouped");
}

void CanvasClipboard::deletePicked() {
  if (!hasSelection()) return;
  auto ids = pickedIDs();
  auto answer = edits().apply(core::edit::cases::Delete{idTexts(ids)}, false, false);
  if (!answer) return;
  model().sendEvent("deleted", "{\"count\":" + std::to_string(ids.size()) + "}");
  // The empty set leaves nothing picked. The ids were gathered before the edit, so the count sent
  // above is that of the things removed.
  model().takeEdited(std::move(answer->sheet), {});
  model().sound("swish");
}

void CanvasClipboard::pickAll() {
  // Works only while the lasso is the current tool; with another tool the call does nothing.
  if (pen_.tool != sheets::DrawingTool::lasso) return;
  // On an empty sheet setSelection is not called at all.
  if (strokes_.empty() && images_.empty()) return;
  IndexSet strokes, images;
  for (size_t i = 0; i < strokes_.size(); ++i) strokes.insert(i);
  for (size_t i = 0; i < images_.size(); ++i) images.insert(i);
  setSelection(std::move(strokes), std::move(images));
}

}  // namespace canvas
