// The places the import panel adds from, in the order it lists them; the panel menu names them too.
#pragma once

namespace importing {

enum class Source { zotero, obsidian, readwise, sheets };
inline constexpr Source kSources[] = {Source::zotero, Source::obsidian, Source::readwise, Source::sheets};

}  // namespace importing
