/*
 * Streams a web answer into a file in a private folder made for it, and keeps a running count of
 * the bytes written. `Web::download` checks status, type and announced length before it makes a
 * folder, then decodes, counts and writes each piece as it arrives. The signal handlers work on
 * one shared `State`, and `finish` ends the download once, whichever of them gets there first. The
 * byte counts sit in a process-wide map without a lock, so calls have to stay on one thread.
 */
#include "app/web/Downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "app/threads/Handoff.h"
#include "app/web/Inflater.h"
#include "app/web/Web.h"
#include "core/store/files.h"

namespace fs = std::filesystem;

namespace web {

namespace Downloads {

int64_t mostKept = int64_t{1} << 30;

namespace {

// Bytes written into each download's folder that is still there.
std::map<std::string, int64_t>& kept() {
  static std::map<std::string, int64_t> bytes;
  return bytes;
}

std::string cacheHome() { return core::store::cache_home().value_or("/tmp/.cache"); }

// A name cut to its last component, with no control character and at most 255 bytes.
std::string lastComponent(std::string_view text) {
  // Both slashes cut, so "a\b/c.pdf" and "a/b\c.pdf" each leave "c.pdf", and no folder part of a
  // server's name reaches the path.
  if (size_t cut = text.find_last_of("/\\"); cut != std::string_view::npos) text.remove_prefix(cut + 1);
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  if (out.size() > 255) {
    // `out[255]` is the first byte to go. If it continues a character, the cut moves back to that
    // character's first byte: 254 ASCII bytes and a two-byte "é" end at 254, not in the middle of
    // the "é".
    size_t end = 255;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // whole characters
    out.resize(end);
  }
  return out;
}

// "." and ".." have no slash to cut, yet would name a folder rather than a file.
bool usable(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

std::string folder() { return cacheHome() + "/Vovadavare/Downloads"; }

std::optional<std::string> newFolder() {
  auto root = core::store::private_folder(cacheHome() + "/Vovadavare", "Downloads");
  if (!root) return std::nullopt;
  // A random folder name for each download lets two files of the same name be kept side by side.
  return core::store::private_folder(*root, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
}

void empty() {
  std::error_code ec;
  // `symlink_status` does not follow a link, so a link standing in the folder's place is not taken
  // for a directory and its target is left alone.
  if (fs::is_directory(fs::symlink_status(folder(), ec))) core::store::prune_folder(folder(), {});
  kept().clear();
}

// Links and ".." are resolved first, then the file must sit exactly two levels down:
// "<folder>/id/a.pdf" passes, while "<folder>/a.pdf" and "<folder>/id/sub/a.pdf" do not. `release`
// deletes the file's whole parent folder, so a looser test could let it delete the download folder
// itself.
bool holds(const std::string& path) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(folder(), ec);
  if (ec) return false;
  fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
  if (ec || parent.parent_path() != base) return false;
  return true;
}

void release(const std::string& path) {
  if (!holds(path)) return;
  std::error_code ec;
  fs::path own = fs::weakly_canonical(fs::path(path).parent_path(), ec);
  if (ec) return;
  fs::remove_all(own, ec);
  kept().erase(own.string());
}

bool reserve(const std::string& folder, int64_t bytes) {
  int64_t total = 0;
  for (const auto& [_, held] : kept()) total += held;
  // The sum runs over all downloads together. Reaching `mostKept` exactly is still allowed, and a
  // refused request adds nothing to the count.
  if (total + bytes > mostKept) return false;
  kept()[folder] += bytes;
  return true;
}

std::optional<std::string> suggestedName(const QByteArray& disposition) {
  // Parameters split at ";" outside quotes; a quoted value's backslash escapes the next byte.
  std::optional<std::string> plain, extended;
  std::string_view text(disposition.constData(), static_cast<size_t>(disposition.size()));
  size_t at = text.find(';');
  while (at != std::string_view::npos && at < text.size()) {
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t eq = text.find_first_of("=;", at);
    // A parameter without "=", such as the middle one in "attachment; x; filename=a", is skipped
    // by resuming at its ";".
    if (eq == std::string_view::npos || text[eq] == ';') {
      at = eq;
      continue;
    }
    std::string key =
        QByteArray(text.data() + at, static_cast<qsizetype>(eq - at)).trimmed().toLower().toStdString();
    at = eq + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value += text[at];
      }
      // Searching on from the closing quote keeps a ";" inside the quotes part of the name:
      // filename="a;b.pdf" gives "a;b.pdf".
      at = text.find(';', at);
    } else {
      size_t end = text.find(';', at);
      value = QByteArray(text.data() + at,
                         static_cast<qsizetype>((end == std::string_view::npos ? text.size() : end) - at))
                  .trimmed()
                  .toStdString();
      at = end;
    }
    if (key == "filename") {
      plain = value;
    } else if (key == "filename*") {
      // charset'language'percent-encoded; only UTF-8 (and its ASCII subset) is taken.
      size_t first = value.find('\''),
             second = first == std::string::npos ? first : value.find('\'', first + 1);
      // A malformed or foreign-charset extended name is dropped, which leaves a plain `filename`
      // to be used instead. `at` has already moved on, so `continue` cannot loop on the same
      // parameter.
      if (second == std::string::npos) continue;
      QByteArray charset = QByteArray::fromStdString(value.substr(0, first)).toLower();
      if (charset != "utf-8" && charset != "us-ascii") continue;
      extended =
          QByteArray::fromPercentEncoding(QByteArray::fromStdString(value.substr(second + 1))).toStdString();
    }
  }
  return extended ? extended : plain;
}

std::string fileName(std::string_view suggested, const QUrl& url) {
  std::string name = lastComponent(suggested);
  if (!usable(name)) name = lastComponent(url.path(QUrl::FullyDecoded).toStdString());
  if (!usable(name)) name = "download";
  return name;
}

}  // namespace Downloads

void Web::download(const QUrl& url, std::vector<std::string> accept, qint64 limit, Progress progress,
                   std::function<void(std::optional<std::string>)> done) {
  QUrl target = sent(url);
  // Both addresses are checked, since the host table may turn one into another.
  if (!fetchable(url) || !fetchable(target)) {
    threads::post(this, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  QNetworkReply* reply = get(target, {}, downloadTimeoutMs);

  struct State {
    std::vector<std::string> accept;
    qint64 limit = 0;
    Progress progress;
    std::function<void(std::optional<std::string>)> done;
    QUrl url;
    std::string folder, path;
    int fd = -1;
    qint64 written = 0, announced = -1;
    std::unique_ptr<Inflater> inflater;
    double told = -1;
    bool headed = false, over = false;
    // Closes the file when the handlers are destroyed before `finish` has run. `finish` sets `fd`
    // to -1, so it is not closed twice.
    ~State() {
      if (fd >= 0) ::close(fd);
    }
  };
  auto state = std::make_shared<State>();
  state->accept = std::move(accept);
  state->limit = limit;
  state->progress = std::move(progress);
  state->done = std::move(done);
  state->url = url;

  QPointer<QNetworkReply> guard(reply);
  // Ends the download once; a refused one takes its file and folder with it.
  auto finish = [state, guard, self = this](bool keep) {
    if (state->over) return;
    state->over = true;
    if (guard) {
      // Has to come before `abort`, which emits `finished` itself and would call back into these
      // handlers.
      QObject::disconnect(guard, nullptr, self, nullptr);  // ours only: Qt's own lines stay
      if (guard->isRunning()) guard->abort();
      guard->deleteLater();
    }
    // A write error may show up only at `close`, so a failed close also refuses the file.
    if (state->fd >= 0 && ::close(state->fd) != 0) keep = false;
    state->fd = -1;
    if (!keep && !state->path.empty()) Downloads::release(state->path);
    auto done = std::move(state->done);
    done(keep ? std::optional<std::string>(state->path) : std::nullopt);
  };
  // Called from several signals: the first call that sees the final headers does the work, and
  // later ones return at once.
  auto takeHeaders = [state, reply, finish]() -> bool {
    if (state->headed) return true;
    QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return false;
    int status = code.toInt();
    // Interim answers and redirects still being followed are waited out. A 3xx that is no longer
    // running falls through and is refused as not 200.
    if ((status < 200 || (status >= 300 && status < 400)) && reply->isRunning()) return false;
    std::string type = mimeType(reply->rawHeader("Content-Type"));
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) state->announced = length.toLongLong();
    // Types match by prefix, so "image/" takes "image/png"; an empty `accept` list matches nothing
    // and refuses every answer. An unknown length stays at -1 and passes here, leaving the limit
    // to be enforced while the body comes.
    if (status != 200 ||
        std::none_of(state->accept.begin(), state->accept.end(),
                     [&](const std::string& p) { return type.starts_with(p); }) ||
        state->announced > state->limit) {
      finish(false);
      return false;
    }
    auto own = Downloads::newFolder();
    if (!own) {
      finish(false);
      return false;
    }
    state->folder = *own;
    std::string name = Downloads::fileName(
        Downloads::suggestedName(reply->rawHeader("Content-Disposition")).value_or(""), state->url);
    // Set before the file is opened, because `finish` finds the folder to remove through `path`.
    state->path = *own + "/" + name;
    // A fresh folder of our own: the file cannot be there, and a link put there is not followed.
    state->fd = ::open(state->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (state->fd < 0) {
      finish(false);
      return false;
    }
    state->inflater = std::make_unique<Inflater>(reply->rawHeader("Content-Encoding"));
    // Set last: `take` relies on an open file and an inflater once this is true.
    state->headed = true;
    return true;
  };
  auto take = [state, reply, finish, takeHeaders]() -> bool {
    if (state->over || !takeHeaders()) return false;
    while (reply->bytesAvailable() > 0) {
      QByteArray raw = reply->read(std::min<qint64>(reply->bytesAvailable(), 256 * 1024));
      if (raw.isEmpty()) break;
      // One byte past the limit is enough to refuse.
      QByteArray chunk;
      // With a limit of 100 and 60 written, up to 41 bytes are decoded; 41 makes 101 and is
      // refused, while 40 fits exactly.
      if (!state->inflater->feed(raw, chunk, state->limit - state->written + 1)) {
        finish(false);
        return false;
      }
      if (state->written + chunk.size() > state->limit || !Downloads::reserve(state->folder, chunk.size())) {
        finish(false);
        return false;
      }
      // `write` may take only part of the chunk, so the rest is offered again from `at`.
      for (qsizetype at = 0; at < chunk.size();) {
        ssize_t n = ::write(state->fd, chunk.constData() + at, static_cast<size_t>(chunk.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          finish(false);
          return false;
        }
        at += n;
      }
      state->written += chunk.size();
      if (!state->progress) continue;
      if (state->announced < 1) {
        state->progress(std::nullopt);
        continue;
      }
      // Hundredths only, each once, rising.
      double fraction =
          std::floor(static_cast<double>(state->written) / static_cast<double>(state->announced) * 100) / 100;
      // `told` starts at -1, so a first 0.0 is reported too. With 1000 bytes announced, 4 and then
      // 9 written both floor to 0.0, and the second is not reported.
      if (fraction > state->told) {
        state->told = fraction;
        // The announced length counts bytes as sent, `written` counts them decoded, so a
        // compressed body can pass 1.
        state->progress(std::min(fraction, 1.0));
      }
    }
    return true;
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [takeHeaders] { takeHeaders(); });
  connect(reply, &QNetworkReply::readyRead, this, [take] { take(); });
  connect(reply, &QNetworkReply::finished, this, [reply, take, finish] {
    if (reply->error() != QNetworkReply::NoError) return finish(false);
    // Picks up bytes still buffered and, for an answer with no body, creates the empty file. If
    // `take` has already refused, this `finish` does nothing.
    if (!take()) return finish(false);
    finish(true);
  });
}

}  // namespace web
