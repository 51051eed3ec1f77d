// The canvas's link previews: one web reader for every fetch, pointed at other hosts by the
// "linkHosts" setting, and the download folder emptied of what an earlier run left.
#include "app/canvas/CanvasView.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"
#include "app/web/Downloads.h"
#include "app/web/LinkPreviews.h"
#include "app/web/Web.h"

namespace shell {

void ZazezController::startLinkPreviews() {
  if (linkPreviews_) return;
  web::Downloads::empty();
  auto* reads = new web::Web(
      desktop_.defaults.textDictionary("linkHosts").value_or(std::map<std::string, std::string>{}), this);
  auto* previews = new web::LinkPreviews(*reads, canvas_->model.doiRecords, reads);
  linkPreviews_ = previews;
  canvas_->model.previews = previews;
}

}  // namespace shell
