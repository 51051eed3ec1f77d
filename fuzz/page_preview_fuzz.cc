// Any page read against any address gives a preview or none without a crash or a hang; every
// picture and icon it names is an http or https address.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/linkcards/page.h"
#include "core/linkcards/sites.h"
#include "core/web/url.h"

namespace {

void check_fetchable(const std::optional<std::string>& address) {
  if (!address) return;
  const auto url = core::web::Url::parse(*address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace lc = core::linkcards;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the page's address, the rest its HTML.
  const size_t line = input.find('\n');
  const std::string_view link = input.substr(0, line);
  const std::string_view html = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
  if (auto preview = lc::page_preview(html, link)) {
    check_fetchable(preview->picture);
    check_fetchable(preview->icon);
  }
  (void)lc::html_to_text(html);
  (void)lc::squash_spaces(html);
  (void)lc::texts_between("<name>", "</name>", html);
  (void)lc::arxiv_preview(html, link);
  for (auto reader : {lc::github_preview, lc::tweet_preview, lc::bluesky_preview, lc::video_preview}) {
    if (auto preview = reader(html)) {
      check_fetchable(preview->picture);
      check_fetchable(preview->icon);
    }
  }
  (void)lc::crossref_preview(html, link);
  (void)lc::wikipedia_preview(html, link);
  return 0;
}
