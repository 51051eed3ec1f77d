#include "app/vaults/ObsidianNotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "core/store/files.h"
#include "service/vault.h"

namespace vaults {
namespace {

namespace fs = std::filesystem;

constexpr size_t kNoteBytes = 262144;

std::map<std::string, Note>& noteCache() {
  static std::map<std::string, Note> cache;
  return cache;
}

std::string lastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool endsWithMd(const std::string& path) { return QString::fromStdString(path).toLower().endsWith(".md"); }

std::string standard(const std::string& path) {
  std::string out = fs::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::optional<Note> readNote(const std::string& file, const std::string& folder, const Vault& vault) {
  std::string path = standard(file), root = standard(folder);
  if (!path.starts_with(root + "/")) return std::nullopt;
  auto changed = [](const struct stat& info) {
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  };
  // An unchanged note is answered from memory without opening its file: the importer asks for
  // every note of every vault at each search.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string inside = path.substr(root.size() + 1);
  std::string key = vault.id.to_string() + "/" + inside;
  auto& cache = noteCache();
  if (auto it = cache.find(key); it != cache.end() && it->second.modified == changed(info)) {
    Note known = it->second;
    known.vaultName = vault.name;
    return known;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // What was opened is what is read and dated, whatever stood at the path a moment ago.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  int64_t modified = changed(info);
  std::string bytes;
  char chunk[65536];
  ssize_t got = 0;
  while (bytes.size() < kNoteBytes &&
         (got = ::read(fd, chunk, std::min(sizeof chunk, kNoteBytes - bytes.size()))) > 0)
    bytes.append(chunk, size_t(got));
  ::close(fd);
  // An empty file is a note with no text yet; only a failed read is no note.
  if (got < 0) return std::nullopt;
  // Invalid sequences, and a character cut at the limit, become U+FFFD.
  std::string text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
  auto parts = service::vault_note_parts(text);
  Note note{vault.id, vault.name, inside, modified, parts.tags, parts.body, service::is_generated_note(text)};
  cache.insert_or_assign(key, note);
  return note;
}

std::optional<std::string> noteFolder(const Note& note) {
  auto slash = note.path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  return note.path.substr(0, slash);
}

std::vector<std::string> noteFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec)) continue;
    if (QString::fromStdString(it->path().extension().string()).toLower() == ".md")
      out.push_back(it->path().string());
  }
  return out;
}

namespace {

// Whether an application opens obsidian:// links, as xdg-mime last said. The question runs beside
// the interface, never inside it: a slow desktop database keeps xdg-mime busy for half a second
// and a hung one for the whole deadline. The answer is kept until a place the desktop's default
// applications are read from changes; then it is asked again at once, so the next use finds it
// ready.
class ObsidianAsking {
 public:
  static ObsidianAsking& one() {
    static auto* asking = new ObsidianAsking;  // lives as long as the process, as its watches do
    return *asking;
  }

  void when(QObject* context, std::function<void(bool)> then) {
    if (answer_ && current_) return then(*answer_);
    waiting_.push_back({context, std::move(then)});
    if (!running_) ask();
  }

  void ahead() {
    if (!(answer_ && current_) && !running_) ask();
  }

 private:
  void ask() {
    auto* app = QCoreApplication::instance();
    watch(app);
    auto* query = new QProcess(app);
    running_ = query;
    auto settled = std::make_shared<bool>(false);
    auto settle = [this, query, settled](bool installed, bool lasting) {
      if (std::exchange(*settled, true)) return;
      if (running_ == query) running_ = nullptr;
      landed(installed, lasting);
    };
    QObject::connect(query, &QProcess::finished, query, [query, settle](int code, QProcess::ExitStatus how) {
      settle(how == QProcess::NormalExit && code == 0 && !query->readAllStandardOutput().trimmed().isEmpty(),
             true);
      query->deleteLater();
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [query, settle](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      settle(false, true);
      query->deleteLater();
    });
    // Past the deadline the answer is no, for this use only: a hung database may come back.
    QTimer::singleShot(5000, query, [query, settle] {
      settle(false, false);
      query->kill();
    });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/obsidian")});
  }

  void landed(bool installed, bool lasting) {
    if (std::exchange(changedMeanwhile_, false)) return ask();
    answer_ = installed;
    current_ = lasting;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [context, then] : waiting)
      if (context) then(installed);
  }

  void changed() {
    // Other programs keep rewriting their own files in the same folders.
    if (places().state == askedAt_) return;
    current_ = false;
    if (running_)
      changedMeanwhile_ = true;
    else
      ask();
  }

