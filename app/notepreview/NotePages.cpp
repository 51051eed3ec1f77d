/*
 * Indexes a vault's folder, reads and writes note files and decides where links lead, without
 * touching a widget. VaultIndex::of walks the folder and passes what it keeps to add, which files
 * a path under its full key and its bare name; the two resolve methods build lower-cased keys of
 * the same shape to find it again. Reading goes through FileText::read, whose state tells a
 * missing file from one that is there but gives no text, and writeWhole relies on that difference.
 * The callbacks made by editing share one flag, set by read and obeyed by write, so a read has to
 * come before each write.
 */
#include "app/notepreview/NotePages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/platform/CoordinatedFiles.h"
#include "core/store/files.h"
#include "service/link_previews.h"
#include "service/vault.h"

namespace notepreview {

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// "Work/Plan.md" gives "Work"; a name at the vault's top gives an empty folder, which joined
// leaves out together with its slash.
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lastOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A bare-name key keeps the shortest path, the first of equal ones.
void keep(std::map<std::string, std::string>& index, const std::string& key, const std::string& path,
          bool full) {
  auto it = index.find(key);
  if (full || it == index.end() || path.size() < it->second.size()) index[key] = path;
}

}  // namespace

std::string standardized(const std::string& path) {
  std::string out;
  size_t start = 0;
  bool absolute = path.starts_with('/');
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    // The last piece has no slash after it; taking the size as its end puts start one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return absolute ? "/" + out : out;
}

VaultIndex VaultIndex::of(const std::string& folder) {
  VaultIndex index;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return index;
  const std::string root = standardized(folder) + "/";
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An error part-way ends the walk, and what was indexed so far is still returned.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with('.') || it->is_symlink(ec)) {
      // Skipping the entry alone would still walk into a hidden folder, so the descent is turned
      // off as well.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    std::string path = standardized(it->path().string());
    if (!path.starts_with(root)) continue;
    std::string inside = path.substr(root.size());
    bool note = !it->is_directory(ec) && lower(fs::path(inside).extension().string()) == ".md";
    index.add(inside, note);
  }
  return index;
}

void VaultIndex::add(const std::string& path, bool isNote) {
  std::string key = lower(path);
  if (isNote) {
    // Drops ".md", since links usually come without it. "Work/Plan.md" is filed under "work/plan"
    // and "plan"; a later "Old/Work/Plan.md" gets its own full key, but "plan" stays with the
    // first, 12 characters against 16.
    key = key.substr(0, key.size() - 3);
    keep(notes, key, path, true);
    keep(notes, lastOf(key), path, false);
  } else {
    keep(files, key, path, true);
    keep(files, lastOf(key), path, false);
  }
}

