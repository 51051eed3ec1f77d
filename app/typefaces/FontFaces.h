// The one table of the faces the sheet and the panel name, and the installed families that
// stand for them, with the measuring device all sheet text is laid out against.
#pragma once

#include <QFont>
#include <optional>

class QPaintDevice;

namespace look {

// The faces the drawing asks for by name.
enum class Face {
  chalkboard,      // notes and words
  chalkboardBold,  // note titles and bold runs
  noteworthy,      // pencil words
  noteworthyBold,  // highlighter words
  hiragino,        // the one fallback for letters the first face lacks
  hiraginoBold,
  georgia,
  rounded,
  monospaced,
};

// The installed family standing for `face` ("Comic Neue", "Klee One", "Noto Sans CJK JP",
// "DejaVu Serif", "Comfortaa", "DejaVu Sans Mono").
QString family(Face face);

// A font of `face` at `size` sheet points, with `fallback` as its one cascade face. Sizes are
// point sizes measured against measuringDevice(), where a point is one unit.
QFont faceFont(Face face, double size, std::optional<Face> fallback = std::nullopt);

// A device of 72 dots an inch: text laid out against it measures in sheet points whatever the
// device it is drawn on later.
QPaintDevice* measuringDevice();

}  // namespace look
