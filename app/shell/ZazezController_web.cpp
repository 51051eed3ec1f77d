// The canvas's link previews: one web reader for every fetch, pointed at other hosts by the
// "linkHosts" setting (as are the viewers' outside pages), and the download folder emptied of what
// an earlier run left.
#include "app/canvas/CanvasView.h"
#include "app/canvas/Viewers.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"
#include "app/web/Downloads.h"
#include "app/web/LinkPreviews.h"
#include "app/web/Web.h"

namespace shell {

void ZazezController::startLinkPreviews() {
  if (linkPreviews_) return;
  web::Downloads::empty();
  auto hosts = desktop_.defaults.textDictionary("linkHosts").value_or(std::map<std::string, std::string>{});
  if (canvas_->model.viewerFactory) canvas_->model.viewerFactory->useHosts(hosts);
  auto* reads = new web::Web(std::move(hosts), this);
  auto* previews = new web::LinkPreviews(*reads, canvas_->model.doiRecords, reads);
  linkPreviews_ = previews;
  canvas_->model.previews = previews;
}

}  // namespace shell
