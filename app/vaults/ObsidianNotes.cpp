/*
 * Turns Markdown files of the listed vaults into notes and cards, and finds the links that open
 * them. A link or a file is first matched to a vault, then read by readNote and shown by noteCard;
 * when a step fails, pathCard makes do with the name and path. Read notes stay in one map for the
 * whole process, which has no lock, so readNote must keep to one thread. The question to xdg-mime
 * stands apart and is answered later, from the event loop.
 */
#include "app/vaults/ObsidianNotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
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

// Keyed by vault id and path inside the vault. Entries are replaced but not erased: the record of
// a deleted note stays here, though readNote does not return it, as its lstat fails first.
std::map<std::string, Note>& noteCache() {
  static std::map<std::string, Note> cache;
  return cache;
}

std::string lastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.b.md" gives "a.b"; a dot in first place starts a hidden name, so ".md" stays whole.
std::string withoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool endsWithMd(const std::string& path) { return QString::fromStdString(path).toLower().endsWith(".md"); }

// Works on the text of the path alone and follows no links: "/v/a/../b/" gives "/v/b".
std::string standard(const std::string& path) {
  std::string out = fs::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::optional<Note> readNote(const std::string& file, const std::string& folder, const Vault& vault) {
  std::string path = standard(file), root = standard(folder);
  // The added slash keeps a sibling folder out: "/v/Notes2/a.md" begins with "/v/Notes" but not
  // with "/v/Notes/".
  if (!path.starts_with(root + "/")) return std::nullopt;
  auto changed = [](const struct stat& info) {
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  };
  // An unchanged note is answered from memory without opening its file: the importer asks for
  // every note of every vault at each search.
  struct stat info;
  // lstat looks at the link itself, so a note that is a symbolic link is refused here, before the
  // cache is asked.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string inside = path.substr(root.size() + 1);
  std::string key = vault.id.to_string() + "/" + inside;
  auto& cache = noteCache();
  // Compared for equality, not for newer: a file restored with an older time is read again too.
  if (auto it = cache.find(key); it != cache.end() && it->second.modified == changed(info)) {
    Note known = it->second;
    // The vault may carry another name than when the note was cached, so the copy takes the
    // present one.
    known.vaultName = vault.name;
    return known;
  }
  // Something else may have taken the path since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK
  // keeps the open from hanging on a pipe without a writer.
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
  // Keeps the result of the last read: 0 at the end of the file, positive when the size limit
  // ended the loop, negative on an error.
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
  // Filled by position, so the order here must follow the fields of Note.
  Note note{vault.id, vault.name, inside, modified, parts.tags, parts.body, service::is_generated_note(text)};
  cache.insert_or_assign(key, note);
  return note;
}

// "Ideas/2024/Plan.md" gives "Ideas/2024"; "Plan.md" gives none.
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
  // A step that fails ends the walk, and the files found up to then are returned.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      // Must be said before the next increment, which would otherwise enter the hidden folder,
      // .obsidian among them.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Links to files are left out as well, in line with readNote, which refuses them.
    if (it->is_symlink(ec)) continue;
    if (QString::fromStdString(it->path().extension().string()).toLower() == ".md")
      out.push_back(it->path().string());
  }
  return out;
}

// Asked afresh at each use: an application installed a moment ago counts at once. The question
// runs beside the interface, never inside it: a slow desktop database keeps xdg-mime busy for half
// a second and a hung one for the whole deadline.
void whenObsidianKnown(QObject* context, std::function<void(bool)> then) {
  // Owned by the application and not by `context`, so the process can finish and be cleaned up
  // after `context` is gone.
  auto* query = new QProcess(QCoreApplication::instance());
  auto waiting = std::make_shared<std::function<void(bool)>>(std::move(then));
  auto answer = [waiting, context = QPointer<QObject>(context)](bool installed) {
    // The handlers below share one `then`. The first answer takes it and leaves it empty, so a
    // later one finds nothing to call, even if it comes while `then` is running.
    auto call = std::exchange(*waiting, nullptr);
    if (call && context) call(installed);
  };
  // xdg-mime prints the handler's desktop file, or nothing when there is none, so a clean exit
  // alone does not mean yes.
  QObject::connect(query, &QProcess::finished, query, [query, answer](int code, QProcess::ExitStatus how) {
    answer(how == QProcess::NormalExit && code == 0 && !query->readAllStandardOutput().trimmed().isEmpty());
    query->deleteLater();
  });
  QObject::connect(query, &QProcess::errorOccurred, query, [query, answer](QProcess::ProcessError error) {
    // A process that never started sends no finished(), so it is answered and deleted here. A
    // crash does send it, and is left to the handler above.
    if (error != QProcess::FailedToStart) return;
    answer(false);
    query->deleteLater();
  });
  // Tied to `query`, so the timer falls away once that is deleted. After the kill, finished()
  // comes with nothing left to answer and does the deleting.
  QTimer::singleShot(5000, query, [query, answer] {
    answer(false);
    query->kill();
  });
  // Started last, as a failure to start may be reported before start() returns.
  query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/obsidian")});
}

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
    // At most six tags, parted by spaces: "a" and "b" give "#a #b".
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
  // A link may leave the extension out: "Ideas/Plan" is looked up as "Ideas/Plan.md".
  std::string file = endsWithMd(parsed->path) ? parsed->path : parsed->path + ".md";
  if (auto vault = vaults.vault(parsed->vault))
    if (auto folder = vaults.folder(*vault))
      // The link's path is outside text: it reaches into the vault only through `confined`.
      if (auto path = core::store::confined(*folder, file))
        if (auto note = readNote(*path, *folder, *vault)) return noteCard(*note);
  // Reached when the vault is not listed, its folder is not there, the path leads outside or the
  // note does not read.
  return pathCard(parsed->vault, parsed->path);
}

std::optional<std::pair<sheets::Card, std::string>> fileCard(const std::string& file,
                                                             const ObsidianVaults& vaults) {
  if (QString::fromStdString(fs::path(file).extension().string()).toLower() != ".md") return std::nullopt;
  auto held = vaults.vaultHolding(file);
  if (!held) return std::nullopt;
  const auto& [vault, inside] = *held;
  std::string path = standard(file);
  // Cuts the inside path and its slash off the end: "/home/u/Vault/Ideas/Plan.md" has 27
  // characters and "Ideas/Plan.md" 13, so the first 13 remain, "/home/u/Vault".
  std::string folder = path.substr(0, path.size() - inside.size() - 1);
  auto note = readNote(path, folder, vault);
  sheets::Card card = note ? noteCard(*note) : pathCard(vault.name, inside);
  // Made from the vault's name and the inside path, so a note that did not read still gets its
  // link.
  return std::pair{card, service::obsidian_open_url(vault.name, inside)};
}

std::optional<std::string> pasteboardOpenURL(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    // Thousands of copied files may come: a file's address is never a note's.
    if (url.isLocalFile()) continue;
    std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (service::parse_open_url(text)) return text;
  }
  // Any space left after trimming refuses the text, so a sentence with a link in it is not taken
  // for a link.
  QString text = data.text().trimmed();
  for (QChar c : text)
    if (c.isSpace()) return std::nullopt;
  QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid()) return std::nullopt;
  // The encoded form is both what is tested and what is returned, not the text as pasted.
  std::string absolute = url.toString(QUrl::FullyEncoded).toStdString();
  if (!service::parse_open_url(absolute)) return std::nullopt;
  return absolute;
}

}  // namespace vaults
