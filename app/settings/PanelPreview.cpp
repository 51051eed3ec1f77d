/*
 * Builds a look for the panel that is separate from the user's own, and paints it at a fixed scale
 * inside a rounded frame. previewPanelSize is the base for the scale, the frame's height and the
 * clip, so a theme's size is changed there alone. Callers reserve previewHeight for the picture
 * and choose just its place and width.
 */
#include "app/settings/PanelPreview.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/look/Paper.h"
#include "app/look/ThemeViews.h"

namespace settings {

look::PanelLook previewLook(const shell::StoredSettings& from, shell::ZazezTheme theme, look::Fabric fabric) {
  look::PanelLook out;
  // The copy comes first because the lines below overwrite it; a setting not named there shows the
  // user's own value.
  out.settings = from;
  out.settings.theme = theme;
  out.settings.fabric = fabric;
  out.settings.charm = look::CharmKind::star;
  out.settings.zazezSize = shell::ZazezSize::medium;
  out.settings.edge = shell::ZazezEdge::top;
  out.settings.inkSize = shell::InkSize::regular;
  out.settings.lastPen = shell::DrawingTool::gelPen;
  out.settings.color = look::inks(theme).front();
  // The rest of the panel is shown as a newcomer's, whatever the user has set on their own.
  auto washi = std::find_if(shell::padColours().begin(), shell::padColours().end(),
                            [](const shell::NamedColour& c) { return c.name == "Washi"; });
  out.settings.padColor = washi->colour;
  out.settings.padOpacity = 0;
  out.settings.highlighterColor = look::highlighterColours().front();
  out.settings.locked = false;
  out.settings.sheetsExpanded = false;
  out.settings.stencilShape = shell::StencilShape::circle;
  out.settings.stencilFill.reset();
  out.settings.stencilColor.reset();
  out.settings.noteColor = shell::notePapers().front().colour;
  out.settings.along = 0.5;
  out.settings.stickerGroupID.reset();
  out.settings.stickerID.reset();
  out.settings.openKey = shell::OpenKey::option;
  out.settings.openOn = shell::OpenOn::mouse;
  out.openness = 1;
  out.tool = shell::DrawingTool::gelPen;
  out.attaching = false;
  return out;
}

QSizeF previewPanelSize(shell::ZazezTheme theme) {
  return theme == shell::ZazezTheme::pixel ? QSizeF(272, 104) : QSizeF(258, 100);
}

// 230 / 258 is about 0.89 and 230 / 272 about 0.85, so both panels come out 230 wide.
double previewScale(shell::ZazezTheme theme) { return std::min(230 / previewPanelSize(theme).width(), 1.0); }

// Adds to the unscaled height: After School gets 116, of which the bar takes 5 and the scaled
// panel about 89, leaving kraft below.
double previewHeight(shell::ZazezTheme theme) { return previewPanelSize(theme).height() + 16; }

void drawPanelPreview(QPainter& p, const look::PanelLook& look, QPointF topLeft, double width) {
  namespace paper = look::paper;
  auto theme = look.settings.theme;
  QSizeF panel = previewPanelSize(theme);
  double s = previewScale(theme);
  QRectF frame(topLeft, QSizeF(width, previewHeight(theme)));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(frame, 8, 8);
  p.setClipPath(clip, Qt::IntersectClip);
  p.fillRect(frame, paper::tint(paper::kraft, 0.6));
  p.fillRect(QRectF(frame.left(), frame.top(), width, 5), paper::tint(paper::ink, 0.85));
  // Moved before scaling, so the offset is in the caller's points: a width of 242 leaves 6 at each
  // side.
  p.translate(frame.left() + (width - panel.width() * s) / 2, frame.top() + 5);
  p.scale(s, s);
  // Set after the transform, so the clip is in the panel's own unscaled points.
  p.setClipRect(QRectF(QPointF(0, 0), panel), Qt::IntersectClip);
  look::drawTheme(p, look, look::ThemeViewState{});
  p.restore();
}

}  // namespace settings
