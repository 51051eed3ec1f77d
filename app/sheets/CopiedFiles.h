// Pictures and kept files of things copied to the clipboard, staged in the copy folder so that a
// paste on any sheet of any workspace finds them; and the plain pictures other applications put
// on the clipboard. Main thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <set>
#include <string>

#include "core/uuid.h"

class QMimeData;

namespace sheets::CopiedFiles {

// Replaces the copy folder with a fresh one holding the files of these pictures and `file`
// values (pictures/<file name>, files/<value>). A private sibling is filled first and moved into
// place; failures leave files out, or the copy folder removed.
void stageCopied(const std::set<core::Uuid>& pictures, const std::set<std::string>& files);

// Whether the clipboard offers picture files or an image.
bool canReadPictures(const QMimeData& data);
// The bytes of the picture files on the clipboard (unreadable ones left out: not regular files,
// not decodable, or too large to read on the main thread), or else of its image, losslessly
// encoded.
QList<QByteArray> readPictures(const QMimeData& data);

}  // namespace sheets::CopiedFiles
