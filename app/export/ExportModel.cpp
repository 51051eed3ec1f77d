#include "app/export/ExportModel.h"

#include <QString>
#include <algorithm>
#include <array>

#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"

namespace exporting {

namespace {

constexpr std::array kTabs{ExportModel::Tab::exportTab, ExportModel::Tab::publish, ExportModel::Tab::zotero,
                           ExportModel::Tab::readwise};
constexpr std::array<std::string_view, 4> kTabNames{"export", "publish", "zotero", "readwise"};
constexpr std::array kFormats{ExportModel::Format::png,      ExportModel::Format::pdf,
                              ExportModel::Format::markdown, ExportModel::Format::bibtex,
                              ExportModel::Format::ris,      ExportModel::Format::csl};
constexpr std::array<std::string_view, 6> kFormatNames{"png", "pdf", "markdown", "bibtex", "ris", "csl"};

// The case whose raw text is `raw`.
template <typename T, size_t N>
std::optional<T> fromRaw(const std::array<T, N>& cases, const std::array<std::string_view, N>& names,
                         std::string_view raw) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == raw) return cases[i];
  return std::nullopt;
}

constexpr double kFlashSeconds = 2.5;
constexpr double kPreviewWidth = 520;

sheets::Sheet emptySheet() {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.canvasSize = {0, 0};
  return sheet;
}

}  // namespace

BibOptions BibOptions::saved(const shell::Defaults& defaults) {
  BibOptions options;
  if (defaults.text("bibDialect") == "biblatex") options.dialect = Dialect::biblatex;
  options.abstracts = defaults.boolean("bibAbstracts").value_or(false);
  return options;
}

void BibOptions::save(shell::Defaults& defaults) const {
  defaults.setText("bibDialect", dialect == Dialect::biblatex ? "biblatex" : "bibtex");
  defaults.setBool("bibAbstracts", abstracts);
}

void AbsentServices::zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) {
  done(vova::err(ZoteroProblem{true, "Zotero isn't running"}));
}

void AbsentServices::findZoteroItem(const std::optional<std::string>&, const std::optional<std::string>&,
                                    std::function<void(std::optional<service::ZoteroItem>)> done) {
  done(std::nullopt);
}

bool AbsentServices::readwiseTakes(const sheets::SheetImage& thing) const {
  return thing.card && thing.card->kind == sheets::Card::Kind::quote && thing.words &&
         !thing.words->empty() && !thing.card->readwise && !thing.card->note;
}

std::string capitalised(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).toLower();
  bool start = true;
  for (QChar& c : s) {
    if (start && c.isLetterOrNumber()) c = c.toUpper();
    start = c.isSpace();
  }
  return s.toStdString();
}

ExportModel::ExportModel(shell::Defaults& defaults, platform::Clock& clock, ExportServices& services)
    : defaults_(defaults),
      clock_(clock),
      services_(services),
      self_(std::make_shared<ExportModel*>(this)),
      bib_(BibOptions::saved(defaults)),
      whole_(emptySheet()) {
  if (auto f = defaults.text("exportFormat"))
    if (auto format = formatFromRaw(*f)) format_ = *format;
  scale_ = int(std::clamp(defaults.integer("exportScale").value_or(2), 1LL, 3LL));
  if (auto b = defaults.text("exportBackground"))
    if (auto background = backgroundFromRaw(*b)) background_ = *background;
  tags_ = defaults.text("exportZoteroTags").value_or("");
}

ExportModel::~ExportModel() { *self_ = nullptr; }

std::span<const ExportModel::Tab> ExportModel::allTabs() { return kTabs; }
std::string_view ExportModel::rawValue(Tab tab) { return kTabNames[size_t(tab)]; }
std::optional<ExportModel::Tab> ExportModel::tabFromRaw(std::string_view raw) {
  return fromRaw(kTabs, kTabNames, raw);
}
std::span<const ExportModel::Format> ExportModel::allFormats() { return kFormats; }
std::string_view ExportModel::rawValue(Format format) { return kFormatNames[size_t(format)]; }
std::optional<ExportModel::Format> ExportModel::formatFromRaw(std::string_view raw) {
  return fromRaw(kFormats, kFormatNames, raw);
}
bool ExportModel::isCitation(Format format) {
  return format == Format::bibtex || format == Format::ris || format == Format::csl;
}

