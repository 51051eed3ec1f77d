/*
 * Works out what the sheet browser shows and paints its card and tiles, keeping nothing between
 * calls. tileHeight, tileNameRect and drawTile each add up the same picture height, gap and text
 * rows, so a change to one must be made in the others, or the cell and the rename field no longer
 * fit what is painted. While painting, drawTile takes its lean from tileTilt and its date text
 * from tileDate.
 */
#include "app/look/SheetBrowser.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <memory>

#include "app/dates/Dates.h"
#include "app/look/Fonts.h"
#include "app/look/Pads.h"
#include "app/look/SchoolCase.h"
#include "app/look/ToolArt.h"

namespace look {

std::vector<sheets::SheetSummary> shownSheets(const std::vector<sheets::SheetSummary>& listed,
                                              const sheets::Uuid& current,
                                              const std::optional<std::string>& currentName,
                                              sheets::Date now) {
  // A current sheet that is already listed keeps its place and its stored name; currentName and
  // now count only for one not listed yet.
  for (const auto& s : listed)
    if (s.id == current) return listed;
  std::vector<sheets::SheetSummary> out;
  out.reserve(listed.size() + 1);
  out.push_back({current, now, now, {}, currentName});
  out.insert(out.end(), listed.begin(), listed.end());
  return out;
}

BrowserSize browserSize(bool expanded) {
  return expanded ? BrowserSize{720, 580, 4} : BrowserSize{320, 430, 2};
}

std::optional<std::string> sheetCountText(size_t saved, bool expanded) {
  if (!expanded || saved == 0) return std::nullopt;
  return std::to_string(saved) + (saved == 1 ? " sheet" : " sheets");
}

double tileTilt(size_t index) { return index % 2 == 0 ? -1.5 : 1.2; }

std::string tileDate(sheets::Date when) { return skeletonDate(when, "EEEdMMMjmm"); }

std::vector<TileItem> tileMenu(bool vaultLinkOn, bool historyOn) {
  std::vector<TileItem> items{{"Open", TileAction::open},
                              {"Rename…", TileAction::rename},
                              {"Duplicate", TileAction::duplicate},
                              {"Export…", TileAction::exportSheet}};
  if (vaultLinkOn) items.push_back({"Copy Obsidian Link", TileAction::copyLink});
  items.push_back({"Show in Folder", TileAction::showFolder});
  if (historyOn) items.push_back({"Version History…", TileAction::history});
  // The divider needs some action and borrows bin, so code reading the items must test for the
  // empty title before acting on the action.
  items.push_back({"", TileAction::bin});
  items.push_back({"Move to Bin", TileAction::bin});
  return items;
}

namespace {
constexpr double kLine = 18, kGap = 6;
}

// A tile 150 wide with aspect 1.5 gives 100 + 6 + 18 + 6 + 18 = 148 with a name and 124 without.
// The aspect must be above zero.
double tileHeight(double width, double aspect, bool hasName) {
  return width / aspect + kGap + (hasName ? kLine + kGap : 0) + kLine;
}

QRectF tileNameRect(const QRectF& cell, double aspect) {
  return {cell.left(), cell.top() + cell.width() / aspect + kGap, cell.width(), kLine};
}

void drawTile(QPainter& p, const QRectF& cell, const sheets::SheetSummary& sheet, size_t index, bool onScreen,
              const QImage* preview, bool nameLine) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QColor ink = qcolour(inkColour);
  // With no usable picture the box takes 1.5, so tileHeight and tileNameRect agree with the
  // painted tile only when given that same aspect.
  double aspect = preview && !preview->isNull() && preview->height() > 0
                      ? double(preview->width()) / preview->height()
                      : 1.5;
  QRectF box(cell.left(), cell.top(), cell.width(), cell.width() / aspect);
  QPainterPath shape;
  shape.addRoundedRect(box, 4, 4);
  p.save();
  // Turns about the box's centre. The restore after the outline undoes it, so the text rows below
  // stay upright.
  p.translate(box.center());
  p.rotate(tileTilt(index));
  p.translate(-box.center());
  p.fillPath(shape.translated(2, 2), qcolour(inkColour, 0.2));
  if (preview && !preview->isNull()) {
    // The clip rounds the picture's corners and is dropped before the outline is stroked, which
    // would otherwise lose its outer half.
    p.save();
    p.setClipPath(shape);
    p.drawImage(box, *preview);
    p.restore();
  } else {
    p.fillPath(shape, qcolour(creamColour));
  }
  p.strokePath(shape, QPen(ink, onScreen ? 2 : 1.2));
  p.restore();

  double y = box.bottom() + kGap;
  // A sheet without a name takes no name row, unless nameLine is false: then the row stays free
  // for the rename field, and the matching height is the one with hasName true.
  if (sheet.name || !nameLine) {
    if (sheet.name && nameLine) {
      QFont f = fontFor(Face::chalkboard, 14, QFont::Normal, p.device());
      p.setFont(f);
      p.setPen(ink);
      QString shown =
          QFontMetricsF(f).elidedText(QString::fromStdString(*sheet.name), Qt::ElideRight, cell.width());
      p.drawText(QRectF(cell.left(), y, cell.width(), kLine), Qt::AlignCenter, shown);
    }
    y += kLine + kGap;
  }
  if (onScreen) {
    QFont f = fontFor(Face::rounded, 11, QFont::Bold, p.device());
    p.setFont(f);
    double w = QFontMetricsF(f).horizontalAdvance("On screen") + 12;
    QRectF badge(cell.center().x() - w / 2, y, w, kLine - 2);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    p.fillPath(capsule, qcolour(mustardColour));
    p.strokePath(capsule, QPen(ink, 1.2));
    p.setPen(ink);
    p.drawText(badge, Qt::AlignCenter, "On screen");
  } else {
    p.setFont(fontFor(Face::rounded, 11, QFont::Medium, p.device()));
    p.setPen(qcolour(inkColour, 0.7));
    p.drawText(QRectF(cell.left(), y, cell.width(), kLine), Qt::AlignCenter,
               QString::fromStdString(tileDate(sheet.modified)));
  }
  p.restore();
}

void drawBrowserCard(QPainter& p, double width, double height) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The inset of 6 leaves room inside the panel for the shadow, shifted by 3, and the outer half
  // of the outline.
  QPainterPath card = lumpyPath(LumpyRect{{18, 18, 18, 18}, 1.2, 11}, QRectF(6, 6, width - 12, height - 12));
  p.fillPath(card.translated(3, 3), qcolour(inkColour, 0.22));
  p.fillPath(card, qcolour(creamColour));
  p.strokePath(card, QPen(qcolour(inkColour), 2));
  p.restore();
}

}  // namespace look