std::optional<std::string> VaultIndex::resolveNote(const std::string& target,
                                                   const std::string& shownPath) const {
  std::string key = lower(target);
  if (key.ends_with(".md")) key.resize(key.size() - 3);
  // One lookup serves full paths and bare names alike, because add puts both kinds of key in the
  // same map.
  if (auto it = notes.find(key); it != notes.end()) return it->second;
  // With "Work/Index.md" shown, "sub/plan" becomes "work/sub/plan". A ".." stays in the key and so
  // matches no indexed path.
  std::string relative = lower(standardized(joined(folderOf(shownPath), key)));
  if (auto it = notes.find(relative); it != notes.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> VaultIndex::resolvePicture(const std::string& name,
                                                      const std::string& shownPath) const {
  // For "img/Cat.png" in "Work/Plan.md" the keys are "work/img/cat.png", "img/cat.png" and
  // "cat.png", in that order; the first one known wins.
  for (const std::string& key :
       {lower(standardized(joined(folderOf(shownPath), name))), lower(name), lastOf(lower(name))})
    if (auto it = files.find(key); it != files.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> noteFile(const std::string& folder, const std::string& path) {
  return core::store::confined(folder, path);
}

FileText FileText::read(const std::string& path, size_t limit) {
  FileText out;
  // Vaults and sheet folders are shaped by others: a link at the name is not followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    // ENOTDIR means a folder on the way is no folder, so nothing can be at the path. Other
    // failures, a link at the name (ELOOP) or a refused permission, mean something is there.
    out.state = errno == ENOENT || errno == ENOTDIR ? State::missing : State::unreadable;
    return out;
  }
  struct stat info;
  // O_NONBLOCK keeps the open from waiting on a pipe, which is then turned away here. Asking the
  // descriptor rather than the path checks the very file that will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    out.state = State::unreadable;
    return out;
  }
  char chunk[65536];
  ssize_t got = 0;
  while (out.bytes.size() < limit &&
         (got = ::read(fd, chunk, std::min(sizeof chunk, limit - out.bytes.size()))) > 0)
    out.bytes.append(chunk, size_t(got));
  ::close(fd);
  out.state = got < 0 ? State::unreadable : State::text;
  // Bytes that came before an I/O error are dropped, so part of a file is not taken for its whole.
  if (got < 0) out.bytes.clear();
  return out;
}

std::string decoded(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

bool isUtf8(const std::string& bytes) {
  // Stateless makes a sequence cut off at the end count as an error too. Decoding happens while
  // the result is turned into a QString, so that conversion has to come before hasError.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
  return !decoder.hasError();
}

bool writeWhole(const std::string& path, const std::string& text) {
  struct stat info;
  bool there = ::stat(path.c_str(), &info) == 0;
  // One byte is enough to learn the state; the text itself isn't needed.
  if (there && FileText::read(path, 1).state == FileText::State::unreadable) return false;
  platform::coordinatedWrite(text, path);
  // The replaced file may come out with another mode, so the permission bits taken before the
  // write are put back.
  if (there) ::chmod(path.c_str(), info.st_mode & 07777);
  return true;
}

std::optional<canvas::MarkdownPages::Editing> editing(const std::string& path) {
  // The extra byte tells a file of exactly 67,108,864 bytes, which may be edited, from a longer
  // one, which may not.
  auto now = FileText::read(path, kMostEditedBytes + 1);
  if (now.state != FileText::State::text || now.bytes.size() > kMostEditedBytes || !isUtf8(now.bytes))
    return std::nullopt;
  canvas::MarkdownPages::Editing e;
  // A note grown past the bound meanwhile is neither merged in part nor written over.
  auto grown = std::make_shared<bool>(false);
  e.read = [path, grown]() -> std::optional<std::string> {
    auto again = FileText::read(path, kMostEditedBytes + 1);
    *grown = again.state == FileText::State::text && again.bytes.size() > kMostEditedBytes;
    if (again.state != FileText::State::text || *grown) return std::nullopt;
    return std::move(again.bytes);
  };
  e.write = [path, grown](const std::string& bytes) { return !*grown && writeWhole(path, bytes); };
  e.loaded = now.bytes;
  return e;
}

std::string savedCopyMarkdown(const std::optional<std::string>& saved, const std::string& vaultName,
                              bool vaultFound) {
  std::string message =
      vaultFound ? "Vovadavare couldn't find this note in “" + vaultName +
                       "”: it may have been moved, renamed or deleted. This is what the card saved."
                 : "This is what the card saved. To read the whole note, add the vault “" + vaultName +
                       "” in Settings → Obsidian.";
  // The blank line keeps the callout from joining a quote that the saved text may end in.
  return saved.value_or("") + "\n\n> [!info] Not the whole note\n> " + message;
}

LinkGoal linkGoal(const std::string& address) {
  if (auto name = service::note_link_name(address)) return {LinkGoal::Kind::note, *name};
  if (service::is_web_link(address)) return {LinkGoal::Kind::browser, address};
  auto colon = address.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : address.substr(0, colon);
  if (scheme == "obsidian" || scheme == "zotero" || scheme == "mailto")
    return {LinkGoal::Kind::system, address};
  // An address none of the tests above takes leads nowhere, so a new scheme has to be let in by
  // name.
  return {};
}

std::string mimeOf(const std::string& path) {
  // Goes by the name alone without opening the file; the default type is the database's answer for
  // an extension it doesn't know.
  QMimeDatabase db;
  auto type = db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
  if (type.isDefault()) return "image/png";
  return type.name().toStdString();
}

}  // namespace notepreview