std::string ExportModel::label(Format format, const shell::Defaults& defaults) {
  switch (format) {
    case Format::png:
      return "PNG";
    case Format::pdf:
      return "PDF";
    case Format::markdown:
      return "Markdown";
    case Format::bibtex:
      return BibOptions::saved(defaults).dialect == BibOptions::Dialect::biblatex ? "BibLaTeX" : "BibTeX";
    case Format::ris:
      return "RIS";
    case Format::csl:
      return "CSL JSON";
  }
  return {};
}

std::vector<ExportModel::Tab> ExportModel::offered(const shell::Defaults& defaults,
                                                   const ExportServices& services) {
  std::vector<Tab> tabs{Tab::exportTab, Tab::publish};
  if (defaults.boolean("zoteroOn") != false) tabs.push_back(Tab::zotero);
  if (defaults.boolean("readwiseOn") == true && services.readwiseToken()) tabs.push_back(Tab::readwise);
  return tabs;
}

ExportModel::Tab ExportModel::next(Tab tab, const shell::Defaults& defaults, const ExportServices& services) {
  auto tabs = offered(defaults, services);
  auto at = std::find(tabs.begin(), tabs.end(), tab);
  if (at == tabs.end() || at + 1 == tabs.end()) return tabs.front();
  return *(at + 1);
}

template <typename T>
bool ExportModel::store(T& field, T value, Field which, bool always) {
  bool changed = !(field == value);
  field = std::move(value);
  if (changed || always) tell(which);
  return changed;
}

void ExportModel::tell(Field which) {
  for (const auto& observer : observers_) observer(which);
}

void ExportModel::setBib(BibOptions value) {
  store(bib_, value, Field::bib);
  bib_.save(defaults_);
}

void ExportModel::setTab(Tab value) {
  Tab old = tab_;
  store(tab_, value, Field::tab);
  if (value == Tab::zotero && old != Tab::zotero) {
    // Started, not awaited: the setter returns at once.
    std::weak_ptr<ExportModel*> self = self_;
    clock_.after(0, [self] {
      if (auto model = self.lock(); model && *model) (*model)->refreshZotero();
    });
  }
}

void ExportModel::setOnlyPicked(bool value) {
  if (store(onlyPicked_, value, Field::onlyPicked)) refresh();
}

void ExportModel::setTitle(std::string value) { store(title_, std::move(value), Field::title); }

void ExportModel::setFormat(Format value) {
  bool changed = store(format_, value, Field::format);
  defaults_.setText("exportFormat", rawValue(value));
  if (changed) renewWords();
}

void ExportModel::setScale(int value) {
  store(scale_, value, Field::scale);
  defaults_.setNumber("exportScale", value);
}

void ExportModel::setBackground(Background value) {
  bool changed = store(background_, value, Field::background);
  defaults_.setText("exportBackground", exporting::rawValue(value));
  if (changed) renewPreview();
}

void ExportModel::setChecked(std::set<std::string> value) {
  store(checked_, std::move(value), Field::checked);
}
void ExportModel::setTarget(std::optional<std::string> value) {
  store(target_, std::move(value), Field::target);
}

void ExportModel::setTags(std::string value) {
  defaults_.setText("exportZoteroTags", value);
  store(tags_, std::move(value), Field::tags);
}

void ExportModel::setBusy(bool value) { store(busy_, value, Field::busy); }
void ExportModel::setTypes(std::map<std::string, std::string> value) {
  store(types_, std::move(value), Field::types);
}
void ExportModel::setSkipped(std::set<sheets::Uuid> value) {
  store(skipped_, std::move(value), Field::skipped);
}

const sheets::Sheet& ExportModel::sheet() const { return onlyPicked_ && picked_ ? *picked_ : whole_; }

void ExportModel::renewPreview() {
  auto image = previewImage(sheet(), background_, kPreviewWidth);
  preview_ = std::move(image);
  tell(Field::preview);
}

