// What an archive entry dragged out of the drawer offers. Other programs get its most useful
// plain form: the file itself, or for a card the file it stands for, else its web link, else its
// preview picture. Cards also carry their folder's path under our own type, which only our sheets
// read (and only from a drag of this process).
#pragma once

#include <QMimeData>
#include <memory>
#include <optional>
#include <string>

namespace archive {

// The data of the entry at `path`; only copying is offered.
std::unique_ptr<QMimeData> dragData(const std::string& path);
// The card's first web link among its things, in order.
std::optional<std::string> cardWebLink(const std::string& cardFolder);

}  // namespace archive
