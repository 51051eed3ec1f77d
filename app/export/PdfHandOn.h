// Drawing into a PDF through a painter that hands each drawing on to the PDF's own painter with
// only the state that changed. Qt's PDF engine writes every state a painter sets and restores, even
// one nothing is drawn in, and the canvas saves and restores around every thing: most of those
// blocks are written, and deflated, for nothing. Draws on the main thread only.
#pragma once

#include <functional>
#include <memory>

class QPainter;
class QPaintEngine;

namespace exporting {

// Holds the fonts of the letters handed to it as a PDF engine handed the same letters in the same
// order holds them, and lets them go when destroyed, on the thread that destroys it. Nothing is
// written: a PDF engine's end embeds its fonts, the one costly thing it would do here.
class LetterFonts {
 public:
  LetterFonts();
  ~LetterFonts();
  LetterFonts(const LetterFonts&) = delete;
  LetterFonts& operator=(const LetterFonts&) = delete;

  // The engine the letters go to; none when it could not begin.
  QPaintEngine* engine() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Runs `draw` with a painter on a device of the same size and resolution as `pdf`'s (a painter
// on a PDF writer), whose drawings end up on `pdf` as drawn. A stroke Qt keeps as a path is
// written from its first point, under a transform that moves it there; one that repeats the stroke
// before it, moved by the same amount everywhere to within a 16th of a point (a gel pen's shine,
// its ink moved), is written as that one again, which the page's deflating then finds at no cost.
// Letters are also handed to `keeper`, when given: a PDF engine holds the fonts of the letters it
// wrote until it ends, the last hold on some, so a keeper let go later on this thread (Qt's font
// data is per thread) keeps `pdf` from freeing them when it ends on another.
void drawHandedOn(QPainter& pdf, const std::function<void(QPainter&)>& draw, LetterFonts* keeper = nullptr);

}  // namespace exporting