void ExportModel::renewWords() {
  std::string words;
  wordsTrouble_.reset();
  if (format_ == Format::markdown) {
    // As a save writes it, with its pictures beside it.
    auto text = savedMarkdownText(sheet(), title_);
    if (text)
      words = std::move(*text);
    else
      wordsTrouble_ = text.error().reason;
  }
  store(words_, std::move(words), Field::words);
  store(trouble_, sourcesTrouble_ ? sourcesTrouble_ : wordsTrouble_, Field::trouble);
}

void ExportModel::refresh() {
  auto found = exporting::sources(sheet().images);
  std::vector<Source> list;
  if (found) {
    list = std::move(*found);
    sourcesTrouble_.reset();
  } else {
    sourcesTrouble_ = found.error().reason;
  }
  std::set<std::string> old;
  for (const auto& s : sources_) old.insert(s.id);
  for (const auto& s : list)
    if (!old.count(s.id) && checked_.insert(s.id).second) tell(Field::checked);
  store(sources_, std::move(list), Field::sources, true);
  renewPreview();
  renewWords();
}

void ExportModel::open(sheets::Sheet whole, std::optional<sheets::Sheet> picked, std::string title,
                       std::optional<std::string> link, std::optional<Tab> tab) {
  store(sources_, {}, Field::sources, true);
  store(checked_, {}, Field::checked);
  store(types_, {}, Field::types);
  store(skipped_, {}, Field::skipped);
  std::optional<Origin> origin;
  if (link) origin = Origin{*link, title};
  store(origin_, std::move(origin), Field::origin, true);
  store(inLibrary_, {}, Field::inLibrary);
  store(flash_, std::optional<std::string>(), Field::flash);
  store(zoteroTrouble_, std::optional<std::string>(), Field::zoteroTrouble);
  bool hasPicked = picked.has_value();
  whole_ = std::move(whole);
  tell(Field::whole);
  picked_ = std::move(picked);
  tell(Field::picked);
  store(title_, std::move(title), Field::title);
  store(onlyPicked_, hasPicked, Field::onlyPicked);
  refresh();
  services_.publishSheet(whole_, title_);
  auto tabs = offered(defaults_, services_);
  auto isOffered = [&](Tab t) { return std::find(tabs.begin(), tabs.end(), t) != tabs.end(); };
  const Tab before = tab_;
  if (tab && isOffered(*tab))
    setTab(*tab);
  else if (!isOffered(tab_))
    setTab(Tab::exportTab);
  // Opening on the Zotero tab asks Zotero afresh; switching to it already does.
  if (before == Tab::zotero && tab_ == Tab::zotero) {
    std::weak_ptr<ExportModel*> self = self_;
    clock_.after(0, [self] {
      if (auto model = self.lock(); model && *model) (*model)->refreshZotero();
    });
  }
}

void ExportModel::setSheet(sheets::Sheet whole, std::optional<sheets::Sheet> picked) {
  whole_ = std::move(whole);
  tell(Field::whole);
  picked_ = std::move(picked);
  tell(Field::picked);
  refresh();
}

bool ExportModel::canExport() const {
  if (isCitation(format_)) {
    auto lines = citations(sheet().images);
    return lines && !lines->empty();
  }
  if (format_ == Format::markdown && wordsTrouble_) return false;
  return preview_.has_value();
}

std::optional<std::string> ExportModel::sizeText(int scale) const {
  auto size = pixelSize(sheet(), scale);
  if (!size) return std::nullopt;
  return std::to_string(size->width()) + " \u00d7 " + std::to_string(size->height());
}

void ExportModel::stamp(std::string words, std::string detail, std::chrono::system_clock::time_point date) {
  store(flash_, std::optional<std::string>(), Field::flash);
  announcement_ = capitalised(words) + ", " + detail;
  Stamp made{sheets::Uuid::random(), std::move(words), std::move(detail), date};
  store(stamp_, std::optional<Stamp>(std::move(made)), Field::stamp);
}

void ExportModel::showFlash(std::string text) {
  store(flash_, std::optional<std::string>(text), Field::flash);
  std::weak_ptr<ExportModel*> self = self_;
  clock_.after(kFlashSeconds, [self, text] {
    auto model = self.lock();
    if (!model || !*model) return;
    ExportModel& m = **model;
    if (m.flash_ == text) m.store(m.flash_, std::optional<std::string>(), Field::flash);
  });
}

