// Cards that stand for other sheets: every sheet of every workspace as a card sees it, the sheet
// an open link points to, and the card made for a sheet. Nothing is cached: each call reads the
// sheets' heads from disk. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/sheets/WorkspaceList.h"

namespace cards::SheetCards {

struct Ref {
  core::Uuid workspace;
  std::string workspaceName;
  core::Uuid id;
  std::optional<std::string> name;
  sheets::Date created;
  sheets::Date modified;
  std::string folder;  // the sheet's folder under Sheets/
  bool operator==(const Ref&) const = default;
};

// The workspaces and how to reach their folders; by default the installed ZazezFolder's.
struct Workspaces {
  std::vector<sheets::Workspace> list;
  std::function<std::optional<std::string>(const sheets::Workspace&)> url;
};
Workspaces installed();

// The ids of one of our open links: none when it is no such link; each id none when the link
// does not carry it or its text is no UUID.
struct LinkIDs {
  std::optional<core::Uuid> workspace, sheet;
  bool operator==(const LinkIDs&) const = default;
};
std::optional<LinkIDs> linkIDs(const std::optional<std::string>& link);

// Every readable sheet of the workspace, in the folder listing's order.
std::vector<Ref> refs(const sheets::Workspace& workspace, const Workspaces& workspaces = installed());
// Every sheet of every workspace, latest change first (ties keep their order).
std::vector<Ref> all(const Workspaces& workspaces = installed());
// The sheet an open link points to: its sheet id, in its workspace when it names one.
std::optional<Ref> ref(const std::optional<std::string>& link, const Workspaces& workspaces = installed());
// The card for the sheet; its preview is copied as a new picture into the working folder.
sheets::Card card(const Ref& ref);
// Whether the link's sheet can be looked up now: false when its workspace is unknown or out of
// reach, true when it names none.
bool isReachable(const std::optional<std::string>& link, const Workspaces& workspaces = installed());
// Whether the source check may judge the link's sheet: it names a sheet, and every workspace it
// would be looked for in is known, reachable and its sheets listed and read. A sheet not found
// where the listing or a sheet's file could not be read is unknown, not deleted.
bool canCheck(const std::optional<std::string>& link, const Workspaces& workspaces = installed());

// A date and time in the user's locale: the abbreviated date and the short time.
std::string dateAndTime(sheets::Date when);
// "Edited " and `dateAndTime`; the source check compares with it, so there is only this one.
std::string editedText(sheets::Date modified);

}  // namespace cards::SheetCards
