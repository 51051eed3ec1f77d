// Source identifiers of things: "doi:", "arxiv:" and "link:" identifiers built from a link and a
// card's detail line, the comparable key of a web link, and, over a whole sheet, the Zotero
// identity ("zotero:" item key, or "key:" citation key and base) that things sharing a base take.
// Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::cite {
struct CitedThing;
}

namespace core::cite::links {

// The link's comparable key: host (lower case, a first "www." dropped) + path as written without
// trailing "/" + the query pieces that are not tracking ones. None when the link has no host.
std::optional<std::string> tidy(std::string_view link);

}  // namespace core::cite::links

namespace core::cite::sources {

// The token right after the first `tag` in `text`, up to white space or "·"; none when empty.
std::optional<std::string> tagged(std::string_view tag, std::optional<std::string_view> text);

// "doi:" + DOI, else "arxiv:" + id without version, else "link:" + link key; none when none can
// be built. Tagged values in `detail` beat those read from the link.
std::optional<std::string> identity(std::optional<std::string_view> link,
                                    std::optional<std::string_view> detail);

// "zotero:" + the card's Zotero key; else, but never for a quote card, "key:" + the record's
// citation key + " " + `base`; else none.
std::optional<std::string> zotero_identity(const CitedThing& thing, std::string_view base);

}  // namespace core::cite::sources

namespace core::cite {

// Base identifier to the Zotero identity one of the things with that base carries.
using Aliases = std::unordered_map<std::string, std::string>;

struct Identities {
  // The alias table of a sheet's things: quote cards give nothing; the first thing of a base with
  // a Zotero identity wins.
  static Aliases of_things(const std::vector<CitedThing>& things);
  // The identifier a thing is listed under; `title` is its display title.
  static std::string of(const Aliases& aliases, const CitedThing& thing, std::optional<std::string_view> link,
                        std::string_view title);
};

}  // namespace core::cite
