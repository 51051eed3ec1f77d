// One-page PDFs as Qt's PDF writer leaves them, laid on one page: each page becomes a form that
// the one page draws in turn, its content stream copied as it is (already deflated). Reads only
// what Qt writes (a plain cross-reference table, whole objects one after another) and refuses
// anything else.
#pragma once

#include <QByteArray>
#include <optional>
#include <span>

namespace exporting {

// One PDF of one page the size of the parts' pages, which draws each part's page over the ones
// before, with the first part's document information; none when a part is not a one-page PDF of
// that kind, or the pages' sizes differ.
std::optional<QByteArray> stackedPages(std::span<const QByteArray> parts);

}  // namespace exporting