std::vector<Source> ExportModel::toAdd() const {
  std::vector<Source> list;
  for (const auto& s : sources_)
    if (!s.zotero && !inLibrary_.count(s.id) && s.item) list.push_back(s);
  return list;
}

std::vector<Source> ExportModel::inZotero() const {
  std::vector<Source> list;
  for (const auto& s : sources_)
    if (s.zotero || inLibrary_.count(s.id)) list.push_back(s);
  return list;
}

std::vector<Source> ExportModel::cantAdd() const {
  std::vector<Source> list;
  for (const auto& s : sources_)
    if (!s.zotero && !inLibrary_.count(s.id) && !s.item) list.push_back(s);
  return list;
}

std::vector<Source> ExportModel::chosen() const {
  std::vector<Source> list = toAdd();
  std::erase_if(list, [&](const Source& s) { return !checked_.count(s.id); });
  return list;
}

std::optional<std::string> ExportModel::itemType(const Source& source) const {
  if (auto picked = types_.find(source.id); picked != types_.end()) return picked->second;
  if (source.types.empty()) return std::nullopt;
  return source.types.front();
}

void ExportModel::refreshZotero(std::function<void()> done) {
  std::weak_ptr<ExportModel*> self = self_;
  services_.zoteroTargets([self, done](vova::Result<ZoteroTargets, ZoteroProblem> answer) {
    auto model = self.lock();
    if (!model || !*model) return;
    ExportModel& m = **model;
    if (answer) {
      const auto& list = answer->list;
      auto listed = [&](const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const ZoteroTarget& t) { return t.id == id; });
      };
      std::optional<std::string> target = m.target_;
      if (!target || !listed(*target)) {
        if (answer->selected)
          target = answer->selected;
        else if (!list.empty())
          target = list.front().id;
        else
          target.reset();
      }
      m.store(m.targets_, answer->list, Field::targets);
      m.store(m.target_, std::move(target), Field::target);
      m.store(m.zoteroTrouble_, std::optional<std::string>(), Field::zoteroTrouble);
    } else {
      std::string message =
          answer.error().notRunning ? std::string("Open Zotero to add these to it") : answer.error().message;
      m.store(m.zoteroTrouble_, std::optional<std::string>(std::move(message)), Field::zoteroTrouble);
    }
    m.lookUp(std::make_shared<std::vector<Source>>(m.sources_), 0, done);
  });
}

// One lookup at a time, each awaited before the next; sources linked to Zotero or without an
// identifier are passed over.
void ExportModel::lookUp(std::shared_ptr<std::vector<Source>> list, size_t at, std::function<void()> done) {
  while (at < list->size() && ((*list)[at].zotero || (!(*list)[at].doi && !(*list)[at].arxiv))) ++at;
  if (at == list->size()) {
    if (done) done();
    return;
  }
  const Source& source = (*list)[at];
  std::weak_ptr<ExportModel*> self = self_;
  services_.findZoteroItem(source.doi, source.arxiv,
                           [self, list, at, done](std::optional<service::ZoteroItem> item) {
                             auto model = self.lock();
                             if (!model || !*model) return;
                             ExportModel& m = **model;
                             const std::string& id = (*list)[at].id;
                             if (item) {
                               m.inLibrary_[id] = std::move(*item);
                               m.tell(Field::inLibrary);
                               if (m.checked_.erase(id)) m.tell(Field::checked);
                             }
                             m.lookUp(list, at + 1, done);
                           });
}

std::vector<sheets::SheetImage> ExportModel::readwiseQuotes() const {
  std::vector<sheets::SheetImage> quotes;
  for (const auto& thing : sheet().images)
    if (services_.readwiseTakes(thing)) quotes.push_back(thing);
  return quotes;
}

std::vector<sheets::SheetImage> ExportModel::chosenQuotes() const {
  std::vector<sheets::SheetImage> quotes = readwiseQuotes();
  std::erase_if(quotes, [&](const sheets::SheetImage& q) { return skipped_.count(q.id) > 0; });
  return quotes;
}

int ExportModel::quotesInReadwise() const {
  return int(std::count_if(sheet().images.begin(), sheet().images.end(), [](const sheets::SheetImage& thing) {
    return thing.card && thing.card->kind == sheets::Card::Kind::quote && thing.card->readwise;
  }));
}

}  // namespace exporting
