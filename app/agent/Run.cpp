// The edit run every editing call goes through, one at a time: one undo step, rolled back whole
// when the call fails, saved when it ends, and answered with where its things ended up. Also the
// lookups, colours and places the bodies share.
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "app/agent/Agent.h"
#include "app/agent/FrameMemo.h"
#include "app/canvas/CanvasEditing.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetEdits.h"
#include "app/sheetstore/SheetStore.h"
#include "app/web/Web.h"
#include "core/store/things.h"
#include "service/sheet_text.h"

namespace agent {

using sheets::Uuid;

namespace {

// Strict overlap, as rectangles that only touch do not intersect.
bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

uint64_t idSets = 0;

}  // namespace

uint64_t thingIdSets() { return idSets; }

std::set<Uuid> thingIds(const canvas::CanvasReading& model) {
  ++idSets;
  std::set<Uuid> ids;
  for (const auto& s : model.strokes())
    if (s.key) ids.insert(*s.key);
  for (const auto& i : model.images()) ids.insert(i.id);
  return ids;
}

canvas::CanvasEditing& Run::model() const { return app->canvas(); }

Agent::Agent() : context_(std::make_unique<QObject>()) {}
Agent::~Agent() = default;

void Agent::bind(AgentNeeds needs) {
  if (app_.owner) QObject::disconnect(app_.owner, nullptr, context_.get(), nullptr);
  app_.owner = needs.owner;
  app_.needs = std::make_shared<const AgentNeeds>(std::move(needs));
  if (app_.owner) app_->onLeavingSheet(context_.get(), [this] { leaving(); });
}

// --- colours and numbers -------------------------------------------------------------------------

vova::Result<sheets::RGBA, std::string> parseColor(const std::string& text) {
  static const char* names[] = {"red", "blue", "yellow", "green", "black"};
  std::string lower = QString::fromStdString(text).toLower().toStdString();
  for (size_t i = 0; i < 5; ++i)
    if (lower == names[i]) return sheets::Pin::colors()[i];
  auto isEdge = [](unsigned char c) { return c == '#' || std::isspace(c); };
  size_t begin = 0, end = text.size();
  while (begin < end && isEdge(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isEdge(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string digits = text.substr(begin, end - begin);
  bool hex = digits.size() == 6;
  for (size_t i = 0; hex && i < digits.size(); ++i)
    hex = std::isxdigit(static_cast<unsigned char>(digits[i])) || (i == 0 && digits[i] == '+');
  if (!hex) return vova::err("\u201c" + text + "\u201d isn't a colour: use #RRGGBB.");
  unsigned long value = std::stoul(digits, nullptr, 16);
  return sheets::RGBA{static_cast<double>((value >> 16) & 0xFF) / 255,
                      static_cast<double>((value >> 8) & 0xFF) / 255, static_cast<double>(value & 0xFF) / 255,
                      1};
}

const std::vector<std::pair<std::string, sheets::RGBA>>& notePapers() {
  static const std::vector<std::pair<std::string, sheets::RGBA>> papers{
      {"Butter", {1, 0.9, 0.5, 1}},
      {"Pink", {1, 0.76, 0.82, 1}},
      {"Mint", {0.72, 0.92, 0.8, 1}},
      {"Sky", {0.72, 0.86, 0.98, 1}},
  };
  return papers;
}

vova::Result<std::optional<double>, std::string> finite(const Args& args, std::string_view key) {
  auto n = args.number(key);
  if (const json::Value* given = args.values.find(key); given && !given->is_null() && !n)
    return vova::err(std::string("`").append(key) + "` needs a number.");
  if (n && !std::isfinite(*n)) return vova::err(std::string("`").append(key) + "` needs a finite number.");
  return n;
}

vova::Result<std::optional<double>, std::string> positive(const Args& args, std::string_view key) {
  VOVA_TRY(n, finite(args, key));
  if (n && !(*n > 0)) return vova::err(std::string("`").append(key) + "` needs a number above 0.");
  return n;
}

// --- finding things ------------------------------------------------------------------------------

Agent::Answer<Item> Agent::thing(const std::string& text, Run& run) {
  auto& model = run.model();
  if (auto ref = run.refs.find(text); ref != run.refs.end())
    if (auto found = model.itemForIdPrefix(ref->second.to_string())) return *found;
  if (auto found = model.itemForIdPrefix(text)) return *found;
  return vova::err("Nothing on the sheet on screen is called or has the id \u201c" + text + "\u201d.");
}

Agent::Answer<Uuid> Agent::thingID(const std::string& text, Run& run) {
  VOVA_TRY(item, thing(text, run));
  return run.model().thingID(item);
}

// --- the things on screen and free space ---------------------------------------------------------

namespace {

// A listing shows a picture's words only in its label, the first letters of a line: past this
// many bytes they are left out, so a card's title of 200 MB is not written out and read back
// for the listing of each call. Its box comes from its frame, not its words.
constexpr size_t kListedWords = 64 * 1024;

std::string cutForListing(const std::string& words) {
  if (words.size() <= kListedWords) return words;
  size_t end = kListedWords;
  while (end > 0 && (static_cast<unsigned char>(words[end]) & 0xC0) == 0x80) --end;
  return words.substr(0, end);
}

std::optional<std::string> cutForListing(const std::optional<std::string>& words) {
  if (!words) return std::nullopt;
  return cutForListing(*words);
}

// The picture with its words cut, made without a copy of them whole.
sheets::SheetImage cutForListing(const sheets::SheetImage& image) {
  sheets::SheetImage out;
  out.id = image.id;
  out.frame = image.frame;
  out.group = image.group;
  out.file = image.file;
  out.link = image.link;
  out.title = cutForListing(image.title);
  out.z = image.z;
  out.words = cutForListing(image.words);
  if (!image.card) return out;
  const sheets::Card& card = *image.card;
  sheets::Card& cut = out.card.emplace();
  cut.kind = card.kind;
  cut.size = card.size;
  cut.title = cutForListing(card.title);
  cut.site = cutForListing(card.site);
  cut.summary = cutForListing(card.summary);
  cut.byline = cutForListing(card.byline);
  if (card.authors) {
    cut.authors.emplace();
    for (const std::string& author : *card.authors) cut.authors->push_back(cutForListing(author));
  }
  cut.detail = cutForListing(card.detail);
  cut.picture = card.picture;
  cut.icon = card.icon;
  cut.shot = card.shot;
  cut.loading = card.loading;
  cut.page = card.page;
  cut.region = card.region;
  cut.zotero = card.zotero;
  cut.readwise = card.readwise;
  cut.note = cutForListing(card.note);
  cut.record = card.record;
  cut.missing = cutForListing(card.missing);
  return out;
}

// The sheet on screen as a value, its loose ends tidied first, with only its things among the
// strokes: plain ink is never a thing, and leaving it out spares encoding thousands of lines.
sheets::Sheet sheetOnScreen(canvas::CanvasEditing& model) {
  // Tidying touches every stroke's caches, so it runs only when something is loose.
  auto depthless = [](const auto& thing) { return !thing.z; };
  bool loose = std::any_of(model.strokes().begin(), model.strokes().end(), depthless) ||
               std::any_of(model.images().begin(), model.images().end(), depthless);
  if (!loose && !model.pins().empty()) {
    // A pin is loose when its thing is missing; the few pinned ids are ticked off.
    std::set<Uuid> unmet;
    for (const auto& pin : model.pins()) unmet.insert(pin.thing);
    for (const auto& s : model.strokes())
      if (s.key) unmet.erase(*s.key);
    for (const auto& i : model.images()) unmet.erase(i.id);
    loose = !unmet.empty();
  }
  if (!loose && !model.threads().empty()) {
    std::set<Uuid> pinned;
    for (const auto& pin : model.pins()) pinned.insert(pin.id);
    loose = std::any_of(model.threads().begin(), model.threads().end(), [&](const sheets::PinThread& t) {
      return !pinned.count(t.from) || !pinned.count(t.to);
    });
  }
  if (loose) model.dropLooseEnds();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.canvasSize = {model.bounds().width(), model.bounds().height()};
  for (const auto& s : model.strokes())
    if (s.key && (s.sticker || s.note || s.area || (s.text && !s.text->empty()))) sheet.strokes.push_back(s);
  sheet.images.reserve(model.images().size());
  for (const auto& image : model.images()) sheet.images.push_back(cutForListing(image));
  sheet.groupParents = model.groupParents();
  return sheet;
}

// Placing each thing of a build reads the things again: the text of those unchanged is kept.
sheets::SheetEncoder& encoder() {
  static sheets::SheetEncoder kept;
  return kept;
}

uint64_t bytesListed = 0;

// The sheet's JSON for a listing, its bytes counted.
vova::Result<std::string_view, std::string> listingText(const sheets::Sheet& sheet) {
  auto json = encoder().encode(sheet);
  if (json) bytesListed += json->size();
  return json;
}

std::vector<OnScreen> listed(canvas::CanvasEditing& model, const sheets::Sheet& sheet,
                             std::string_view json) {
  // A stroke's frame here is already its drawn box; a picture's box adds its tape.
  std::unordered_map<Uuid, size_t> pictures;
  for (size_t i = 0; i < model.images().size(); ++i) pictures[model.images()[i].id] = i;
  std::vector<OnScreen> out;
  for (auto& item : sheets::sheetItems(json, frameMemo().frames(sheet), std::nullopt)) {
    QRectF box;
    if (auto at = pictures.find(item.id); at != pictures.end()) box = model.thingBox(Item::image(at->second));
    if (box.isNull()) box = QRectF(item.frame.x, item.frame.y, item.frame.w, item.frame.h);
    out.push_back({std::move(item), box});
  }
  return out;
}

}  // namespace

std::vector<OnScreen> thingsOnScreen(canvas::CanvasEditing& model) {
  sheets::Sheet sheet = sheetOnScreen(model);
  auto json = listingText(sheet);
  if (!json) return {};
  return listed(model, sheet, *json);
}

const std::vector<OnScreen>& PlacingThings::now() {
  // The canvas counts every change of its strokes and pictures: with none since the last look,
  // nothing on it is compared again.
  auto& edits = model_.edits();
  if (read_ && !nodes_.empty() && seen_ == edits.thingsCount() && model_.groupParents() == groups_)
    return listed_;
  if (!read_ || !follow()) read();
  // Reading tidies loose ends, which counts as a change.
  seen_ = edits.thingsCount();
  return listed_;
}

void PlacingThings::relist(std::vector<size_t> order, const std::vector<bool>& measured) {
  std::vector<size_t> was(nodes_.size(), SIZE_MAX);
  for (size_t at = 0; at < order_.size(); ++at) was[order_[at]] = at;
  std::vector<OnScreen> now;
  now.reserve(order.size());
  for (size_t node : order) {
    if (was[node] != SIZE_MAX && !measured[node]) {
      now.push_back(std::move(listed_[was[node]]));
    } else {
      now.push_back(nodes_[node].thing);
      ++copied_;
    }
  }
  listed_ = std::move(now);
  order_ = std::move(order);
}

void PlacingThings::read() {
  read_ = true;
  nodes_.clear();
  order_.clear();
  sheets::Sheet sheet = sheetOnScreen(model_);
  auto json = listingText(sheet);
  if (!json) {
    listed_.clear();
    return;
  }
  listed_ = listed(model_, sheet, *json);
  strokes_ = model_.strokes().size();
  images_ = model_.images().size();
  // The sheet's own order: listed with every box alike, nothing is sorted.
  std::map<std::string, core::Frame> alike;
  for (const auto& t : listed_) alike[t.item.id.to_string()] = core::Frame{};
  auto order = service::sheet_things(*json, alike, std::nullopt);
  if (!order || order->size() != listed_.size()) return;
  std::unordered_map<Uuid, size_t> at;
  for (size_t i = 0; i < listed_.size(); ++i) at[listed_[i].item.id] = i;
  // Where each thing lies on the canvas; an id that two share is not followed.
  std::unordered_map<Uuid, std::pair<bool, size_t>> where;
  for (size_t i = 0; i < model_.strokes().size(); ++i)
    if (const auto& key = model_.strokes()[i].key; key && at.count(*key))
      if (!where.emplace(*key, std::pair{false, i}).second) return;
  for (size_t i = 0; i < model_.images().size(); ++i)
    if (at.count(model_.images()[i].id) && !where.emplace(model_.images()[i].id, std::pair{true, i}).second)
      return;
  std::vector<Entry> nodes;
  for (const auto& thing : *order) {
    auto id = Uuid::parse(thing.id);
    auto listedAt = id ? at.find(*id) : at.end();
    auto found = id ? where.find(*id) : where.end();
    if (listedAt == at.end() || found == where.end()) return;
    Entry entry{listed_[listedAt->second], found->second.first, found->second.second, {}, {}};
    if (entry.image)
      entry.picture = model_.images()[entry.index];
    else
      entry.stroke = model_.strokes()[entry.index];
    nodes.push_back(std::move(entry));
  }
  // Kept only when sorting the sheet's order gives the listing's.
  std::vector<size_t> sorted(nodes.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  core::text::sort_reading_order(sorted,
                                 [&](size_t i) -> const sheets::Rect& { return nodes[i].thing.item.frame; });
  bool same = sorted.size() == listed_.size();
  for (size_t i = 0; same && i < sorted.size(); ++i)
    same = nodes[sorted[i]].thing.item.id == listed_[i].item.id;
  if (same) {
    nodes_ = std::move(nodes);
    order_ = std::move(sorted);
  }
  groups_ = model_.groupParents();
}

bool PlacingThings::follow() {
  if (nodes_.empty() || model_.strokes().size() < strokes_ || model_.images().size() < images_ ||
      model_.groupParents() != groups_)
    return false;
  // Only a thing that moved is measured again; any other change reads the sheet again.
  std::vector<bool> measured(nodes_.size(), false);
  for (size_t at = 0; at < nodes_.size(); ++at) {
    Entry& node = nodes_[at];
    ++compared_;
    sheets::Rect& frame = node.thing.item.frame;
    if (node.image) {
      const auto& now = model_.images()[node.index];
      auto& was = node.picture;
      if (now.id != was.id || now.group != was.group || now.file != was.file || now.link != was.link ||
          now.title != was.title || now.card != was.card || now.z != was.z || now.words != was.words)
        return false;
      if (now.frame == was.frame) continue;
      measured[at] = true;
      was.frame = now.frame;
      frame = now.frame;
      node.thing.box = model_.thingBox(Item::image(node.index));
      if (node.thing.box.isNull()) node.thing.box = QRectF(frame.x, frame.y, frame.w, frame.h);
    } else {
      const auto& now = model_.strokes()[node.index];
      auto& was = node.stroke;
      if (now.z != was.z) return false;
      if (sheets::sameButDepth(now, was)) continue;
      was.points = now.points;
      if (!sheets::sameButDepth(now, was)) return false;
      auto box = canvas::bounds(now);
      if (!box) return false;
      measured[at] = true;
      frame = {box->x(), box->y(), box->width(), box->height()};
      node.thing.box = QRectF(frame.x, frame.y, frame.w, frame.h);
    }
  }
  if (!followAppended()) return false;
  // Sorted by where they lie, as the sheet's listing sorts them.
  std::vector<size_t> order(nodes_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  core::text::sort_reading_order(order,
                                 [&](size_t i) -> const sheets::Rect& { return nodes_[i].thing.item.frame; });
  measured.resize(nodes_.size(), true);
  relist(std::move(order), measured);
  return true;
}

bool PlacingThings::followAppended() {
  if (model_.strokes().size() == strokes_ && model_.images().size() == images_) return true;
  // The new things alone, listed as the whole sheet would list them.
  sheets::Sheet added = sheets::Sheet::make();
  added.canvasSize = {model_.bounds().width(), model_.bounds().height()};
  std::unordered_map<Uuid, std::pair<bool, size_t>> where;
  for (size_t i = strokes_; i < model_.strokes().size(); ++i) {
    const auto& s = model_.strokes()[i];
    if (!s.z) return false;  // loose: the whole sheet is tidied and read again
    if (!s.key || !(s.sticker || s.note || s.area || (s.text && !s.text->empty()))) continue;
    if (!where.emplace(*s.key, std::pair{false, i}).second) return false;
    added.strokes.push_back(s);
  }
  for (size_t i = images_; i < model_.images().size(); ++i) {
    const auto& image = model_.images()[i];
    if (!image.z || !where.emplace(image.id, std::pair{true, i}).second) return false;
    added.images.push_back(image);
  }
  added.groupParents = model_.groupParents();
  for (const auto& node : nodes_)
    if (where.count(node.thing.item.id)) return false;
  auto json = added.jsonData();
  if (!json) return false;
  auto items = listed(model_, added, *json);
  if (items.size() != where.size()) return false;
  for (auto& thing : items) {
    auto found = where.find(thing.item.id);
    if (found == where.end()) return false;
    Entry entry{std::move(thing), found->second.first, found->second.second, {}, {}};
    if (entry.image)
      entry.picture = model_.images()[entry.index];
    else
      entry.stroke = model_.strokes()[entry.index];
    nodes_.push_back(std::move(entry));
  }
  strokes_ = model_.strokes().size();
  images_ = model_.images().size();
  return true;
}

namespace {

struct Room {
  double left, right, top;
};

Room roomIn(const QRectF& view, double width) {
  double left = view.left() + 40;
  return {left, std::max(view.right() - 40, left + width), view.bottom() - 40};
}

std::vector<QRectF> obstacles(const std::vector<OnScreen>& things, const std::set<Uuid>& ignore) {
  std::vector<QRectF> out;
  out.reserve(things.size());
  for (const auto& t : things)
    if (t.item.kind != sheets::SheetItem::Kind::area && !ignore.count(t.item.id))
      out.push_back(t.box.adjusted(-30, -30, 30, 30));
  return out;
}

constexpr int kRows = 2000;

}  // namespace

QPointF freeSpaceScan(const std::vector<OnScreen>& things, const std::set<Uuid>& ignore, const QRectF& view,
                      double width, double height) {
  auto blocks = obstacles(things, ignore);
  Room room = roomIn(view, width);
  double top = room.top;
  for (int row = 0; row < kRows; ++row, top -= 20) {
    double x = room.left;
    for (;;) {
      QRectF candidate(x, top - height, width, height);
      auto hit =
          std::find_if(blocks.begin(), blocks.end(), [&](const QRectF& b) { return meets(b, candidate); });
      if (hit == blocks.end()) return candidate.center();
      x = std::max(x + 20, hit->right() + 1);
      if (x + width > room.right) break;
    }
  }
  return {view.center().x(), view.top() - height};
}

QPointF freeSpace(const std::vector<OnScreen>& things, const std::set<Uuid>& ignore, const QRectF& view,
                  double width, double height) {
  // The scan's answer, found faster: only obstacles across the rows' span count, and a row looks
  // only at those whose height meets its band, still in list order.
  auto all = obstacles(things, ignore);
  Room room = roomIn(view, width);
  std::vector<std::pair<size_t, QRectF>> blocks;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].right() > room.left && all[i].left() < std::max(room.right, room.left + width))
      blocks.emplace_back(i, all[i]);
  // Entering rows from the top: by top edge, highest first.
  std::vector<size_t> byTop(blocks.size());
  for (size_t i = 0; i < byTop.size(); ++i) byTop[i] = i;
  std::sort(byTop.begin(), byTop.end(),
            [&](size_t a, size_t b) { return blocks[a].second.bottom() > blocks[b].second.bottom(); });
  std::vector<size_t> band;  // indexes into `blocks`, in list order
  size_t entered = 0;
  double top = room.top;
  for (int row = 0; row < kRows; ++row, top -= 20) {
    double low = top - height;
    bool grew = false;
    while (entered < byTop.size() && blocks[byTop[entered]].second.bottom() > low) {
      band.push_back(byTop[entered++]);
      grew = true;
    }
    std::erase_if(band, [&](size_t b) { return blocks[b].second.top() >= top; });
    if (grew) std::sort(band.begin(), band.end());
    double x = room.left;
    for (;;) {
      QRectF candidate(x, low, width, height);
      const QRectF* hit = nullptr;
      for (size_t b : band)
        if (meets(blocks[b].second, candidate)) {
          hit = &blocks[b].second;
          break;
        }
      if (!hit) return candidate.center();
      x = std::max(x + 20, hit->right() + 1);
      if (x + width > room.right) break;
    }
  }
  return {view.center().x(), view.top() - height};
}

Agent::Answer<void> Agent::placeBeside(const Uuid& id, const Args& args, const std::set<Uuid>& ignore,
                                       Run& run) {
  auto& model = run.model();
  auto found = model.itemFor(id);
  if (!found) return {};
  QRectF box = model.thingBox(*found);
  VOVA_TRY(given, finite(args, "gap"));
  double gap = given.value_or(30);
  VOVA_TRY(x, finite(args, "x"));
  VOVA_TRY(y, finite(args, "y"));
  QPointF target;
  if (x && y) {
    target = {*x, *y};
  } else {
    std::optional<std::pair<std::string, std::string>> beside;
    for (const char* key : {"below", "above", "right_of", "left_of"})
      if (auto other = args.string(key)) {
        beside.emplace(key, *other);
        break;
      }
    if (beside) {
      VOVA_TRY(other, thing(beside->second, run));
      QRectF r = model.thingBox(other);
      const std::string& side = beside->first;
      if (side == "below")
        target = {r.center().x(), r.top() - gap - box.height() / 2};
      else if (side == "above")
        target = {r.center().x(), r.bottom() + gap + box.height() / 2};
      else if (side == "right_of")
        target = {r.right() + gap + box.width() / 2, r.center().y()};
      else
        target = {r.left() - gap - box.width() / 2, r.center().y()};
    } else {
      std::set<Uuid> skip = ignore;
      skip.insert(id);
      QRectF view = model.viewState().visible;
      PlacingThings* listing = run.placing ? run.placing.get() : run.listing;
      target = listing ? freeSpace(listing->now(), skip, view, box.width(), box.height())
                       : freeSpace(thingsOnScreen(model), skip, view, box.width(), box.height());
    }
  }
  if (!std::isfinite(target.x()) || !std::isfinite(target.y()))
    return vova::err(std::string("`gap` needs a finite number."));
  model.moveThings({*found}, target, std::nullopt);
  return {};
}

// --- the placed reply ----------------------------------------------------------------------------

void ShortNames::follow(const std::vector<OnScreen>& things) {
  // Only the run between what starts and ends both lists alike changed.
  size_t front = 0, back = 0;
  const size_t was = listed_.size(), now = things.size();
  while (front < was && front < now && listed_[front] == things[front].item.id) ++front;
  while (back < was - front && back < now - front &&
         listed_[was - 1 - back] == things[now - 1 - back].item.id)
    ++back;
  std::vector<Uuid> middle;
  middle.reserve(now - back - front);
  for (size_t i = front; i < now - back; ++i) middle.push_back(things[i].item.id);
  // Things that only changed places between the two are on both sides: only the others change
  // what is kept.
  std::vector<Uuid> gone(listed_.begin() + std::ptrdiff_t(front), listed_.end() - std::ptrdiff_t(back));
  std::vector<Uuid> came = middle;
  std::sort(gone.begin(), gone.end());
  std::sort(came.begin(), came.end());
  auto g = gone.begin();
  auto c = came.begin();
  while (g != gone.end() || c != came.end()) {
    if (c == came.end() || (g != gone.end() && *g < *c)) {
      auto found = sorted_.find(*g++);
      if (--found->second == 0) sorted_.erase(found);
      ++changes_;
    } else if (g == gone.end() || *c < *g) {
      ++sorted_[*c++];
      ++changes_;
    } else {
      ++g;
      ++c;
    }
  }
  listed_.erase(listed_.begin() + std::ptrdiff_t(front), listed_.end() - std::ptrdiff_t(back));
  listed_.insert(listed_.begin() + std::ptrdiff_t(front), middle.begin(), middle.end());
}

std::string ShortNames::of(const Uuid& id) const {
  auto found = sorted_.find(id);
  if (found == sorted_.end()) return id.to_string();
  // Ids sort as their texts do, so the nearest texts are the ids beside it.
  auto lower = [](const Uuid& u) {
    std::string t = u.to_string();
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string mine = lower(id);
  size_t n = 8;
  auto against = [&](const Uuid& other) {
    const std::string theirs = lower(other);
    size_t same = 0;
    while (same < mine.size() && mine[same] == theirs[same]) ++same;
    n = std::max(n, std::min(same + 1, mine.size()));
  };
  if (found != sorted_.begin()) against(std::prev(found)->first);
  if (auto next = std::next(found); next != sorted_.end()) against(next->first);
  return mine.substr(0, n);
}

json::Object placedReply(const std::vector<Uuid>& placed, canvas::CanvasEditing& model,
                         const std::map<std::string, Uuid>& refs, PlacingThings* listing, ShortNames* names) {
  std::vector<OnScreen> fresh;
  if (!listing) fresh = thingsOnScreen(model);
  const std::vector<OnScreen>& things = listing ? listing->now() : fresh;
  ShortNames once;
  ShortNames& shortened = names ? *names : once;
  shortened.follow(things);
  auto named = [&](const Uuid& id) { return shortened.of(id); };
  std::set<Uuid> wanted(placed.begin(), placed.end());
  std::map<Uuid, std::string> refOf;
  for (const auto& [ref, id] : refs) refOf[id] = ref;
  QRectF visible = model.viewState().visible;
  using Kind = sheets::SheetItem::Kind;
  auto quiet = [](Kind k) { return k == Kind::area || k == Kind::sticker; };

  json::Array list, overlaps;
  bool off = false;
  for (const auto& t : things) {
    if (!wanted.count(t.item.id)) continue;
    json::Object entry = box(t.box);
    entry.set("id", named(t.item.id));
    entry.set("kind", std::string(sheets::rawValue(t.item.kind)));
    if (auto ref = refOf.find(t.item.id); ref != refOf.end()) entry.set("ref", ref->second);
    if (!visible.contains(t.box)) {
      entry.set("off_screen", true);
      off = true;
    }
    list.push_back(std::move(entry));
    if (quiet(t.item.kind)) continue;
    std::string mine = t.item.id.to_string();
    for (const auto& other : things) {
      if (other.item.id == t.item.id || quiet(other.item.kind)) continue;
      if (!meets(t.box, other.box)) continue;
      QRectF both = t.box.intersected(other.box);
      if (both.width() <= 6 || both.height() <= 6) continue;
      if (wanted.count(other.item.id) && other.item.id.to_string() < mine) continue;
      overlaps.emplace_back(named(t.item.id) + " overlaps " + named(other.item.id) + " (" + other.item.label +
                            ")");
    }
  }
  json::Object reply{{"placed", std::move(list)}};
  if (!overlaps.empty()) reply.set("overlaps", std::move(overlaps));
  if (off) reply.set("note", "Some things are off screen: the view tool's fit shows everything.");
  return reply;
}

// --- the run -------------------------------------------------------------------------------------

namespace {

// Whether every number of the canvas's things, and every box they are drawn in, is finite and
// within `reach`: what a sheet can keep, draw and write in a reply. Numbers that were within it
// alone can add up past it.
uint64_t walks = 0;

bool pinsWithinReach(const canvas::CanvasReading& model) {
  for (const auto& pin : model.pins())
    if (!std::isfinite(pin.at.x) || !std::isfinite(pin.at.y)) return false;
  return true;
}

// As withinReach, for the strokes and pictures alone.
bool thingsWithinReach(const canvas::CanvasReading& model, double reach) {
  ++walks;
  auto near = [reach](double d) { return std::isfinite(d) && std::fabs(d) <= reach; };
  auto given = [&](const auto& maybe) { return !maybe || near(*maybe); };
  auto nearBox = [&](const QRectF& r) {
    return near(r.left()) && near(r.right()) && near(r.top()) && near(r.bottom()) && near(r.width()) &&
           near(r.height());
  };
  for (const auto& s : model.strokes()) {
    for (const auto& p : s.points)
      if (!near(p.x) || !near(p.y)) return false;
    if (!given(s.size) || !given(s.fontSize) || !given(s.wrap) || (s.angle && !std::isfinite(*s.angle)))
      return false;
    if (s.note && (!near(s.note->size.w) || !near(s.note->size.h))) return false;
    if (s.area && (!near(s.area->size.w) || !near(s.area->size.h))) return false;
    if (s.tie && (!near(s.tie->a.x) || !near(s.tie->a.y) || !near(s.tie->b.x) || !near(s.tie->b.y)))
      return false;
    // Plain ink reaches as far as its points and its width; what else is drawn has its box.
    if (s.text || s.note || s.area || s.sticker)
      if (auto box = frameMemo().bounds(s); box && !nearBox(*box)) return false;
  }
  for (const auto& i : model.images())
    if (!nearBox(QRectF(i.frame.x, i.frame.y, i.frame.w, i.frame.h).adjusted(-5, -5, 5, 5))) return false;
  return true;
}

bool withinReach(const canvas::CanvasReading& model, double reach) {
  return thingsWithinReach(model, reach) && pinsWithinReach(model);
}

}  // namespace

uint64_t reachWalks() { return walks; }

uint64_t listedBytes() { return bytesListed; }

namespace {

// What an agent is told of the sheet on screen when its last save failed.
std::string unsavedText(sheets::SheetStore& store) {
  auto why = sheets::unwritableBecause(store.saveErrno());
  if (!why) why = store.saveProblem();
  return "The sheet on screen couldn't be saved: " + why.value_or("its folder couldn't be written") + ".";
}

}  // namespace

std::optional<std::string> saveOnScreen(const AgentNeeds& app) {
  app.saveSheet();
  // A save that fails leaves the canvas changed, for the next save to try again.
  if (!app.canvas().isDirty()) return std::nullopt;
  return unsavedText(app.store());
}

std::optional<std::string> leaveOnScreen(const AgentNeeds& app) {
  auto unsaved = saveOnScreen(app);
  if (unsaved) *unsaved += " It stays on screen so its changes aren't lost, and nothing else was done.";
  return unsaved;
}

namespace {

// As long as the autosave waits after the last change.
constexpr double kSavePause = 2;

// After an edit that worked: a run of edits is saved once, when it pauses, by the autosave the
// change set off (as a user's strokes are), so a stream of them never waits on a write per edit.
// Saved at once, so that the answer says whether it could be, by the first edit after a save (the
// first of a run), when the last save failed, when the folder plainly can't take it (read-only, no
// room) and when the sheet was emptied, which the autosave leaves alone. Answers whether it is now.
bool saveNow(const AgentNeeds& app, bool first, double& savedAt) {
  const auto& model = app.canvas();
  if (!model.isDirty()) return false;
  const bool empty = model.strokes().empty() && model.images().empty();
  auto& store = app.store();
  // The first edit after a save, unless this call saved one a moment ago: a stream of edits is
  // then written at most once per pause of the autosave, and its first call tells the truth.
  const double now = app.clock.now();
  first = first && !(now - savedAt < kSavePause);
  if (!empty && !first && !store.saveProblem() && !store.unwritable(app.sheetOnScreen())) return false;
  savedAt = now;
  return true;
}

// Calls `then` with why not once the saves under way have ended, when the last of them, which
// holds the changes handed to it or to one it replaced, failed.
void afterSaves(const Bound& app, QObject* context, std::function<void(std::optional<std::string>)> then) {
  if (!app) return;
  auto& store = app->store();
  if (!store.saving()) return then(store.saveProblem() ? std::optional(unsavedText(store)) : std::nullopt);
  QObject::connect(
      &store, &sheets::SheetStore::savesEnded, context,
      [app, context, then = std::move(then)]() mutable { afterSaves(app, context, std::move(then)); },
      Qt::SingleShotConnection);
}

}  // namespace

void Agent::runEdit(const std::optional<std::string>& sheet, Body body, Then<json::Value> done) {
  waiting_.push_back(
      [this, sheet, body = std::move(body), done = std::move(done)] { startRun(sheet, body, done); });
  if (!running_) nextRun();
}

void Agent::nextRun() {
  if (running_ || waiting_.empty()) return;
  auto start = std::move(waiting_.front());
  waiting_.pop_front();
  running_ = true;
  start();
}

void Agent::startRun(const std::optional<std::string>& sheet, const Body& body,
                     const Then<json::Value>& done) {
  auto ended = [this, done](Answer<json::Value> answer) {
    running_ = false;
    done(std::move(answer));
    // The next call starts from the event loop, so a long queue never deepens the stack.
    if (!waiting_.empty()) QTimer::singleShot(0, context_.get(), [this] { nextRun(); });
  };
  auto app = bound();
  if (!app) return ended(vova::err(app.error()));
  if (sheet && !sheet->empty()) {
    auto found = findSheet(*sheet, *app->needs);
    if (!found) return ended(vova::err(found.error()));
    if (found->id != (*app)->sheetOnScreen()) {
      if (auto unsaved = leaveOnScreen(*app->needs)) return ended(vova::err(*unsaved));
      (*app)->openSheet(found->id);
    }
  }
  auto run = std::make_shared<Run>();
  run->app = *app;
  auto& model = run->model();
  if (!listing_ || &listing_->model() != &model) listing_ = std::make_unique<PlacingThings>(model);
  run->listing = listing_.get();
  run->names = &names_;
  auto& edits = model.edits();
  if (reached_ && reached_->edits == &edits && reached_->things == edits.thingsCount())
    run->farBefore = !reached_->within || !pinsWithinReach(model);
  else
    run->farBefore = !withinReach(model, kReach);
  if (run->farBefore) run->before = thingIds(model);
  run->zoom = model.zoom();
  run->offset = model.offset();
  run->savedBefore = !model.isDirty();
  run->mark = model.edits().beginRun();
  open_ = run;
  openEnded_ = ended;
  body(run, [this, run, ended](Answer<Placed> result) { endRun(run, std::move(result), ended); });
}

void Agent::leaving() {
  // Its things and the rollback belong to the sheet it began on, still on screen now; the next
  // sheet's history is never touched.
  if (!open_) return;
  // Copies: ending the run lets go of the agent's own.
  auto run = open_;
  auto ended = openEnded_;
  endRun(
      run,
      vova::err(std::string("Another sheet was put on screen before this was done, so nothing was changed. "
                            "Try again.")),
      ended);
}

void Agent::endRun(const std::shared_ptr<Run>& run, Answer<Placed> result, const Then<json::Value>& done) {
  if (run->over) return;
  run->over = true;
  if (open_ == run) {
    open_.reset();
    openEnded_ = nullptr;
  }
  if (!run->app) return done(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
  const AgentNeeds& app = *run->app.needs;
  auto& model = run->model();
  model.edits().endRun();
  reached_.reset();
  // A sheet that came with things out of reach is refused only what could not be saved at all.
  bool far = false;
  if (result && run->farBefore) {
    far = !withinReach(model, INFINITY);
  } else if (result) {
    const bool within = thingsWithinReach(model, kReach);
    reached_ = Reached{&model.edits(), model.edits().thingsCount(), within};
    far = !within || !pinsWithinReach(model);
  }
  if (far) {
    // The fit after a build or a layout looked at what is now taken back.
    model.setView(false, run->zoom, run->offset);
    result = vova::err(
        std::string("That would take a thing too far out or make it too large (places and sizes stay within "
                    "100000000 points), so nothing was changed."));
  }
  if (result) {
    json::Object reply = placedReply(result->ids, model, run->refs, run->listing, run->names);
    for (const auto& [key, value] : result->extra) reply.set(key, value);
    if (!run->told.empty()) {
      std::string note;
      for (const auto& words : run->told) note += (note.empty() ? "" : " ") + words;
      if (const auto* before = reply.find("note"); before && before->as_string())
        note += " " + std::string(*before->as_string());
      reply.set("note", note);
    }
    reply.set("sheet", app.sheetOnScreen().to_string());
    auto answer = [reply = std::move(reply), done](std::optional<std::string> unsaved) mutable {
      if (unsaved)
        return done(vova::err(*unsaved +
                              " What this call did is on screen, and is saved with the next save that "
                              "works."));
      done(json::Value(std::move(reply)));
    };
    if (!saveNow(app, run->savedBefore, savedAt_)) return answer(std::nullopt);
    if (!app.saveAside || (model.strokes().empty() && model.images().empty()))
      return answer(saveOnScreen(app));
    // Written on the store's worker, the interface thread free meanwhile (a big sheet takes seconds
    // to write); the answer, which the next call waits for, comes once it is written.
    app.saveAside();
    return afterSaves(run->app, context_.get(), std::move(answer));
  }
  // What the user added while the call waited joined its step: it is put back after the
  // rollback, as a step of its own. The rollback leaves what the run found, so the user's things
  // are those it leaves out that the run did not add. Copied before it, as it takes them away.
  std::vector<sheets::Stroke> strokes;
  std::vector<sheets::SheetImage> images;
  auto theirs = [&](const Uuid& id) {
    return !run->added.count(id) && !(run->before && run->before->count(id));
  };
  for (const auto& s : model.strokes())
    if (s.key && theirs(*s.key)) strokes.push_back(s);
  for (const auto& i : model.images())
    if (theirs(i.id)) images.push_back(i);
  model.rollBack(run->mark);
  // A change the document could not take was never written, so there is no step to take back:
  // the canvas is read again from the document.
  if (!withinReach(model, INFINITY))
    if (const auto& document = model.edits().document())
      if (auto kept = sheets::readSheet(*document))
        model.loadParts({std::move(kept->strokes), std::move(kept->images), std::move(kept->groupParents),
                         std::move(kept->pins), std::move(kept->threads)});
  if (!strokes.empty() || !images.empty()) {
    auto present = thingIds(model);
    std::erase_if(strokes, [&](const sheets::Stroke& s) { return present.count(*s.key) > 0; });
    std::erase_if(images, [&](const sheets::SheetImage& i) { return present.count(i.id) > 0; });
  }
  if (!strokes.empty() || !images.empty()) {
    model.beginChange();
    model.changeStrokes([&](auto& all) { all.insert(all.end(), strokes.begin(), strokes.end()); });
    model.changeImages([&](auto& all) { all.insert(all.end(), images.begin(), images.end()); });
    model.setDirty(true);
    model.edits().commit();
    model.redrawAll();
  }
  if (auto unsaved = saveOnScreen(app)) return done(vova::err(result.error() + " " + *unsaved));
  done(vova::err(result.error()));
}

}  // namespace agent
