// Turns a web address into a card's preview: classifies it through the core, runs the fetch that
// suits its kind (the video site's oEmbed answer and thumbnails, the encyclopedia's summary, the
// preprint, paper, repository and post interfaces, a picture, a downloaded PDF, or the page's own
// HTML) and falls back step by step down to a placeholder marked failed; every address gets a
// preview. Nothing is cached or retried. Main thread; answers come on the main thread.
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/canvasservices/CanvasServices.h"
#include "service/link_previews.h"

namespace cards::LinkCards {
class DOIRecords;
}

namespace web {

class Web;
class Call;

class LinkPreviews : public QObject, public canvas::LinkCards::Fetcher {
 public:
  using Preview = canvas::LinkCards::Preview;
  using Maybe = std::function<void(std::optional<Preview>)>;
  using Bytes = std::function<void(std::optional<QByteArray>)>;
  using Progress = std::function<void(std::optional<double>)>;

  // `web` and `records` (the DOI look-up, may be null) must outlive this.
  LinkPreviews(Web& web, std::shared_ptr<cards::LinkCards::DOIRecords> records, QObject* parent = nullptr);

  void preview(const QUrl& url, Progress progress, std::function<void(Preview)> done) override;

  // Each way gives none when the next one should be tried.
  void video(const std::string& id, Maybe done);
  void wikipedia(const QUrl& summary, const QUrl& page, Maybe done);
  void page(const QUrl& url, Maybe done);
  void arxiv(const std::string& id, Maybe done);
  void crossref(const std::string& doi, Maybe done);
  void github(const std::string& owner, const std::string& repo, Maybe done);
  void tweet(const QUrl& url, Maybe done);
  void bluesky(const std::string& handle, const std::string& post, Maybe done);
  void pdf(const QUrl& url, Progress progress, Maybe done);
  // A paper's preview with its citation record beside it.
  void paper(const std::string& doi, Maybe done);
  // The bytes of one picture that decodes to a width above 0, or none.
  std::shared_ptr<Call> picture(const std::optional<QUrl>& url, Progress progress, Bytes done);
  // A core preview with its picture and icon fetched.
  void withPictures(const service::LinkPreview& core, Maybe done);

  // A core preview as it is, without fetching anything.
  static Preview fromCore(const service::LinkPreview& core);
  // What an address gets when nothing could be fetched.
  static Preview placeholder(const QUrl& url);

  // Reads a downloaded PDF; the PDF reader's, replaceable for tests.
  std::function<std::optional<canvas::MarkdownPages::PdfPreview>(const std::string&)> readPdf =
      canvas::MarkdownPages::pdfPreview;

  // The video site's hosts.
  static constexpr const char* kVideoHost = "www.youtube.com";
  static constexpr const char* kThumbnailHost = "i.ytimg.com";

 private:
  void site(const std::optional<service::SiteRequest>& request,
            std::function<void(std::optional<QByteArray>)> done);
  Web& web_;
  std::shared_ptr<cards::LinkCards::DOIRecords> records_;
};

}  // namespace web
