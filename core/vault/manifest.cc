#include "core/vault/manifest.h"

#include <cmath>
#include <utility>

#include "core/doc/dates.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/paths.h"
#include "core/text/sheet_markdown.h"

namespace core::writer {
namespace {

using json::Value;

std::optional<Uuid> uuid_of(const Value& value) {
  const std::string* text = value.if_string();
  if (!text) return std::nullopt;
  auto id = Uuid::parse(*text);
  if (!id) return std::nullopt;
  return *id;
}

// The stamps the writer can write; it writes any other date as the epoch.
bool writable_date(double seconds) { return seconds >= -377705116800.0 && seconds < 253402300800.0; }

std::optional<double> date_of(const Value& value) {
  const std::string* text = value.if_string();
  if (!text) return std::nullopt;
  auto seconds = doc::read_rfc3339(*text);
  if (!seconds) return std::nullopt;
  // An offset can carry a stamp past the writable years; read as it would be written, so that
  // writing the manifest back changes nothing.
  return writable_date(*seconds) ? std::floor(*seconds) : 0.0;
}

std::optional<std::vector<std::string>> strings_of(const Value& value) {
  const json::Array* items = value.if_array();
  if (!items) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : *items) {
    const std::string* text = item.if_string();
    if (!text) return std::nullopt;
    out.push_back(*text);
  }
  return out;
}

std::optional<Entry> entry_of(const Value& value) {
  const Value* folder = nullptr;
  const Value* name = nullptr;
  const Value* aliases = nullptr;
  const Value* modified = nullptr;
  const Value* sources = nullptr;
  if (const json::Object* object = value.if_object()) {
    folder = object->find("folder");
    name = object->find("name");
    aliases = object->find("aliases");
    modified = object->find("modified");
    sources = object->find("sources");
  } else if (const json::Array* items = value.if_array()) {
    if (items->size() < 4 || items->size() > 5) return std::nullopt;
    folder = &(*items)[0];
    name = &(*items)[1];
    aliases = &(*items)[2];
    modified = &(*items)[3];
    if (items->size() == 5) sources = &(*items)[4];
  } else {
    return std::nullopt;
  }
  if (!folder || !name || !modified || !folder->is_string() || !name->is_string()) return std::nullopt;
  Entry entry{*folder->if_string(), *name->if_string(), std::nullopt, 0, {}};
  if (aliases && !aliases->is_null()) {
    entry.aliases = strings_of(*aliases);
    if (!entry.aliases) return std::nullopt;
  }
  auto seconds = date_of(*modified);
  if (!seconds) return std::nullopt;
  entry.modified = *seconds;
  if (sources) {
    const json::Array* items = sources->if_array();
    if (!items) return std::nullopt;
    entry.sources = *items;
  }
  return entry;
}

// An id-keyed map given as an object, as alternating ids and values, or as null.
template <class T, class Read>
bool id_map_of(const Value& value, std::map<Uuid, T>& out, Read read) {
  if (value.is_null()) return true;
  auto put = [&](const Value& key, const Value& item) {
    auto id = uuid_of(key);
    if (!id) return false;
    auto got = read(item);
    if (!got) return false;
    out.insert_or_assign(*id, std::move(*got));
    return true;
  };
  if (const json::Object* object = value.if_object()) {
    for (const auto& [key, item] : *object) {
      if (!put(Value(key), item)) return false;
    }
    return true;
  }
  if (const json::Array* items = value.if_array()) {
    for (size_t i = 0; i + 1 < items->size(); i += 2) {
      if (!put((*items)[i], (*items)[i + 1])) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::map<std::string, std::string>> text_map_of(const Value& value) {
  const json::Object* object = value.if_object();
  if (!object) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : *object) {
    const std::string* text = item.if_string();
    if (!text) return std::nullopt;
    out.emplace(key, *text);
  }
  return out;
}

// One top-level member, by its position in the declared order.
bool take(Manifest& manifest, size_t field, const Value& value) {
  switch (field) {
    case 0: {
      auto id = uuid_of(value);
      if (!id) return false;
      manifest.workspace = *id;
      return true;
    }
    case 1:
      return id_map_of(value, manifest.sheets, entry_of);
    case 2: {
      auto files = text_map_of(value);
      if (!files) return false;
      manifest.files = std::move(*files);
      return true;
    }
    case 3:
      if (value.is_null()) return true;
      manifest.texts = text_map_of(value);
      return manifest.texts.has_value();
    case 4: {
      if (value.is_null()) return true;
      const json::Object* object = value.if_object();
      if (!object) return false;
      auto& redirects = manifest.redirects.emplace();
      for (const auto& [key, item] : *object) {
        auto id = uuid_of(item);
        if (!id) return false;
        redirects.insert_or_assign(key, *id);
      }
      return true;
    }
    case 5: {
      std::map<Uuid, std::string> deleted;
      auto text = [](const Value& item) -> std::optional<std::string> {
        if (const std::string* s = item.if_string()) return *s;
        return std::nullopt;
      };
      if (!id_map_of(value, deleted, text)) return false;
      if (!deleted.empty()) manifest.deleted = std::move(deleted);
      return true;
    }
    default: {
      if (value.is_null()) return true;
      auto layout = value.as_i64();
      if (!layout) return false;
      manifest.layout = *layout;
      return true;
    }
  }
}

constexpr std::string_view kKeys[] = {"workspace", "sheets",  "files", "texts",
                                      "redirects", "deleted", "layout"};

void write_text_map(json::Writer& out, const std::map<std::string, std::string>& map) {
  out.begin_object();
  for (const auto& [key, value] : map) {
    out.key(key);
    out.string(value);
  }
  out.end_object();
}

bool is_upper_uuid(std::string_view text) {
  auto id = Uuid::parse(text);
  return id && id->to_string() == text;
}

}  // namespace

bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool own_path(std::string_view path) {
  if (path == "references.bib") return true;
  if (path.ends_with(".md") && plain_name(path.substr(0, path.size() - 3))) return true;
  constexpr std::string_view kAttachments = "attachments/";
  if (!path.starts_with(kAttachments)) return false;
  path.remove_prefix(kAttachments.size());
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view name = path.substr(0, slash);
  std::string_view file = path.substr(slash + 1);
  if (!plain_name(name)) return false;
  if (file.size() == name.size() + 4 && file.starts_with(name) && file.ends_with(".png")) return true;
  if (file.size() != 40 || !(file.ends_with(".png") || file.ends_with(".jpg"))) return false;
  return is_upper_uuid(file.substr(0, 36));
}

std::optional<Manifest> Manifest::from_json(std::string_view text) {
  json::Reader reader(text);
  json::Form form{};
  if (!reader.begin_record("struct Manifest", form)) return std::nullopt;
  Manifest manifest;
  bool seen[7] = {};
  size_t position = 0;
  while (true) {
    bool more = false;
    size_t field = 0;
    if (form == json::Form::Object) {
      std::string_view key;
      if (!reader.next_key(key, more)) return std::nullopt;
      if (!more) break;
      field = 7;
      for (size_t i = 0; i < 7; ++i) {
        if (kKeys[i] == key) field = i;
      }
      if (field == 7) {
        if (!reader.skip_value()) return std::nullopt;
        continue;
      }
      if (seen[field]) return std::nullopt;
    } else {
      if (!reader.next_element(more)) return std::nullopt;
      if (!more) break;
      if (position == 7) return std::nullopt;
      field = position++;
    }
    seen[field] = true;
    Value value;
    if (!reader.read_value(value) || !take(manifest, field, value)) return std::nullopt;
  }
  if (form == json::Form::Object ? !reader.end_object() : !reader.end_array()) return std::nullopt;
  if (!reader.end() || !seen[0]) return std::nullopt;
  return manifest;
}

std::string Manifest::to_json() const {
  json::Writer out(json::Layout::Pretty, json::KeyOrder::Declared);
  out.begin_object();
  out.key("workspace");
  out.string(workspace.to_string());
  out.key("sheets");
  out.begin_object();
  for (const auto& [id, entry] : sheets) {
    out.key(id.to_string());
    out.begin_object();
    out.key("folder");
    out.string(entry.folder);
    out.key("name");
    out.string(entry.name);
    if (entry.aliases) {
      out.key("aliases");
      out.begin_array();
      for (const auto& alias : *entry.aliases) out.string(alias);
      out.end_array();
    }
    out.key("modified");
    out.string(text::utc_stamp(writable_date(entry.modified) ? entry.modified : 0));
    out.key("sources");
    out.begin_array();
    for (const auto& source : entry.sources) out.value(source);
    out.end_array();
    out.end_object();
  }
  out.end_object();
  out.key("files");
  write_text_map(out, files);
  if (texts) {
    out.key("texts");
    write_text_map(out, *texts);
  }
  if (redirects) {
    out.key("redirects");
    out.begin_object();
    for (const auto& [name, id] : *redirects) {
      out.key(name);
      out.string(id.to_string());
    }
    out.end_object();
  }
  if (deleted) {
    out.key("deleted");
    out.begin_object();
    for (const auto& [id, name] : *deleted) {
      out.key(id.to_string());
      out.string(name);
    }
    out.end_object();
  }
  if (layout) {
    out.key("layout");
    out.i64(*layout);
  }
  out.end_object();
  return out.take();
}

std::optional<Manifest> Manifest::read(vault::FileSystem& files, const std::string& folder,
                                       std::optional<std::string>* bytes_read) {
  std::optional<std::string> own_bytes;
  std::optional<std::string>& bytes = bytes_read ? *bytes_read : own_bytes;
  bytes = files.read(store::join(folder, kManifestName));
  if (!bytes) return std::nullopt;
  auto manifest = from_json(*bytes);
  if (!manifest) return std::nullopt;
  std::erase_if(manifest->sheets, [](const auto& item) { return !plain_name(item.second.folder); });
  std::erase_if(manifest->files, [](const auto& item) { return !own_path(item.first); });
  if (manifest->texts) {
    std::erase_if(*manifest->texts, [](const auto& item) { return !own_path(item.first); });
  }
  if (manifest->redirects) {
    std::erase_if(*manifest->redirects, [](const auto& item) {
      std::string_view name = item.first;
      return !name.ends_with(".md") || !plain_name(name.substr(0, name.size() - 3));
    });
  }
  if (manifest->deleted) {
    std::erase_if(*manifest->deleted, [](const auto& item) { return !plain_name(item.second); });
    if (manifest->deleted->empty()) manifest->deleted.reset();
  }
  return manifest;
}

void Manifest::write(vault::FileSystem& files, const std::string& folder,
                     const std::optional<std::string>* on_disk) const {
  std::string bytes = to_json();
  if (on_disk ? *on_disk == bytes : files.read(store::join(folder, kManifestName)) == bytes) return;
  (void)files.put_file(folder, std::string(kManifestName), bytes);
}

}  // namespace core::writer
