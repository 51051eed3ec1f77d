// How the canvas holds the card viewers without knowing them: a handle that lets a viewer go
// through its own `dispose`. Kept apart so the canvas's header stays light.
#pragma once

#include <memory>

namespace canvas::viewers {

class Viewer;
class PDFReader;
class Player;
class LivePage;
class WebPeek;
class NotePreview;
class ZoteroPeek;
class Factory;

// One overload a kind, so the canvas's header need not see the classes.
struct Dispose {
  void operator()(PDFReader* viewer) const;
  void operator()(Player* viewer) const;
  void operator()(LivePage* viewer) const;
  void operator()(WebPeek* viewer) const;
  void operator()(NotePreview* viewer) const;
  void operator()(ZoteroPeek* viewer) const;
};
template <class T>
using Held = std::unique_ptr<T, Dispose>;

}  // namespace canvas::viewers
