// The state behind the export panel: the sheet being taken out and its picked part, the user's
// take-out choices (kept in the user defaults), the preview, sources and Markdown the sheet gives,
// the Zotero and Readwise sending state, and the stamp and footer message that confirm a command.
// Main thread only.
#pragma once

#include <QImage>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/SheetExport.h"
#include "common/result.h"
#include "service/zotero.h"

namespace platform {
class Clock;
}
namespace shell {
class Defaults;
}

namespace exporting {

// How BibTeX text is written, kept as "bibDialect" and "bibAbstracts".
struct BibOptions {
  enum class Dialect { bibtex, biblatex };
  Dialect dialect = Dialect::bibtex;
  bool abstracts = false;
  bool operator==(const BibOptions&) const = default;
  static BibOptions saved(const shell::Defaults& defaults);
  void save(shell::Defaults& defaults) const;
};

// A collection of the local Zotero.
struct ZoteroTarget {
  std::string id;
  std::string name;
  int level = 0;
  bool operator==(const ZoteroTarget&) const = default;
};
struct ZoteroTargets {
  std::vector<ZoteroTarget> list;
  std::optional<std::string> selected;
};
struct ZoteroProblem {
  bool notRunning = false;
  std::string message;
};

// What the model asks of the Zotero and Readwise clients and of the publishing model. Answers come
// later, on the main thread.
class ExportServices {
 public:
  virtual ~ExportServices() = default;
  virtual void zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) = 0;
  // The library's item with that DOI or arXiv id, if any.
  virtual void findZoteroItem(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                              std::function<void(std::optional<service::ZoteroItem>)> done) = 0;
  virtual bool readwiseToken() const = 0;
  // Whether Readwise would take the thing as a highlight.
  virtual bool readwiseTakes(const sheets::SheetImage& thing) const = 0;
  // The Publish tab works on the whole sheet.
  virtual void publishSheet(const sheets::Sheet& whole, const std::string& title) = 0;
};

// Until the clients come: Zotero is not running, there is no Readwise key, nothing is published.
class AbsentServices : public ExportServices {
 public:
  void zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) override;
  void findZoteroItem(const std::optional<std::string>&, const std::optional<std::string>&,
                      std::function<void(std::optional<service::ZoteroItem>)> done) override;
  bool readwiseToken() const override { return false; }
  bool readwiseTakes(const sheets::SheetImage& thing) const override;
  void publishSheet(const sheets::Sheet&, const std::string&) override {}
};

// A confirmation; a new id makes the same words a new stamp.
struct Stamp {
  sheets::Uuid id;
  std::string words;
  std::string detail;
  std::chrono::system_clock::time_point date;
  bool operator==(const Stamp&) const = default;
};

class ExportModel {
 public:
  enum class Tab { exportTab, publish, zotero, readwise };
  enum class Format { png, pdf, markdown, bibtex, ris, csl };
  enum class Copy { picture, pdf, markdown, citations, bibtex, ris, csl };
  enum class Field {
    bib,
    tab,
    onlyPicked,
    whole,
    picked,
    title,
    preview,
    format,
    words,
    scale,
    background,
    flash,
    stamp,
    sources,
    checked,
    inLibrary,
    targets,
    target,
    tags,
    zoteroTrouble,
    busy,
    types,
    origin,
    skipped,
    trouble,
  };

  ExportModel(shell::Defaults& defaults, platform::Clock& clock, ExportServices& services);
  ~ExportModel();
  ExportModel(const ExportModel&) = delete;
  ExportModel& operator=(const ExportModel&) = delete;

  // Told after a set that changed a field (and after every set of whole, picked, sources, origin).
  void observe(std::function<void(Field)> observer) { observers_.push_back(std::move(observer)); }

  static std::span<const Tab> allTabs();
  static std::string_view rawValue(Tab tab);
  static std::optional<Tab> tabFromRaw(std::string_view raw);
  static std::span<const Format> allFormats();
  static std::string_view rawValue(Format format);
  static std::optional<Format> formatFromRaw(std::string_view raw);
  static bool isCitation(Format format);
  // "BibLaTeX" follows the stored dialect at the moment of asking.
  static std::string label(Format format, const shell::Defaults& defaults);
  // The tabs offered now, always export and publish first.
  static std::vector<Tab> offered(const shell::Defaults& defaults, const ExportServices& services);
  static Tab next(Tab tab, const shell::Defaults& defaults, const ExportServices& services);

