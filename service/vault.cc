#include "service/vault.h"

namespace service {

std::string obsidian_open_url(std::string_view vault, std::string_view path) {
  return core::notes::obsidian_open_url(vault, path);
}

std::optional<ObsidianNote> parse_open_url(std::string_view link) {
  return core::notes::parse_open_url(link);
}

Answer<std::string> open_link(std::string_view workspace, std::optional<std::string_view> sheet) {
  std::optional<core::Uuid> sheet_id;
  if (sheet) {
    VOVA_TRY(id, read_id(*sheet));
    sheet_id = id;
  }
  VOVA_TRY(workspace_id, read_id(workspace));
  return core::notes::web_open_link(workspace_id, sheet_id);
}

std::optional<std::string> link_card_id(std::string_view link) {
  auto id = core::notes::link_card_id(link);
  if (!id) return std::nullopt;
  return id->to_string();
}

std::optional<ZazezLinkParts> open_link_parts(std::string_view link) {
  auto parts = core::notes::open_link_parts(link);
  if (!parts) return std::nullopt;
  ZazezLinkParts out;
  if (parts->workspace) out.workspace = parts->workspace->to_string();
  if (parts->sheet) out.sheet = parts->sheet->to_string();
  return out;
}

}  // namespace service
