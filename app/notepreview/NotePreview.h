// The note preview on a real web view: a vault note or a Markdown page file rendered by the core,
// served from memory under a private scheme with the page's own scripts off; links followed inside
// the vault with a way back, a note reached so put on the sheet, picked words stuck as a quote,
// and the text edited in place. Only the viewers library builds this file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/canvasservices/Viewers.h"

class QByteArray;
class QString;
class QUrl;
class QWebEnginePage;
class QWidget;

namespace notepreview {

// Where the preview finds a vault by the name a card's link gives it.
struct VaultPlace {
  bool listed = false;                // the user's list holds a vault of that name
  std::optional<std::string> folder;  // its folder, when it is there now
};
// Set by the controller; without it no vault is known.
inline std::function<VaultPlace(const std::string& name)> vaultNamed;
// Opens a link in another application; the desktop's when unset.
inline std::function<void(const std::string&)> openOutside;
// Whether Obsidian opens its links; asks the desktop when unset.
inline std::function<bool()> obsidianInstalled;

// Before the application object: the page and link schemes.
void registerSchemes();

// The viewers' one page scheme: serves `html` from memory at a new address in place of the page
// `shown` named, which then names the new one.
QUrl servePage(QString& shown, const QByteArray& html);
void dropPage(const QString& shown);
// Lets the page load nothing but served pages, data and the web.
void keepLoadsPlain(QWebEnginePage* page);

canvas::viewers::Held<canvas::viewers::NotePreview> make(QWidget* canvas, const std::string& vaultName,
                                                         const std::string& notePath,
                                                         const std::optional<std::string>& filePath,
                                                         const std::optional<std::string>& pageTitle,
                                                         const QRectF& frame,
                                                         const std::optional<sheets::Card>& savedCard,
                                                         const std::optional<std::string>& wordsToFind);

}  // namespace notepreview