  void open(sheets::Sheet whole, std::optional<sheets::Sheet> picked, std::string title,
            std::optional<std::string> link, std::optional<Tab> tab);
  void setSheet(sheets::Sheet whole, std::optional<sheets::Sheet> picked);
  const sheets::Sheet& sheet() const;
  void refresh();
  bool canExport() const;
  std::optional<std::string> sizeText(int scale) const;
  void stamp(std::string words, std::string detail, std::chrono::system_clock::time_point date);
  void showFlash(std::string text);

  // Zotero and Readwise.
  std::vector<Source> toAdd() const;
  std::vector<Source> inZotero() const;
  std::vector<Source> cantAdd() const;
  std::vector<Source> chosen() const;
  std::optional<std::string> itemType(const Source& source) const;
  // Renews the collections, the trouble message and the library lookups; `done` runs at its end.
  void refreshZotero(std::function<void()> done = nullptr);
  std::vector<sheets::SheetImage> readwiseQuotes() const;
  std::vector<sheets::SheetImage> chosenQuotes() const;
  int quotesInReadwise() const;

  // Fields.
  const BibOptions& bib() const { return bib_; }
  void setBib(BibOptions value);
  Tab tab() const { return tab_; }
  void setTab(Tab value);
  bool onlyPicked() const { return onlyPicked_; }
  void setOnlyPicked(bool value);
  const sheets::Sheet& whole() const { return whole_; }
  const std::optional<sheets::Sheet>& picked() const { return picked_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string value);
  const std::optional<QImage>& preview() const { return preview_; }
  Format format() const { return format_; }
  void setFormat(Format value);
  const std::string& words() const { return words_; }
  int scale() const { return scale_; }
  void setScale(int value);
  Background background() const { return background_; }
  void setBackground(Background value);
  const std::optional<std::string>& flash() const { return flash_; }
  const std::optional<Stamp>& currentStamp() const { return stamp_; }
  // What the last stamp reads out: "Copied, Markdown".
  const std::string& announcement() const { return announcement_; }
  const std::vector<Source>& sources() const { return sources_; }
  // Why the sheet's sources could not be read; none when they could.
  const std::optional<std::string>& trouble() const { return trouble_; }
  const std::set<std::string>& checked() const { return checked_; }
  void setChecked(std::set<std::string> value);
  const std::map<std::string, service::ZoteroItem>& inLibrary() const { return inLibrary_; }
  const std::vector<ZoteroTarget>& targets() const { return targets_; }
  const std::optional<std::string>& target() const { return target_; }
  void setTarget(std::optional<std::string> value);
  const std::string& tags() const { return tags_; }
  void setTags(std::string value);
  const std::optional<std::string>& zoteroTrouble() const { return zoteroTrouble_; }
  bool busy() const { return busy_; }
  void setBusy(bool value);
  const std::map<std::string, std::string>& types() const { return types_; }
  void setTypes(std::map<std::string, std::string> value);
  const std::optional<Origin>& origin() const { return origin_; }
  const std::set<sheets::Uuid>& skipped() const { return skipped_; }
  void setSkipped(std::set<sheets::Uuid> value);

 private:
  template <typename T>
  bool store(T& field, T value, Field which, bool always = false);
  void tell(Field which);
  void renewWords();
  void renewPreview();
  void lookUp(std::shared_ptr<std::vector<Source>> list, size_t at, std::function<void()> done);

  shell::Defaults& defaults_;
  platform::Clock& clock_;
  ExportServices& services_;
  std::vector<std::function<void(Field)>> observers_;
  // Answers that arrive after the model went find this empty.
  std::shared_ptr<ExportModel*> self_;

  BibOptions bib_;
  Tab tab_ = Tab::exportTab;
  bool onlyPicked_ = false;
  sheets::Sheet whole_;
  std::optional<sheets::Sheet> picked_;
  std::string title_;
  std::optional<QImage> preview_;
  Format format_ = Format::png;
  std::string words_;
  int scale_ = 2;
  Background background_ = Background::paper;
  std::optional<std::string> flash_;
  std::optional<Stamp> stamp_;
  std::string announcement_;
  std::vector<Source> sources_;
  std::optional<std::string> trouble_;
  std::optional<std::string> sourcesTrouble_;
  std::optional<std::string> wordsTrouble_;
  std::set<std::string> checked_;
  std::map<std::string, service::ZoteroItem> inLibrary_;
  std::vector<ZoteroTarget> targets_;
  std::optional<std::string> target_;
  std::string tags_;
  std::optional<std::string> zoteroTrouble_;
  bool busy_ = false;
  std::map<std::string, std::string> types_;
  std::optional<Origin> origin_;
  std::set<sheets::Uuid> skipped_;
};

// Each word's first letter upper case and the rest lower case: "IN ZOTERO" → "In Zotero".
std::string capitalised(std::string_view text);

}  // namespace exporting
