/*
 * Runs the import panel as a window: it builds the view over the model, shows and closes it, turns
 * key presses into moves and choices, and puts the chosen item on the canvas or opens it in its
 * own application. Keys arrive through an event filter on the whole application, installed while
 * the panel shows, and pass by `eventFilter` to `key`, then to `take` or `openItem`. Zotero's
 * answers can come later, so their callbacks hold a weak pointer to `alive_` and stop once the
 * panel is gone. Citations dropped on the canvas come in by their own way and join at
 * `putZoteroItem`.
 */
#include "app/importing/ImportPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "app/canvas/CanvasEditing.h"
#include "app/importing/ImportView.h"
#include "app/keys/OpenKey.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/panels/Panels.h"
#include "app/platform/Choosers.h"
#include "app/platform/PanelKeys.h"
#include "app/readwise/Highlights.h"
#include "app/services/Outside.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sounds/Sounds.h"
#include "app/telemetry/Telemetry.h"
#include "app/vaults/Vaults.h"
#include "service/vault.h"

namespace importing {
namespace {

namespace keys {
constexpr int up = 126, down = 125, enter = 36, keypadEnter = 76, tab = 48, escape = 53, i = 34, k = 40,
              e = 14;
}

// Other flag bits are dropped before the exact comparisons in `key`, so a stray one can't keep a
// shortcut from matching.
constexpr long long kModifiers =
    shell::flags::shift | shell::flags::control | shell::flags::option | shell::flags::command;

}  // namespace

// `needs.owner` is read for the base class before `needs` is moved from; the body must use
// `needs_`.
ImportPanel::ImportPanel(ImportNeeds needs, ImportHost host)
    : QObject(needs.owner), needs_(std::move(needs)) {
  model_ = std::make_unique<ImportModel>(needs_.defaults, needs_.clock, std::move(host));
  model_->onChanged = [this] {
    if (view_) view_->refresh();
  };
  start();
}

ImportPanel::~ImportPanel() {
  *alive_ = false;
  if (filtering_ && qApp) qApp->removeEventFilter(this);
  // The callback captures this panel, so it is cut before the members are torn down.
  if (model_) model_->onChanged = nullptr;
}

// Called by the constructor and again by each fresh `show`: while there are no panels yet it does
// nothing, and once the view exists it changes nothing.
void ImportPanel::start() {
  auto* panels = needs_.panels();
  if (!panels || view_) return;
  QWidget* window = panels->widget(shell::Panel::import);
  window_ = window;
  // These three let the window take the keyboard when shown; without them the search field would
  // get no typing.
  window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  window->setAttribute(Qt::WA_X11DoNotAcceptFocus, false);
  window->setAttribute(Qt::WA_ShowWithoutActivating, false);
  view_ = new ImportView(*model_, window);
  view_->onTake = [this](const Item& item) { take(item); };
  // The panel draws nothing itself: without a compositing manager it is shaped after the view.
  panels->keepSeeThrough(*window);
}

// When the panel already shows, this just switches the source, and a call without one changes
// nothing.
void ImportPanel::show(std::optional<Source> source) {
  if (showing_) {
    if (source) model_->choose(*source);
    return;
  }
  start();
  needs_.closeSearch();
  showing_ = true;
  // The stored key helps decide which sources are offered, so it is read before the model opens.
  needs_.readReadwiseKey();
  // Sent before `open`, so without a source given it names the one the model still had from
  // before.
  shell::Telemetry::send("import_shown",
                         {{"from", std::string(storedName(source.value_or(model_->source())))}});
  model_->onScreen = needs_.sheetOnScreen();
  model_->open(source);
  if (auto* panels = needs_.panels()) {
    // Centred across, with the top edge 14% of the height below the top; y grows upward. In a
    // frame from y 0 with height 1000, the top edge lies at 860 and the origin at 860 less the
    // panel's height.
    const shell::Rect V = needs_.visibleFrame();
    panels->setFrame(shell::Panel::import,
                     {V.midX() - ImportView::kWidth / 2, V.maxY() - 0.14 * V.h - ImportView::kHeight,
                      ImportView::kWidth, ImportView::kHeight});
    panels->makeKey(shell::Panel::import);
    panels->orderFront(shell::Panel::import);
    if (view_) view_->field()->setFocus(Qt::OtherFocusReason);
  }
  shell::Sounds::play("tap", 0, 0.5);
  if (!filtering_ && qApp) {
    qApp->installEventFilter(this);
    filtering_ = true;
  }
}

// `showing_` falls first, so a deactivation caused by hiding the window is ignored by
// `eventFilter` and a second call returns at once. `handBack` is false when another window has
// already taken the keyboard and should keep it.
void ImportPanel::close(bool handBack) {
  if (!showing_) return;
  showing_ = false;
  model_->close();
  if (auto* panels = needs_.panels()) panels->orderOut(shell::Panel::import);
  if (handBack) needs_.keyboardBack();
  if (filtering_ && qApp) qApp->removeEventFilter(this);
  filtering_ = false;
}

void ImportPanel::toggle() {
  if (showing_)
    close();
  else
    show(std::nullopt);
}

// True means the key is used up; false lets it go on to the focused widget, so Shift with an arrow
// can still select text in the field.
bool ImportPanel::key(int keyCode, long long flags) {
  long long mods = flags & kModifiers;
  // A copy of the row's item, so it outlives the closing of the model inside `take` and
  // `openItem`.
  auto item = model_->highlightedItem();
  switch (keyCode) {
    case keys::up:
    case keys::down:
      if (mods) return false;
      model_->move(keyCode == keys::up ? -1 : 1);
      return true;
    case keys::enter:
    case keys::keypadEnter:
      // Enter is used up even when no row is highlighted.
      if (mods == 0) {
        if (item) take(*item);
        return true;
      }
      if (mods == shell::flags::option) {
        if (item) openItem(*item);
        return true;
      }
      return false;
    case keys::tab:
      // Shift makes no difference here: both forms step forward to the next offered source.
      if (mods & ~shell::flags::shift) return false;
      model_->setSource(nextSource(model_->shown(), model_->source()));
      return true;
    case keys::escape:
      if (mods) return false;
      close();
      return true;
    case keys::i:
      if (mods != shell::flags::command) return false;
      close();
      return true;
    case keys::k:
    case keys::e: {
      // The sheet's search and export keys work here too: the box gives way to their panel.
      auto& then = keyCode == keys::k ? needs_.search : needs_.exportSheet;
      // `then` refers into `needs_`, so it can still be called after `close`. When it is unset the
      // key goes on unhandled.
      if (mods != shell::flags::command || !then) return false;
      close();
      then();
      return true;
    }
    default:
      return false;
  }
}

bool ImportPanel::eventFilter(QObject* watched, QEvent* event) {
  if (!showing_) return false;
  // Another window took the keyboard: the panel goes, as search's does. Looked at a turn later,
  // so a window torn down with the controller asks nothing of it.
  if (event->type() == QEvent::WindowDeactivate) {
    if (window_ && watched == window_)
      QTimer::singleShot(0, this, [this] {
        // Asked again because within that turn the panel may have closed or its window become
        // active again.
        if (showing_ && window_ && !window_->isActiveWindow()) close(false);
      });
    return false;
  }
  if (event->type() != QEvent::KeyPress || !needs_.panels()) return false;
  QWidget* window = needs_.panels()->widget(shell::Panel::import);
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees events for the whole application. Qt offers a key press to the native window
  // object before the widget, and the failed cast drops that first one, so a key is not acted on
  // twice.
  if (!window || !widget || widget->window() != window) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  auto code = platform::panelKeyCode(*e);
  return code && key(*code, platform::panelFlags(e->modifiers()));
}

// --- taking a result ---------------------------------------------------------------------------------

void ImportPanel::panelOut() { needs_.slideOut(); }

// The Zotero branch leaves the closing to `putZoteroItem`; the others close the panel here, before
// the canvas is changed.
void ImportPanel::take(const Item& item) {
  auto& canvas = needs_.canvas();
  if (auto* z = std::get_if<zotero::Item>(&item)) return putZoteroItem(*z, std::nullopt);
  if (auto* n = std::get_if<vaults::Note>(&item)) {
    close();
    return putObsidianNote(n->vault, n->path);
  }
  if (auto* s = std::get_if<cards::SheetCards::Ref>(&item)) {
    close();
    return canvas.addSheetCard(*s, std::nullopt);
  }
  if (auto* h = std::get_if<Highlight>(&item)) {
    close();
    panelOut();
    if (!canvas.addCard(
            {readwise::card(h->highlight, h->source), service::readwise_link(h->source), std::nullopt}))
      return;
    shell::Sounds::play("thunk", 0, 1);
    needs_.hint("From Readwise · " + h->source.title);
    return;
  }
  // The last kind left in the variant, so `std::get` can't throw here.
  const auto& all = std::get<Highlights>(item);
  close();
  panelOut();
  // The shared pointer keeps this copy alive through the loop, even if the host moves on to a
  // newer one.
  auto copy = model_->host().readwiseCopy ? model_->host().readwiseCopy() : service::ReadwiseCopy::empty();
  std::vector<canvas::CardItem> group;
  for (const auto& h : copy->highlights_of(all.source.id))
    group.push_back({readwise::card(h, all.source), service::readwise_link(all.source), std::nullopt});
  if (canvas.addCardGroup(group) == 0) return;
  shell::Sounds::play("thunk", 0, 1);
  size_t n = group.size();
  // One card gives "1 highlight from", three give "3 highlights from".
  needs_.hint(std::to_string(n) + " highlight" + (n == 1 ? "" : "s") + " from " + all.source.title +
              " · a group: pick it up to move them together");
}

// Closes first, so the keyboard is handed back before another application comes forward. The hook
// at the end is reached for Readwise items; the other kinds return earlier.
void ImportPanel::openItem(const Item& item) {
  close();
  auto outside = [this](const std::string& link) {
    if (openOutside)
      openOutside(link);
    else
      QDesktopServices::openUrl(QUrl(QString::fromStdString(link)));
  };
  if (auto* z = std::get_if<zotero::Item>(&item)) return needs_.showInZotero(z->key);
  if (auto* n = std::get_if<vaults::Note>(&item))
    return openObsidianNote(service::obsidian_open_url(n->vaultName, n->path));
  if (auto* s = std::get_if<cards::SheetCards::Ref>(&item)) {
    auto link = service::open_link(s->workspace.to_string(), s->id.to_string());
    return needs_.openLink(link ? *link : std::string("vovadavare://open"));
  }
  if (auto* h = std::get_if<Highlight>(&item))
    outside(service::readwise_page_of(h->highlight.id));
  else
    outside(service::readwise_link(std::get<Highlights>(item).source));
  if (shell::openedOutsideHook) shell::openedOutsideHook();
}

// Without `at` the canvas picks the spot. The card is placed when the PDF question is answered,
// perhaps after this returns, so `place` copies the item and position. From a dropped citation
// `close` usually finds no panel showing and does nothing.
void ImportPanel::putZoteroItem(const zotero::Item& item, std::optional<QPointF> at) {
  shell::Telemetry::send("zotero_added");
  close();
  panelOut();
  if (!needs_.tool()) needs_.pickTool(shell::DrawingTool::lasso);
  const auto& host = model_->host();
  std::weak_ptr<bool> alive = alive_;
  auto place = [this, alive, item, at](std::optional<std::string> pdf,
                                       std::optional<zotero::Problem> problem) {
    // Must stay ahead of every use of `this`, which may be gone by the time the answer comes.
    if (!alive.lock()) return;
    std::optional<std::string> file;
    if (pdf) {
      // A PDF from the desktop application lies in Zotero's own folder, so it goes the way that
      // may ask for access to that folder.
      bool web = model_->host().zoteroWeb && model_->host().zoteroWeb();
      file = web ? sheets::AttachedFiles::keepFile(*pdf) : keepZoteroStorageFile(*pdf);
    }
    std::optional<std::string> link;
    // A card with its PDF kept gets no link. `links` can fail, or succeed with nothing in it,
    // hence the two tests and the double dereference.
    if (!file)
      if (auto links = service::zotero_item_links(item); links && *links) link = **links;
    canvas::CardItem card{zotero::itemCard(item), link, file};
    auto& canvas = needs_.canvas();
    int added = at ? canvas.addCards({card}, *at) : (canvas.addCard(card) ? 1 : 0);
    if (added == 0) return;
    shell::Sounds::play("thunk", 0, 1);
    needs_.celebrate("ITEM GET!");
    // A PDF that was found but not kept, as when the chooser is cancelled, brings no `problem` and
    // so gets the plain title hint.
    if (file)
      needs_.hint("From Zotero, with its PDF · double-click to read it");
    else if (!problem)
      needs_.hint("From Zotero · " + item.title);
    else
      needs_.hint("From Zotero, without its PDF · " +
                  (model_->host().zoteroMessage ? model_->host().zoteroMessage(*problem) : std::string()));
    const auto& images = canvas.images();
    if (!images.empty()) needs_.checkAddedSources({images.back()});
  };
  // With no way to ask for a PDF, the card is placed at once without one.
  if (host.zoteroPDF)
    host.zoteroPDF(item, place);
  else
    place(std::nullopt, std::nullopt);
}

namespace {

// Zotero's data folder, asked for in a modal chooser; none when cancelled.
std::optional<std::string> askZoteroFolder(const std::string& pdf) {
  // Starting where the PDF's "storage" folder lies, so the user need only say yes.
  std::unique_ptr<QFileDialog> dialog(platform::makeChooser(
      {QStringLiteral("Choose Zotero's Folder"),
       QStringLiteral("To bring PDFs from Zotero, choose Zotero's folder (the one with “storage” in it). "
                      "You'll only be asked once."),
       QStringLiteral("Allow")},
      QString::fromStdString(zotero::dataFolder(pdf)), nullptr));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // It can stay above the panel.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  const QStringList chosen = platform::runChooser(*dialog, nullptr);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first().toStdString();
}

}  // namespace

// Copies the PDF if its folder is already open to us; otherwise asks for the folder once, stores
// it, tests again, then copies. None means the card goes on without its PDF.
std::optional<std::string> ImportPanel::keepZoteroStorageFile(const std::string& pdf) {
  auto& defaults = needs_.defaults;
  auto copyFrom = [&]() -> std::optional<std::string> {
    if (!zotero::folderAccess(defaults, pdf)) return std::nullopt;
    return sheets::AttachedFiles::keepFile(pdf);
  };
  if (zotero::folderAccess(defaults, pdf)) return copyFrom();
  std::optional<shell::DrawingTool> toolBefore = needs_.stepAsideForChooser();
  std::optional<std::string> chosen = askZoteroFolder(pdf);
  // Comes before the test for a cancelled choice, so the tool and panels set aside are restored
  // either way.
  needs_.backFromChooser(toolBefore);
  if (!chosen) return std::nullopt;
  // Stored before the test below, because `folderAccess` works from the defaults.
  zotero::keepFolder(defaults, *chosen);
  if (!zotero::folderAccess(defaults, pdf)) {
    needs_.hint("That folder doesn't have this PDF · choose the folder with “storage” in it");
    return std::nullopt;
  }
  return copyFrom();
}

void ImportPanel::putObsidianNote(const core::Uuid& vault, const std::string& path) {
  shell::Telemetry::send("obsidian_added");
  auto found = needs_.vaultByID(vault);
  if (!found) return;
  panelOut();
  if (!needs_.tool()) needs_.pickTool(shell::DrawingTool::lasso);
  std::optional<vaults::Note> note;
  // The note is read afresh from disk. If its folder or file can't be read, the card is made from
  // the vault's name and the path alone, with the same link.
  if (auto folder = needs_.vaultFolder(*found))
    note = vaults::readNote(*folder + "/" + path, *folder, *found);
  sheets::Card card = note ? vaults::noteCard(*note) : vaults::pathCard(found->name, path);
  needs_.canvas().addObsidianCards({{card, service::obsidian_open_url(found->name, path)}}, std::nullopt);
}

void ImportPanel::openObsidianNote(const std::string& address) {
  auto open = [this, address](bool installed) {
    if (!installed) {
      needs_.hint("Obsidian isn't on this computer · get it at obsidian.md");
      return;
    }
    if (openOutside)
      openOutside(address);
    else
      QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    if (shell::openedOutsideHook) shell::openedOutsideHook();
    shell::Telemetry::send("obsidian_opened");
  };
  // A set `obsidianInstalled` answers on the spot; otherwise `open` waits for the lookup, which is
  // given this panel as its context.
  if (obsidianInstalled) return open(obsidianInstalled());
  vaults::whenObsidianKnown(this, open);
}

void ImportPanel::findDroppedCitation(const std::string& text, std::optional<int> count, QPointF at) {
  const auto& host = model_->host();
  int lines = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Counts lines with something in them: "A", a blank line and "B" give 2. The newline is not in
    // the skipped set, so the search stops at `end` on a blank line instead of running into the
    // next one.
    if (text.find_first_not_of(" \t\r", start) < end) ++lines;
    start = end + 1;
  }
  std::weak_ptr<bool> alive = alive_;
  // The fallback for each failure: the dropped text itself is written on the sheet, so nothing the
  // user dropped is lost.
  auto stick = [this, text, at](const std::string& hint) {
    auto& canvas = needs_.canvas();
    canvas.placeWords(text, std::nullopt, canvas.pen().color, at);
    needs_.hint(hint);
  };
  if (!host.zoteroCited)
    return stick("Its citation is on the sheet · " + std::string("Zotero didn't answer"));
  // A known count is the limit and turns `perLine` off. Without one the limit is the number of
  // filled lines, at least 1, and `perLine` is on.
  host.zoteroCited(
      text, count.value_or(std::max(lines, 1)), !count,
      [this, alive, stick, count, at](zotero::Result<std::vector<zotero::Item>> found) {
        if (!alive.lock()) return;
        if (!found) {
          std::string why =
              model_->host().zoteroMessage ? model_->host().zoteroMessage(found.error()) : std::string();
          return stick("Its citation is on the sheet · " + why);
        }
        if (found->empty())
          return stick("Couldn't tell which Zotero item that is · its citation is on the sheet · " +
                       shell::keyGlyphs("⌘I") + " finds it by name");
        // Each further card steps 28 right and 28 down, so the third lies 56 off in both
        // directions and none hides another fully.
        for (size_t i = 0; i < found->size(); ++i)
          putZoteroItem((*found)[i], QPointF(at.x() + 28.0 * double(i), at.y() - 28.0 * double(i)));
        // Reached with at least one item found: 2 items for a count of 3 give "2 of the 3".
        // Without a count there is nothing to compare with.
        if (count && int(found->size()) < *count)
          needs_.hint(std::to_string(found->size()) + " of the " + std::to_string(*count) +
                      " found in Zotero · " + shell::keyGlyphs("⌘I") + " finds the rest by name");
      });
}

}  // namespace importing
