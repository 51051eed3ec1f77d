// The pictures of the stencil and sticker tools: a clear plastic ruler with shape cut-outs, and a
// sheet of three round stickers with a peeling corner. Each paints at its own top-left corner, y
// down, at a fixed size.
#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace look::art {

inline constexpr QSizeF kTemplateRuler{16, 44}, kStickerSheet{18, 44};
void templateRuler(QPainter& p, const QColor& line, const QColor& plastic);
void stickerSheet(QPainter& p, const QColor& line);

}  // namespace look::art
