// Any text read as BibTeX, LaTeX, RIS, a date or pasted references ends without a crash or hang,
// every record it gives survives its JSON form, and written as RIS or BibTeX it is one entry again
// and as CSL JSON it reads as JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cite/bibtex_read.h"
#include "core/cite/bibtex_record.h"
#include "core/cite/csl.h"
#include "core/cite/dates.h"
#include "core/cite/found.h"
#include "core/cite/ris.h"
#include "core/json/reader.h"

namespace {

void check(const core::cite::Record& record) {
  namespace cite = core::cite;
  auto again = cite::Record::from_value(record.serialize());
  if (!again.ok() || !(*again == record)) std::abort();
  for (bool biblatex : {false, true}) {
    const auto made = cite::bibtex::from_record(record, std::nullopt, biblatex, true);
    const std::string text = cite::bibtex::entry_text(made.kind, "k", made.fields);
    if (cite::bibtex_read::entries(text + "\n@misc{after, title = {t}}").size() != 2) std::abort();
  }
  std::string csl;
  cite::csl::write_json(cite::csl::item(record, "k"), 0, csl);
  if (!core::json::parse(csl).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cite = core::cite;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cite::bibtex_read::looks_like_bibtex(text);
  for (const auto& reference : cite::bibtex_read::references(text)) check(reference.record);
  cite::bibtex_read::plain_text(text);
  cite::bibtex_read::split_names(text, cite::bibtex_read::Split::And);
  cite::ris::is_ris(text);
  for (const auto& entry : cite::ris::records(text)) {
    if (auto read = cite::ris::read(entry)) {
      check(read->first);
      // Whatever a record holds, its RIS text is one entry.
      if (cite::ris::records(cite::ris::record(read->first, read->second)).size() != 1) std::abort();
    }
  }
  cite::dates::parts(text);
  cite::found::links_in_one(text);
  cite::found::links(text);
  return 0;
}
