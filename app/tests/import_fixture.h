// Readwise records for the import tests, with only the fields they look at.
#pragma once

#include <string>

#include "service/readwise.h"

namespace importtest {

inline service::ReadwiseSource source(int64_t id, const std::string& title, const std::string& category) {
  service::ReadwiseSource s;
  s.id = id;
  s.title = title;
  s.category = category;
  return s;
}

inline service::ReadwiseHighlight highlight(int64_t id, int64_t source, const std::string& text) {
  service::ReadwiseHighlight h;
  h.id = id;
  h.source = source;
  h.text = text;
  return h;
}

}  // namespace importtest
