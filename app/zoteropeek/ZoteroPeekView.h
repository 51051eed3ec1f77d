// The Zotero peek on a real web view: the card's details as one page served from memory with the
// page's own scripts off, a bar of actions above it, and every clicked link cancelled and routed.
// Only the viewers library builds this.
#pragma once

#include "app/canvasservices/Viewers.h"

class QWidget;

namespace zoteropeek {

// Before the application object: the scheme of the page's "Read its PDF here" link.
void registerSchemes();

canvas::viewers::Held<canvas::viewers::ZoteroPeek> make(QWidget* canvas, const sheets::Card& card,
                                                        bool hasPDF, bool ask, const QRectF& frame);

}  // namespace zoteropeek