  struct Places {
    QStringList watched;
    QString state;  // what a change of the default applications changes, as far as it is seen
  };
  // The folders the desktop's default applications are read from and their lists; a folder not
  // there yet is watched through the folder that would hold it.
  static Places places() {
    auto listed = [](const char* name, const QString& otherwise) {
      QString value = qEnvironmentVariable(name);
      return (value.isEmpty() ? otherwise : value).split(u':', Qt::SkipEmptyParts);
    };
    QString home = QDir::homePath();
    QStringList configs = listed("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    configs += listed("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList applications;
    for (const QString& folder : listed("XDG_DATA_HOME", home + QStringLiteral("/.local/share")) +
                                     listed("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
      applications += folder + QStringLiteral("/applications");
    Places out;
    auto note = [&](const QString& path) {
      struct stat info;
      if (::stat(QFile::encodeName(path).constData(), &info) != 0) return;
      out.state += path + QStringLiteral(" %1 %2.%3 %4.%5\n")
                              .arg(info.st_ino)
                              .arg(info.st_mtim.tv_sec)
                              .arg(info.st_mtim.tv_nsec)
                              .arg(info.st_ctim.tv_sec)
                              .arg(info.st_ctim.tv_nsec);
    };
    auto folder = [&](const QString& path, bool whole) {
      QFileInfo info(path);
      if (!info.isDir()) {
        out.state += path + QStringLiteral(" absent\n");
        if (QFileInfo above(info.absolutePath()); above.isDir()) out.watched += above.absoluteFilePath();
        return;
      }
      out.watched += info.absoluteFilePath();
      if (whole) note(out.watched.back());  // entries come and go
      const QStringList lists = {QStringLiteral("*mimeapps.list"), QStringLiteral("defaults.list"),
                                 QStringLiteral("mimeinfo.cache")};
      for (const QFileInfo& list : QDir(path).entryInfoList(lists, QDir::Files)) {
        out.watched += list.absoluteFilePath();
        note(list.absoluteFilePath());
      }
    };
    for (const QString& path : configs) folder(path, false);
    for (const QString& path : applications) folder(path, true);
    out.watched.removeDuplicates();
    return out;
  }

  void watch(QCoreApplication* app) {
    if (!watcher_) {
      watcher_ = new QFileSystemWatcher(app);
      QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, watcher_, [this] { changed(); });
      QObject::connect(watcher_, &QFileSystemWatcher::fileChanged, watcher_, [this] { changed(); });
    }
    Places now = places();
    askedAt_ = now.state;
    const QStringList watched = watcher_->directories() + watcher_->files();
    QStringList add;
    for (const QString& path : now.watched)
      if (!watched.contains(path)) add += path;
    if (!add.isEmpty()) watcher_->addPaths(add);
  }

  std::optional<bool> answer_;
  bool current_ = false;  // nothing the answer rests on has changed since it was given
  bool changedMeanwhile_ = false;
  QString askedAt_;  // the places' state when last asked
  QPointer<QProcess> running_;
  QPointer<QFileSystemWatcher> watcher_;
  std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> waiting_;
};

}  // namespace

void whenObsidianKnown(QObject* context, std::function<void(bool)> then) {
  ObsidianAsking::one().when(context, std::move(then));
}

void askObsidianAhead() { ObsidianAsking::one().ahead(); }

sheets::Card noteCard(const Note& note) {
  sheets::Card card;
  card.kind = sheets::Card::Kind::obsidian;
  card.size = sheets::Card::Size::card;
  card.title = withoutExtension(lastComponent(note.path));
  card.site = note.vaultName;
  std::string excerpt = service::note_plain_text(note.body, card.title, 360);
  if (!excerpt.empty()) card.summary = excerpt;
  if (!note.tags.empty()) {
    std::string byline;
    for (size_t i = 0; i < note.tags.size() && i < 6; ++i) byline += (i ? " #" : "#") + note.tags[i];
    card.byline = byline;
  }
  card.detail = noteFolder(note);
  return card;
}

sheets::Card pathCard(const std::string& vaultName, const std::string& path) {
  sheets::Card card;
  card.kind = sheets::Card::Kind::obsidian;
  card.size = sheets::Card::Size::card;
  card.title = withoutExtension(lastComponent(path));
  card.site = vaultName;
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) card.detail = path.substr(0, slash);
  return card;
}

std::optional<sheets::Card> openURLCard(const std::string& link, const ObsidianVaults& vaults) {
  auto parsed = service::parse_open_url(link);
  if (!parsed) return std::nullopt;
  std::string file = endsWithMd(parsed->path) ? parsed->path : parsed->path + ".md";
  if (auto vault = vaults.vault(parsed->vault))
    if (auto folder = vaults.folder(*vault))
      // The link's path is outside text: it reaches into the vault only through `confined`.
      if (auto path = core::store::confined(*folder, file))
        if (auto note = readNote(*path, *folder, *vault)) return noteCard(*note);
  return pathCard(parsed->vault, parsed->path);
}

std::optional<std::pair<sheets::Card, std::string>> fileCard(const std::string& file,
                                                             const ObsidianVaults& vaults) {
  if (QString::fromStdString(fs::path(file).extension().string()).toLower() != ".md") return std::nullopt;
  auto held = vaults.vaultHolding(file);
  if (!held) return std::nullopt;
  const auto& [vault, inside] = *held;
  std::string path = standard(file);
  std::string folder = path.substr(0, path.size() - inside.size() - 1);
  auto note = readNote(path, folder, vault);
  sheets::Card card = note ? noteCard(*note) : pathCard(vault.name, inside);
  return std::pair{card, service::obsidian_open_url(vault.name, inside)};
}

std::optional<std::string> pasteboardOpenURL(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (service::parse_open_url(text)) return text;
  }
  QString text = data.text().trimmed();
  for (QChar c : text)
    if (c.isSpace()) return std::nullopt;
  QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid()) return std::nullopt;
  std::string absolute = url.toString(QUrl::FullyEncoded).toStdString();
  if (!service::parse_open_url(absolute)) return std::nullopt;
  return absolute;
}

}  // namespace vaults
