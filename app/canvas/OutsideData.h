// What the canvas hands to other applications, on the clipboard or in a drag: an address as
// text/uri-list and as text/x-moz-url (browsers and mail read the latter).
#pragma once

class QMimeData;
class QUrl;

namespace canvas {

// Adds the address under both address types; the plain text is the caller's.
void setURL(QMimeData& data, const QUrl& url);

}  // namespace canvas
