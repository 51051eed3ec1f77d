// The right-click menu: what lies under the pointer decides the menu, and the questions about the
// picked things decide its items. Also the blocks "Tidy Up" moves and the menu's dispatch.
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/sheetdrawing/AreaDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Cards.h"
#include "app/sheets/CopiedFiles.h"
#include "core/geometry/geometry.h"
#include "service/link_previews.h"
#include "service/vault.h"

namespace canvas {

using sheets::Card;
using sheets::DrawingTool;
using sheets::Stroke;
using sheets::Uuid;
using Mods = MenuItem::Mods;

namespace {

// Builds the right-click menu and carries out what is chosen from it. contextMenu first settles
// what the menu is about, changing the selection if the pointer is outside what is picked, and
// then adds items according to what the selection contains. Each item names its action as a
// string, and perform matches that string to a call, so both places must spell it alike. Items
// about one picture carry its id, which itemPicture turns back into an index when the item is
// chosen. tidyBlocks works out the units that tidying would move, and the menu counts them before
// offering it.
MenuItem item(std::string title, std::string action, std::string key = {}, Mods mods = Mods::command,
              MenuItem::Data data = {}) {
  MenuItem m;
  m.title = std::move(title);
  m.action = std::move(action);
  m.key = std::move(key);
  m.mods = mods;
  m.data = std::move(data);
  return m;
}

MenuItem submenu(std::string title, Menu items) {
  MenuItem m;
  m.title = std::move(title);
  m.submenu = std::move(items);
  return m;
}

bool isWebLink(const QUrl& url) {
  // The fully encoded form is plain ASCII, with spaces and foreign letters escaped, before it is
  // tested.
  return service::is_web_link(url.toString(QUrl::FullyEncoded).toStdString());
}

bool isReadwiseLink(const QUrl& url) {
  QString host = url.host().toLower();
  // The dot in the suffix matters: "read.readwise.io" matches and "notreadwise.io" does not.
  return host == "readwise.io" || host.endsWith(".readwise.io");
}

bool sameColour(const sheets::RGBA& a, const sheets::RGBA& b) {
  // Palette colours pass through QColor's 16-bit channels; a stroke keeps doubles.
  constexpr double near = 0.5 / 255;
  // The tolerance is half an 8-bit step, about 0.002 in each channel. 0.500 and 0.501 count as the
  // same colour; 0.500 and 0.504 do not.
  return std::abs(a.r - b.r) < near && std::abs(a.g - b.g) < near && std::abs(a.b - b.b) < near &&
         std::abs(a.a - b.a) < near;
}

std::string capitalised(std::string_view raw) {
  std::string title(raw);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast. Only
  // the first byte changes: "grid" becomes "Grid".
  if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

}  // namespace

// A link that parses as an address with a scheme.
std::optional<QUrl> parsedLink(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  // "example.com/a" is valid to QUrl as a relative address, so the scheme is tested as well.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// Either sign is enough: the kind of the card, or a link that parse_open_url can read, so a
// picture without a card can count too.
bool obsidianLink(const sheets::SheetImage& picture) {
  if (picture.card && picture.card->kind == Card::Kind::obsidian) return true;
  return picture.link && service::parse_open_url(*picture.link).has_value();
}

// --- questions about the picked things ---------------------------------------------------------

std::vector<std::string> CanvasMenus::pictureSources(const IndexSet& pictures) const {
  std::vector<sheets::SheetImage> chosen;
  // Indices past the end of images_ are skipped. With no picture left, or no hook to ask, the
  // answer is empty, and callers take that as nothing to cite.
  for (size_t i : pictures)
    if (i < images_.size()) chosen.push_back(images_[i]);
  if (chosen.empty() || !hooks_.citationTexts) return {};
  return hooks_.citationTexts(chosen);
}

bool CanvasMenus::pickedInGroup() const {
  auto items = model().pickedItems();
  return std::any_of(items.begin(), items.end(),
                     [&](const Item& i) { return model().groupToPick(i, scope_).has_value(); });
}

bool CanvasMenus::isCardOrFile(size_t index) const {
  if (index >= images_.size()) return false;
  const auto& p = images_[index];
  return p.link || p.file || p.card;
}

// Answers only when exactly one picked picture is a card, link or file. A card picked along with a
// plain picture still gives the card; two cards give none.
std::optional<size_t> CanvasMenus::pickedCard() const {
  std::optional<size_t> found;
  for (size_t i : selectedImages_) {
    if (!isCardOrFile(i)) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// Splits the picked things into blocks that tidying moves as wholes. Areas come first and take
// what lies in them, then groups, then single things that stand alone. What has gone into a block
// is remembered, so later steps pass over it.
CanvasMenus::TidyBlocks CanvasMenus::tidyBlocks() const {
  TidyBlocks answer;
  IndexSet strokes = selectedStrokes_, images = selectedImages_;
  // When pickedArea gives an area, the blocks are made from its contents and the area itself is
  // reported apart, rather than being one block among others.
  if (auto area = model().pickedArea()) {
    std::tie(strokes, images) = areaContents(strokes_, images_, *area);
    answer.area = area;
  }
  IndexSet takenStrokes, takenImages;
  auto append = [&](std::pair<IndexSet, IndexSet> block) {
    takenStrokes.insert(block.first.begin(), block.first.end());
    takenImages.insert(block.second.begin(), block.second.end());
    answer.blocks.push_back(std::move(block));
  };
  auto areaSize = [&](size_t i) {
    const auto& size = strokes_[i].area->size;
    return size.w * size.h;
  };
  std::vector<size_t> areas;
  for (size_t i : strokes)
    if (i < strokes_.size() && strokes_[i].area) areas.push_back(i);
  // Larger areas go first, so an area of 300 × 200 takes in a 100 × 100 one lying inside it, and
  // the smaller is then skipped instead of making a block of its own. The stable sort keeps equal
  // areas in index order.
  std::stable_sort(areas.begin(), areas.end(), [&](size_t a, size_t b) { return areaSize(a) > areaSize(b); });
  for (size_t a : areas) {
    if (takenStrokes.count(a)) continue;
    auto block = model().withGroups({{a}, {}});
    // The loop walks a copy because its body adds to block.first. Only the areas known at this
    // point are opened, not those found along the way.
    IndexSet widened = block.first;
    for (size_t s : widened) {
      if (!strokes_[s].area) continue;
      auto [inStrokes, inImages] = areaContents(strokes_, images_, s);
      block.first.insert(inStrokes.begin(), inStrokes.end());
      block.second.insert(inImages.begin(), inImages.end());
    }
    append(std::move(block));
  }
  // Decides which single strokes count as a block. Notes, unwrapped text, stickers and closed pen
  // loops do. Ties, wrapped text and open pen strokes do not, so loose handwriting outside areas
  // and groups yields no block.
  auto standsAlone = [&](const Stroke& s) {
    if (s.note || (s.text && !s.wrap) || s.tool == DrawingTool::sticker) return true;
    if (s.tie || s.text || s.area || !sheets::isPen(s.tool)) return false;
    std::vector<core::Spot> spots;
    spots.reserve(s.points.size());
    for (const auto& p : s.points) spots.push_back({p.x, p.y});
    return core::geometry::is_closed_loop(spots);
  };
  std::vector<Item> candidates;
  for (size_t i : strokes)
    if (i < strokes_.size()) candidates.push_back(Item::stroke(i));
  for (size_t i : images)
    if (i < images_.size()) candidates.push_back(Item::image(i));
  for (const Item& thing : candidates) {
    // Members of a group are skipped here once the first of them has added the whole group, so a
    // group gives one block however many of its things are picked.
    if (thing.isImage() ? takenImages.count(thing.index) : takenStrokes.count(thing.index)) continue;
    if (auto group = model().groupToPick(thing, scope_))
      append(thingsInGroup(*group));
    else if (thing.isImage())
      append({{}, {thing.index}});
    else if (standsAlone(strokes_[thing.index]))
      append({{thing.index}, {}});
  }
  return answer;
}

// --- the menu ----------------------------------------------------------------------------------

std::optional<Menu> CanvasMenus::contextMenu(QPointF viewPoint) {
  QPointF p = sheetPoint(viewPoint);
  // Visitor notes are tried before anything on the sheet, from the last to the first, so where two
  // overlap the later one gets the menu.
  for (auto note = model().visitorNotes_.rbegin(); note != model().visitorNotes_.rend(); ++note) {
    // Dividing by the zoom keeps the target the same size on screen. At zoom 2 the side is 13 and
    // the margin 1.5, which makes a square 16 wide on the sheet.
    double side = 26 / zoom_, around = 3 / zoom_;
    QRectF square(note->x - around, note->y - around, side + 2 * around, side + 2 * around);
    if (square.contains(p))
      return Menu{item("Stick on the Sheet", "stickVisitorNote:", {}, Mods::command, note->id),
                  item("Remove Note", "removeVisitorNote:", {}, Mods::command, note->id)};
  }
  // Inside the box of what is picked the selection stays, so the menu acts on all of it. Outside,
  // the thing under the pointer becomes the selection first.
  if (!model().pickedBoxHit(p)) {
    auto [strokes, images] = model().thingAt(p, true);
    if (strokes.empty() && images.empty()) {
      IndexSet every;
      for (size_t i = 0; i < images_.size(); ++i) every.insert(i);
      // On an empty spot there is a menu only if some picture on the sheet can be cited. Without
      // one the method returns before putDown, and the selection survives.
      if (pictureSources(every).empty()) return std::nullopt;
      putDown();
      return Menu{item("Copy All Citations", "copyAllCitations", "c", Mods::optionCommand),
                  item("Copy All as BibTeX", "copyAllBibTeX", {}, Mods::none),
                  item("Save Citations as BibTeX…", "saveAllBibTeX", {}, Mods::none)};
    }
    // The hit is widened to whole units before it is selected, so the items below are worked out
    // for what will really be picked.
    auto widened = model().pickUnits(std::move(strokes), std::move(images));
    if (pen_.tool != DrawingTool::lasso && hooks_.onWantsTweezers) hooks_.onWantsTweezers();
    setSelection(std::move(widened.first), std::move(widened.second));
  }

  Menu menu{item("Cut", "cutSelection", "x"), item("Copy", "copySelection", "c"),
            item("Duplicate", "duplicateSelection", "d"), item("Delete", "deleteSelection", "\b", Mods::none),
            MenuItem::line()};
  std::vector<Item> picked = model().pickedItems();
  std::set<Uuid> groups;
  size_t loose = 0;
  for (const Item& thing : picked) {
    if (auto g = model().groupToPick(thing, scope_))
      groups.insert(*g);
    else
      ++loose;
  }
  // A group counts once however many of its members are picked. Three strokes of one group and a
  // loose picture make 2 units: Group and Ungroup are offered, Select Inside is not.
  size_t units = groups.size() + loose;
  bool inGroup = !groups.empty();
  if (units >= 2) menu.push_back(item("Group", "groupSelection", "g"));
  if (inGroup) menu.push_back(item("Ungroup", "ungroupSelection", "g", Mods::shiftCommand));
  if (inGroup && units == 1) menu.push_back(item("Select Inside", "selectInside", {}, Mods::none));
  // This counts blocks, not units, since some picked things, such as an open pen stroke, give no
  // block.
  if (tidyBlocks().blocks.size() >= 2) {
    Menu styles;
    for (auto style : {Tidy::Style::grid, Tidy::Style::row, Tidy::Style::column}) {
      std::string raw(Tidy::rawValue(style));
      bool grid = style == Tidy::Style::grid;
      // The raw value travels as data and comes back to tidyItem, while the capitalised form is
      // only for show. Grid alone shows ⌘T.
      styles.push_back(
          item(capitalised(raw), "tidyItem:", grid ? "t" : "", grid ? Mods::command : Mods::none, raw));
    }
    menu.push_back(submenu("Tidy Up", std::move(styles)));
  }
  if (model().canFit()) menu.push_back(item("Fit to What's in It", "fitSelection", "t", Mods::shiftCommand));
  if (auto colourable = model().colourableStrokes(); !colourable.empty()) {
    Menu swatches;
    for (const QColor& colour : model().palette_) {
      // An invalid colour in the palette stands for opaque black.
      sheets::RGBA wanted = colour.isValid() ? rgbaOf(colour.toRgb()) : sheets::RGBA{0, 0, 0, 1};
      // A swatch is marked only if every stroke that can be coloured has that colour, so a mixed
      // selection marks none. The list is not empty here, which keeps all_of from being true for
      // nothing.
      bool chosen = std::all_of(colourable.begin(), colourable.end(),
                                [&](size_t i) { return sameColour(strokes_[i].color, wanted); });
      MenuItem swatch = item("", "pickColour:", {}, Mods::none, colour);
      swatch.swatchChosen = chosen;
      swatches.push_back(std::move(swatch));
    }
    menu.push_back(submenu("Colour", std::move(swatches)));
  }
  menu.push_back(MenuItem::line());
  menu.push_back(item("Bring to Front", "bringToFront", "]", Mods::shiftCommand));
  menu.push_back(item("Bring Forward", "bringForward", "]"));
  menu.push_back(item("Send Backward", "sendBackward", "["));
  menu.push_back(item("Send to Back", "sendToBack", "[", Mods::shiftCommand));

  std::set<Card::Size> sizes;
  bool canPage = false;
  for (size_t i : selectedImages_) {
    if (i >= images_.size() || !images_[i].card) continue;
    sizes.insert(images_[i].card->size);
    // One card able to show its page is enough to offer the page size for the whole selection.
    if (canShowPage(images_[i].card->kind, images_[i].link)) canPage = true;
  }
  if (!sizes.empty()) {
    Menu offered;
    std::vector<Card::Size> all = {Card::Size::chip, Card::Size::card, Card::Size::large};
    if (canPage) all.push_back(Card::Size::page);
    for (Card::Size size : all) {
      std::string raw(sheets::rawValue(size));
      MenuItem choice = item(capitalised(raw), "pickCardSize:", {}, Mods::none, raw);
      // A size is ticked only when all picked cards share it: a chip and a large card together
      // leave every size unticked.
      choice.on = sizes.size() == 1 && *sizes.begin() == size;
      offered.push_back(std::move(choice));
    }
    menu.push_back(MenuItem::line());
    menu.push_back(submenu("Size", std::move(offered)));
  }

  std::optional<size_t> c = pickedCard();
  if (c) {
    const sheets::SheetImage& picture = images_[*c];
    const std::optional<Card>& card = picture.card;
    // Items carry the id and not the index, because images_ may have changed order or length by
    // the time one is chosen.
    Uuid id = picture.id;
    menu.push_back(MenuItem::line());
    auto here = model().openHereTitle(*c);
    if (here) menu.push_back(item(*here, "openHereItem:", "\r", Mods::none, id));
    if (auto elsewhere = model().openElsewhereTitle(*c))
      menu.push_back(item(*elsewhere, "openElsewhereItem:", "\r", Mods::command, id));
    bool quote = card && card->kind == Card::Kind::quote;
    // openHereTitle may itself be "Details", and then a second item of that name is left out. An
    // empty `here` also differs from the text, so the item is offered in that case.
    if (model().hasZoteroDetails(*c) && !quote && here != "Details")
      menu.push_back(item("Details", "zoteroDetailsItem:", {}, Mods::none, id));
    if (card && card->zotero)
      if (auto outside = model().openOutsideTitle(*c))
        menu.push_back(item(*outside, "openOutsideItem:", {}, Mods::none, id));
    if (card && card->readwise)
      menu.push_back(item("Show in Readwise", "showInReadwise:", {}, Mods::none, id));
    auto url = parsedLink(picture.link);
    // The web address must sit on a card that is not a quote, an Obsidian note or a sheet, and
    // must not already point to Readwise. The hook is tested before it is called, and `url` before
    // it is read.
    bool readwise = hooks_.readwiseReady && hooks_.readwiseReady() && card &&
                    card->kind != Card::Kind::quote && card->kind != Card::Kind::obsidian &&
                    card->kind != Card::Kind::sheet && url && isWebLink(*url) && !isReadwiseLink(*url);
    if (readwise) menu.push_back(item("Save to Reader", "saveToReader:", {}, Mods::none, id));
    if (picture.link) menu.push_back(item("Copy Link", "copyLink:", "c", Mods::shiftCommand, id));
    if (!obsidianLink(picture)) {
      menu.push_back(item("Copy Citation", "copyCitation:", "c", Mods::optionCommand, id));
      menu.push_back(item("Copy as BibTeX", "copyPickedBibTeX", {}, Mods::none));
    }
    if (url && isWebLink(*url))
      menu.push_back(item("Refresh Preview", "refreshPreview:", {}, Mods::none, id));
  } else if (pictureSources(selectedImages_).size() >= 2) {
    // Reached when there is not exactly one card, yet the picked pictures give at least two
    // sources.
    menu.push_back(MenuItem::line());
    menu.push_back(item("Copy Citations", "copyPickedCitations", "c", Mods::optionCommand));
    menu.push_back(item("Copy as BibTeX", "copyPickedBibTeX", {}, Mods::none));
  }
  if (selectedStrokes_.empty() && selectedImages_.size() == 1) {
    const sheets::SheetImage& picture = images_[*selectedImages_.begin()];
    // A card's section has already begun with a divider, so one is added only when that section is
    // absent.
    if (!c) menu.push_back(MenuItem::line());
    menu.push_back(item("Copy Image", "copyImage:", {}, Mods::none, picture.id));
    if (picture.words && !picture.words->empty())
      menu.push_back(item("Copy Text in It", "copyWords:", {}, Mods::none, picture.id));
  }
  return menu;
}

// Takes the id either as a Uuid or as text that parses as one. No value comes back for other data,
// or when the picture has since left the sheet.
std::optional<size_t> CanvasMenus::itemPicture(const MenuItem::Data& data) const {
  std::optional<Uuid> id;
  if (auto* uuid = std::get_if<Uuid>(&data)) id = *uuid;
  if (auto* text = std::get_if<std::string>(&data))
    if (auto parsed = Uuid::parse(*text)) id = *parsed;
  if (!id) return std::nullopt;
  for (size_t i = 0; i < images_.size(); ++i)
    if (images_[i].id == *id) return i;
  return std::nullopt;
}

// Runs the item's action by comparing its name, colon included. Names that end in a colon belong
// to items that carry data. A name that matches nothing is ignored.
void CanvasMenus::perform(const MenuItem& chosen) {
  const std::string& a = chosen.action;
  auto every = [&] {
    IndexSet all;
    for (size_t i = 0; i < images_.size(); ++i) all.insert(i);
    return all;
  };
  // If the picture is gone by now, the action is quietly dropped.
  auto withPicture = [&](auto action) {
    if (auto i = itemPicture(chosen.data)) action(*i);
  };
  auto text = [&] {
    auto* t = std::get_if<std::string>(&chosen.data);
    return t ? *t : std::string();
  };
  if (a == "stickVisitorNote:") {
    model().sendVisitorNote(QString::fromStdString(text()), hooks_.onStickVisitorNote);
  } else if (a == "removeVisitorNote:") {
    model().sendVisitorNote(QString::fromStdString(text()), hooks_.onRemoveVisitorNote);
  } else if (a == "copyAllCitations") {
    copyCitations(every());
  } else if (a == "copyAllBibTeX") {
    model().copyBibTeX(every());
  } else if (a == "saveAllBibTeX") {
    saveAllBibTeX();
  } else if (a == "cutSelection") {
    model().cutPicked();
  } else if (a == "copySelection") {
    model().copyPicked();
  } else if (a == "duplicateSelection") {
    model().duplicateSelection();
  } else if (a == "deleteSelection") {
    model().deletePicked();
  } else if (a == "groupSelection") {
    model().groupSelection();
  } else if (a == "ungroupSelection") {
    model().ungroupSelection();
  } else if (a == "fitSelection") {
    model().fitSelection();
  } else if (a == "selectInside") {
    selectInside();
  } else if (a == "bringToFront") {
    model().reorder(core::edit::Reorder::Front);
  } else if (a == "bringForward") {
    model().reorder(core::edit::Reorder::Forward);
  } else if (a == "sendBackward") {
    model().reorder(core::edit::Reorder::Backward);
  } else if (a == "sendToBack") {
    model().reorder(core::edit::Reorder::Back);
  } else if (a == "pickCardSize:") {
    model().pickCardSize(text());
  } else if (a == "openHereItem:") {
    withPicture([&](size_t i) { openHere(i); });
  } else if (a == "openElsewhereItem:") {
    withPicture([&](size_t i) { openElsewhere(i); });
  } else if (a == "openOutsideItem:") {
    withPicture([&](size_t i) { openOutside(i); });
  } else if (a == "zoteroDetailsItem:") {
    withPicture([&](size_t i) { model().openZoteroPeek(i, true); });
  } else if (a == "showInReadwise:") {
    withPicture([&](size_t i) {
      const auto& card = images_[i].card;
      if (!card || !card->readwise) return;
      QUrl url(QString::fromStdString("https://readwise.io/open/" + std::to_string(*card->readwise)),
               QUrl::StrictMode);
      // afterOpenedOutside runs only if the address really opened.
      if (url.isValid() && openURL(url)) afterOpenedOutside();
    });
  } else if (a == "saveToReader:") {
    withPicture([&](size_t i) {
      const auto& picture = images_[i];
      auto url = parsedLink(picture.link);
      if (!url || !hooks_.onSaveToReader) return;
      // A picture without a card gives its own title. A card gives its title only once it has
      // finished loading; until then the address is saved without one.
      std::optional<std::string> title;
      if (!picture.card)
        title = picture.title;
      else if (!picture.card->loading.value_or(false))
        title = picture.card->title;
      hooks_.onSaveToReader(*url, title);
    });
  } else if (a == "copyLink:") {
    withPicture([&](size_t i) { copyPictureLink(i); });
  } else if (a == "copyCitation:") {
    withPicture([&](size_t i) { copyCitations(IndexSet{i}); });
  } else if (a == "copyPickedCitations") {
    copyCitations(selectedImages_);
  } else if (a == "copyPickedBibTeX") {
    model().copyBibTeX(selectedImages_);
  } else if (a == "refreshPreview:") {
    withPicture([&](size_t i) { model().refreshCardPreview(images_[i].id); });
  } else if (a == "copyImage:") {
    withPicture([&](size_t i) { copyImage(i); });
  } else if (a == "copyWords:") {
    withPicture([&](size_t i) { copyWords(i); });
  } else if (a == "tidyItem:") {
    model().tidyItem(text());
  } else if (a == "pickColour:") {
    // Data of another type leaves the colours as they are.
    if (auto* colour = std::get_if<QColor>(&chosen.data)) model().pickColour(*colour);
  }
}

// --- stepping in, the copied things ----------------------------------------------------------------------

void CanvasMenus::selectInside() {
  auto picked = model().pickedItems();
  // Only the first picked thing is used. The menu offers this when a single group is picked, so
  // any of its members will do to name it.
  if (!picked.empty()) model().stepIntoGroup(picked.front());
}

// Collects what the copied things depend on and stages it. A card counts by the pictures that
// pictureIDs lists for it, any other picture by its own id, and a file is added in both cases. The
// sets drop repeats, so a file shared by two copies is staged once.
void CanvasMenus::stashCopied(const std::vector<sheets::SheetImage>& clippingPictures) {
  std::set<Uuid> pictures;
  std::set<std::string> files;
  for (const auto& picture : clippingPictures) {
    if (picture.card) {
      for (const Uuid& id : cards::pictureIDs(*picture.card)) pictures.insert(id);
    } else {
      pictures.insert(picture.id);
    }
    if (picture.file) files.insert(*picture.file);
  }
  sheets::CopiedFiles::stageCopied(pictures, files);
}

}  // namespace canvas
