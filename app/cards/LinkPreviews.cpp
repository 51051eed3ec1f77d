/*
 * Sorts an address by link kind, starts the fetches that suit it and hands on one preview once
 * enough answers are in. A way that yields none leads in general to reading the page's HTML, and
 * after that to the placeholder. Where several answers belong to one preview, their callbacks
 * share a small state that decides when to finish. Answers can come after this object is gone, so
 * callbacks that go on to use it hold a QPointer and check it first.
 */
#include "app/cards/LinkPreviews.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QStringDecoder>
#include <QUrlQuery>
#include <algorithm>
#include <variant>

#include "app/cards/DOIRecords.h"
#include "app/sheets/Cards.h"
#include "app/web/Downloads.h"
#include "app/web/Web.h"
#include "core/json/reader.h"

namespace web {

namespace {

using canvas::LinkCards::Preview;
using sheets::Card;

constexpr int kMostPixels = 3200;  // the cap of pictures placed on a sheet

// Joins several lambdas into one object with all their call operators, so that std::visit picks
// the one for the link's kind. A kind that no lambda takes stops the build.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

// An empty or malformed address gives none as a missing one does, and picture() then answers none
// without a fetch.
std::optional<QUrl> address(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

std::string absolute(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// The site line: the host without "www.", or the whole address when it has no host.
std::string siteOf(const QUrl& url) {
  std::string host = url.host(QUrl::FullyEncoded).toStdString();
  return host.empty() ? absolute(url) : service::strip_www(host);
}

// Tells only whether the bytes are a picture: the decoded image is dropped and the caller passes
// on the original bytes. A picture of 6400 by 3200 is decoded at 3200 by 1600.
bool decodes(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  // Some formats don't tell their size before decoding; the size is then invalid and the picture
  // is read unscaled.
  QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > kMostPixels)
    reader.setScaledSize(size.scaled(kMostPixels, kMostPixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  return !image.isNull() && image.width() > 0;
}

// Decodes only to find errors; the text given back is the original bytes, not the decoded form.
std::optional<std::string> utf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A page cut at the limit may end inside a character; that part goes before the text is read.
QByteArray wholeCharacters(QByteArray bytes) {
  qsizetype end = bytes.size();
  // Steps back over continuation bytes to the last lead byte and compares the length it announces
  // with the bytes that are there. An end of E2 82 announces 3 and has 2, so both go; E2 82 AC has
  // all 3 and stays.
  for (qsizetype back = 1; back <= std::min<qsizetype>(4, end); ++back) {
    auto c = static_cast<unsigned char>(bytes[end - back]);
    if ((c & 0xC0) == 0x80) continue;
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) bytes.truncate(end - back);
    break;
  }
  return bytes;
}

}  // namespace

LinkPreviews::LinkPreviews(Web& web, std::shared_ptr<cards::LinkCards::DOIRecords> records, QObject* parent)
    : QObject(parent), web_(web), records_(std::move(records)) {}

// A kind the cards don't know becomes a page. The core's picture and icon are addresses, not
// bytes, so they are left out here; withPictures fetches them.
Preview LinkPreviews::fromCore(const service::LinkPreview& core) {
  Preview p;
  p.kind = cards::kindFromRaw(core.kind).value_or(Card::Kind::page);
  p.title = core.title;
  p.site = core.site;
  p.summary = core.summary;
  p.byline = core.byline;
  p.authors = core.authors;
  p.detail = core.detail;
  return p;
}

Preview LinkPreviews::placeholder(const QUrl& url) {
  Preview p;
  p.kind = Card::Kind::page;
  p.title = siteOf(url);
  p.site = absolute(url);
  p.failed = true;
  return p;
}

void LinkPreviews::preview(const QUrl& url, Progress progress, std::function<void(Preview)> done) {
  namespace k = core::linkcards::kinds;
  QPointer<LinkPreviews> self(this);
  // The end of every way: `done` gets a preview even when none came. The fallback is built now, so
  // it needs neither the address nor this object later.
  auto last = [fallback = placeholder(url), done](std::optional<Preview> p) {
    done(p ? std::move(*p) : fallback);
  };
  // A none leads on to the page's HTML. If this object is gone by then, the placeholder ends it
  // instead.
  Maybe orPage = [self, url, last](std::optional<Preview> p) {
    if (p || !self) return last(std::move(p));
    self->page(url, last);
  };
  // The outer lambdas may capture by reference, since std::visit runs them before this method
  // returns. The callbacks they pass on can run later, so those copy what they need. A video,
  // unlike the other special kinds, ends in the placeholder without its page being read.
  std::visit(Cases{
                 [&](const k::Youtube& v) { video(v.id, last); },
                 [&](const k::Wikipedia& v) {
                   QUrl summary(QString::fromStdString(v.summary), QUrl::StrictMode);
                   // Without a usable summary address there is nothing to ask, so the page itself
                   // is read.
                   if (summary.isValid() && !summary.scheme().isEmpty())
                     wikipedia(summary, url, orPage);
                   else
                     page(url, last);
                 },
                 [&](const k::Arxiv& v) { arxiv(v.id, orPage); },
                 [&](const k::Doi& v) { paper(v.doi, orPage); },
                 [&](const k::Github& v) { github(v.owner, v.repo, orPage); },
                 [&](const k::Tweet&) { tweet(url, orPage); },
                 [&](const k::Bluesky& v) { bluesky(v.handle, v.post, orPage); },
                 [&](const k::Picture&) {
                   picture(url, progress, [url, orPage](std::optional<QByteArray> bytes) {
                     if (!bytes) return orPage(std::nullopt);
                     Preview p;
                     p.kind = Card::Kind::image;
                     QString name = url.fileName();
                     // Cuts the last extension only: "photo.final.png" gives "photo.final". A name
                     // whose one dot comes first, such as ".png", stays whole.
                     if (qsizetype dot = name.lastIndexOf('.'); dot > 0) name.truncate(dot);
                     p.title = name.toStdString();
                     std::string host = url.host(QUrl::FullyEncoded).toStdString();
                     p.site = host.empty() ? std::string() : service::strip_www(host);
                     p.picture = std::move(bytes);
                     orPage(std::move(p));
                   });
                 },
                 [&](const k::PicturePage&) {
                   // The page becomes an image card only if its picture really came; otherwise it
                   // keeps the kind that page() gave it.
                   page(url, [last](std::optional<Preview> p) {
                     if (p && p->picture) p->kind = Card::Kind::image;
                     last(std::move(p));
                   });
                 },
                 [&](const k::Pdf&) { pdf(url, progress, orPage); },
                 [&](const k::Page&) { page(url, last); },
             },
             service::link_kind(absolute(url)));
}

// Three requests run at once: the oEmbed answer for title and author, and two thumbnail sizes.
// Either the answer or a thumbnail alone is enough for a preview.
void LinkPreviews::video(const std::string& id, Maybe done) {
  QUrl watch(QStringLiteral("https://%1/watch").arg(QLatin1String(kVideoHost)));
  QUrlQuery watchQuery;
  watchQuery.addQueryItem("v", QString::fromStdString(id));
  watch.setQuery(watchQuery);
  QUrl oembed(QStringLiteral("https://%1/oembed").arg(QLatin1String(kVideoHost)));
  QUrlQuery query;
  // The watch address is a value inside another query, so its own marks must be encoded:
  // "watch?v=abc" goes out as "watch%3Fv%3Dabc".
  query.addQueryItem("url", QString::fromUtf8(QUrl::toPercentEncoding(watch.toString(QUrl::FullyEncoded))));
  query.addQueryItem("format", "json");
  oembed.setQuery(query);

  struct State {
    bool answered = false, bestCame = false, otherCame = false, over = false;
    std::optional<QByteArray> answer, best, other;
    std::shared_ptr<Call> otherCall;
  };
  auto s = std::make_shared<State>();
  // Waits for the answer and the better thumbnail, and for the other one only when that is missing.
  auto settle = [s, done] {
    // With the answer and the better thumbnail in, this ends without the other one. If the better
    // one failed, it waits until the other has come or failed too. `over` keeps later answers from
    // calling `done` again.
    if (s->over || !s->answered || !s->bestCame || (!s->best && !s->otherCame)) return;
    s->over = true;
    // `over` is set before the cancel, so a callback that the cancel might set off finds the work
    // finished. The call is empty until the third request has been started.
    if (s->otherCall && !s->otherCame) s->otherCall->cancel();
    std::optional<QByteArray> thumbnail = s->best ? s->best : s->other;
    std::optional<service::LinkPreview> core;
    if (s->answer) core = service::video_preview(std::string_view(s->answer->constData(), s->answer->size()));
    if (!core && !thumbnail) return done(std::nullopt);
    // A thumbnail without a readable answer still makes a card, under a stock title.
    Preview p = fromCore(core.value_or(service::LinkPreview("video", "YouTube video", "YouTube")));
    p.picture = std::move(thumbnail);
    done(std::move(p));
  };
  auto thumbnail = [id](const char* name) {
    return QUrl(QStringLiteral("https://%1/vi/%2/%3.jpg")
                    .arg(QLatin1String(kThumbnailHost), QString::fromStdString(id), QLatin1String(name)),
                QUrl::StrictMode);
  };
  web_.data(oembed, [s, settle](std::optional<QByteArray> answer) {
    s->answered = true;
    s->answer = std::move(answer);
    settle();
  });
  picture(thumbnail("maxresdefault"), nullptr, [s, settle](std::optional<QByteArray> bytes) {
    s->bestCame = true;
    s->best = std::move(bytes);
    settle();
  });
  // Started along with the better one, so a video without the larger picture doesn't cost a second
  // wait.
  s->otherCall = picture(thumbnail("mqdefault"), nullptr, [s, settle](std::optional<QByteArray> bytes) {
    s->otherCame = true;
    s->other = std::move(bytes);
    settle();
  });
}

// `summary` is what is fetched; `page` is the address the preview stands for, which the core gets
// along with the answer.
void LinkPreviews::wikipedia(const QUrl& summary, const QUrl& page, Maybe done) {
  QPointer<LinkPreviews> self(this);
  web_.fetch({.url = summary}, [self, page, done](std::optional<Response> answer) {
    std::optional<service::LinkPreview> core;
    if (answer) core = service::wikipedia_preview(answer->data.toStdString(), absolute(page));
    if (!core || !self) return done(std::nullopt);
    self->withPictures(*core, done);
  });
}

void LinkPreviews::page(const QUrl& url, Maybe done) {
  // No desktop service reads page metadata here, so the page's own HTML is read.
  QPointer<LinkPreviews> self(this);
  // Unlike a picture, a page cut at 600,000 bytes is still of use, as its title and metadata
  // normally stand near the start.
  Request request{
      .url = url, .accept = {"text/html", "application/xhtml"}, .limit = 600'000, .wholeOnly = false};
  web_.fetch(std::move(request), [self, url, done](std::optional<Response> answer) {
    if (!answer || !self) return done(std::nullopt);
    QByteArray bytes = wholeCharacters(std::move(answer->data));
    // Text that isn't valid UTF-8 is read as Latin-1, which has a character for each byte and so
    // can't fail: the byte E9 becomes "é", stored as C3 A9.
    std::string text = utf8(bytes).value_or(QString::fromLatin1(bytes).toStdString());
    auto core = service::page_preview(text, absolute(url));
    if (!core) return done(std::nullopt);
    self->withPictures(*core, done);
  });
}

// Sends a request the core has put together, with its limit and headers. When the core gives no
// request, `done` runs with none before this returns.
void LinkPreviews::site(const std::optional<service::SiteRequest>& asked,
                        std::function<void(std::optional<QByteArray>)> done) {
  if (!asked) return done(std::nullopt);
  // The core's address is read as already percent-encoded.
  Request request{.url = QUrl::fromEncoded(QByteArray::fromStdString(asked->url), QUrl::StrictMode),
                  .limit = static_cast<qint64>(asked->limit)};
  for (const auto& [name, value] : asked->headers)
    request.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  web_.fetch(std::move(request), [done](std::optional<Response> answer) {
    done(answer ? std::optional<QByteArray>(std::move(answer->data)) : std::nullopt);
  });
}

// Here an answer that isn't valid UTF-8 counts as none, with no second reading as Latin-1.
void LinkPreviews::arxiv(const std::string& id, Maybe done) {
  site(service::arxiv_request(id), [id, done](std::optional<QByteArray> answer) {
    std::optional<std::string> text;
    if (answer) text = utf8(*answer);
    std::optional<service::LinkPreview> core;
    if (text) core = service::arxiv_preview(*text, id);
    done(core ? std::optional<Preview>(fromCore(*core)) : std::nullopt);
  });
}

void LinkPreviews::crossref(const std::string& doi, Maybe done) {
  site(service::crossref_request(doi), [doi, done](std::optional<QByteArray> answer) {
    std::optional<service::LinkPreview> core;
    if (answer) core = service::crossref_preview(answer->toStdString(), doi);
    done(core ? std::optional<Preview>(fromCore(*core)) : std::nullopt);
  });
}

// Ends with none if this object went away meanwhile, since the pictures would be fetched through
// it.
void LinkPreviews::github(const std::string& owner, const std::string& repo, Maybe done) {
  QPointer<LinkPreviews> self(this);
  site(service::github_request(owner, repo), [self, done](std::optional<QByteArray> answer) {
    std::optional<service::LinkPreview> core;
    if (answer) core = service::github_preview(answer->toStdString());
    if (!core || !self) return done(std::nullopt);
    self->withPictures(*core, done);
  });
}

void LinkPreviews::tweet(const QUrl& url, Maybe done) {
  site(service::tweet_request(absolute(url)), [done](std::optional<QByteArray> answer) {
    std::optional<service::LinkPreview> core;
    if (answer) core = service::tweet_preview(answer->toStdString());
    done(core ? std::optional<Preview>(fromCore(*core)) : std::nullopt);
  });
}

// Takes two steps: the handle is turned into a DID, then the post is asked for by that DID. A
// failure in either gives none.
void LinkPreviews::bluesky(const std::string& handle, const std::string& post, Maybe done) {
  QPointer<LinkPreviews> self(this);
  auto posts = [self, post, done](std::optional<std::string> did) {
    if (!did || !self) return done(std::nullopt);
    self->site(service::bluesky_posts_request(*did, post), [self, done](std::optional<QByteArray> answer) {
      std::optional<service::LinkPreview> core;
      if (answer) core = service::bluesky_preview(answer->toStdString());
      if (!core || !self) return done(std::nullopt);
      self->withPictures(*core, done);
    });
  };
  // A link may already carry the DID; then the look-up is skipped.
  if (service::is_did(handle)) return posts(handle);
  site(service::bluesky_handle_request(handle), [posts](std::optional<QByteArray> answer) {
    posts(answer ? service::bluesky_did(answer->toStdString()) : std::nullopt);
  });
}

// Asks for the citation record and the paper's preview side by side and joins them. The record is
// an extra: without it the preview still goes out, while a record alone gives none.
void LinkPreviews::paper(const std::string& doi, Maybe done) {
  struct State {
    bool recordCame = false, paperCame = false, over = false;
    std::optional<std::string> record;
    std::optional<Preview> paper;
  };
  auto s = std::make_shared<State>();
  // A paper that came waits for its record; one that did not drops it.
  auto settle = [s, done] {
    if (s->over || !s->paperCame || (s->paper && !s->recordCame)) return;
    s->over = true;
    if (!s->paper) return done(std::nullopt);
    Preview p = std::move(*s->paper);
    if (s->record)
      if (auto value = core::json::parse(*s->record); value && value->is_object()) {
        // `fields` points into `value`, so the summary must be added before `value` is moved into
        // the preview. An abstract the record already has is kept.
        core::json::Value* fields = value->if_object()->find("fields");
        if (fields && fields->is_object() && !fields->if_object()->contains("abstractNote") && p.summary)
          fields->if_object()->set("abstractNote", *p.summary);
        p.record = std::move(*value);
      }
    done(std::move(p));
  };
  if (records_) {
    records_->recordForDOI(doi, [s, settle](std::optional<std::string> record) {
      s->recordCame = true;
      s->record = std::move(record);
      settle();
    });
  } else {
    // With no look-up there is no record to wait for; left false, this would hold a paper that
    // came back for good.
    s->recordCame = true;
  }
  crossref(doi, [s, settle](std::optional<Preview> paper) {
    s->paperCame = true;
    s->paper = std::move(paper);
    settle();
  });
}

void LinkPreviews::pdf(const QUrl& url, Progress progress, Maybe done) {
  QPointer<LinkPreviews> self(this);
  // Servers often label PDFs as plain binary data, so those types are let through and readPdf
  // decides whether the file is one.
  web_.download(url, {"application/pdf", "application/octet-stream", "binary/octet-stream"}, 200'000'000,
                std::move(progress), [self, done](std::optional<std::string> path) {
                  if (!path) return done(std::nullopt);
                  auto read = self ? self->readPdf(*path) : std::nullopt;
                  if (!read) {
                    // Until a preview is made, the downloaded file is this callback's to release,
                    // also when this object is gone and nothing could read it. On success its path
                    // goes out with the preview.
                    Downloads::release(*path);
                    return done(std::nullopt);
                  }
                  Preview p;
                  p.kind = Card::Kind::pdf;
                  p.title = read->title;
                  p.site = read->site;
                  p.detail = read->detail;
                  p.byline = read->byline;
                  p.picture = read->picture;
                  p.file = *path;
                  done(std::move(p));
                });
}

// With no address, `done` runs before this returns and the call is null, so a caller that keeps
// the call must allow for both.
std::shared_ptr<Call> LinkPreviews::picture(const std::optional<QUrl>& url, Progress progress, Bytes done) {
  if (!url) {
    done(std::nullopt);
    return nullptr;
  }
  Request request{.url = *url, .accept = {"image/"}, .limit = 15'000'000, .progress = std::move(progress)};
  return web_.fetch(std::move(request), [done](std::optional<Response> answer) {
    // The content type alone isn't enough: bytes that don't decode count as no picture.
    if (!answer || !decodes(answer->data)) return done(std::nullopt);
    done(std::move(answer->data));
  });
}

void LinkPreviews::withPictures(const service::LinkPreview& core, Maybe done) {
  struct State {
    Preview preview;
    // Must equal the number of picture() calls below. A failed or missing picture counts down as
    // well, so `done` runs once, after both.
    int waiting = 2;
  };
  auto s = std::make_shared<State>();
  s->preview = fromCore(core);
  // The pointer to member lets one lambda fill either the picture or the icon.
  auto one = [s, done](std::optional<QByteArray> Preview::*field) {
    return [s, done, field](std::optional<QByteArray> bytes) {
      s->preview.*field = std::move(bytes);
      if (--s->waiting == 0) done(std::move(s->preview));
    };
  };
  // A missing address answers at once and takes the count from 2 to 1, so `done` can't run before
  // the icon has been asked for too.
  picture(address(core.picture), nullptr, one(&Preview::picture));
  picture(address(core.icon), nullptr, one(&Preview::icon));
}

}  // namespace web
