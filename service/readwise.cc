#include "service/readwise.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace service {

namespace fs = std::filesystem;

std::shared_ptr<const ReadwiseCopy> ReadwiseCopy::empty() {
  return std::make_shared<const ReadwiseCopy>(core::readwise::Library{});
}

std::shared_ptr<const ReadwiseCopy> ReadwiseCopy::load(std::string_view path) {
  std::ifstream in{fs::path(path), std::ios::binary};
  if (!in) return empty();
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return empty();
  auto library = core::readwise::Library::from_json(text.str());
  if (!library) return empty();
  return std::make_shared<const ReadwiseCopy>(std::move(*library));
}

std::vector<ReadwiseFinding> ReadwiseCopy::check(const std::vector<ReadwiseQuote>& quotes) const {
  std::vector<ReadwiseFinding> out;
  for (const ReadwiseQuote& quote : quotes) {
    if (auto finding = core::readwise::check_quote(library_, quote)) out.push_back(std::move(*finding));
  }
  return out;
}

std::vector<int64_t> ReadwiseCopy::deleted() const {
  return std::vector<int64_t>(library_.deleted.begin(), library_.deleted.end());
}

ReadwiseFound ReadwiseCopy::find(const std::vector<std::string>& words, uint32_t limit) const {
  return core::readwise::find(library_, words, limit);
}

std::vector<ReadwiseSource> ReadwiseCopy::sources() const {
  std::vector<ReadwiseSource> out;
  out.reserve(library_.sources.size());
  for (const auto& [id, source] : library_.sources) out.push_back(source);
  return out;
}

std::vector<ReadwiseHighlight> ReadwiseCopy::highlights() const {
  std::vector<ReadwiseHighlight> out;
  out.reserve(library_.highlights.size());
  for (const auto& [id, highlight] : library_.highlights) out.push_back(highlight);
  return out;
}

std::vector<ReadwiseHighlight> ReadwiseCopy::highlights_of(int64_t source) const {
  return core::readwise::highlights_of(library_, source);
}

std::shared_ptr<const ReadwiseCopy> ReadwiseCopy::merge_page(const ReadwisePage& page, double now) const {
  return std::make_shared<const ReadwiseCopy>(core::readwise::merge_page(library_, page, now));
}

Answer<void> ReadwiseCopy::save(std::string_view path) const {
  const fs::path target(path);
  std::error_code error;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), error);
    if (error) return vova::err(CoreError{error.message()});
  }
  fs::path part = target;
  part.replace_extension("json.part");
  const std::string text = library_.to_json();
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return vova::err(CoreError{std::strerror(errno)});
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return vova::err(CoreError{std::strerror(errno)});
  }
  fs::rename(part, target, error);
  if (error) return vova::err(CoreError{error.message()});
  return {};
}

}  // namespace service
