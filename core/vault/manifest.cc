/*
 * Turns the manifest from JSON into structs and back. from_json walks the top-level record, reads
 * each known member whole and hands it to take, which picks a reader by field number; the first
 * failure ends the reading with a reason. Manifest::read then drops entries whose names or paths
 * do not have the form the writer uses. write compares to_json's bytes with those on disk, so the
 * output has to stay the same for an unchanged manifest.
 */
#include "core/vault/manifest.h"

#include <cmath>
#include <utility>

#include "core/doc/dates.h"
#include "core/json/reader.h"
#include "core/json/value_reader.h"
#include "core/json/writer.h"
#include "core/store/paths.h"
#include "core/text/sheet_markdown.h"

namespace core::writer {
namespace {

using json::Value;

// Each reader below answers false with the reason in `why`, in the JSON reader's words.
bool uuid_of(const Value& value, Uuid& out, std::string& why) {
  const std::string* text = value.if_string();
  if (!text) {
    why = json::invalid_type(json::describe(value), json::kExpectString);
    return false;
  }
  auto id = Uuid::parse(*text);
  if (!id) {
    why = id.error();
    return false;
  }
  out = *id;
  return true;
}

bool string_of(const Value& value, std::string& out, std::string& why) {
  const std::string* text = value.if_string();
  if (!text) {
    why = json::invalid_type(json::describe(value), json::kExpectString);
    return false;
  }
  out = *text;
  return true;
}

// The stamps the writer can write; it writes any other date as the epoch.
bool writable_date(double seconds) { return seconds >= -377705116800.0 && seconds < 253402300800.0; }

// Fractions are floored towards the past: 12.75 is kept as 12 and -0.25 as -1. A date outside the
// range of writable_date becomes 0.
bool date_of(const Value& value, double& out, std::string& why) {
  std::string text;
  if (!string_of(value, text, why)) return false;
  auto seconds = doc::read_rfc3339(text);
  if (!seconds) {
    why = seconds.error();
    return false;
  }
  // An offset can carry a stamp past the writable years; read as it would be written, so that
  // writing the manifest back changes nothing.
  out = writable_date(*seconds) ? std::floor(*seconds) : 0.0;
  return true;
}

bool strings_of(const Value& value, std::vector<std::string>& out, std::string& why) {
  const json::Array* items = value.if_array();
  if (!items) {
    why = json::invalid_type(json::describe(value), json::kExpectSequence);
    return false;
  }
  for (const Value& item : *items) {
    if (!string_of(item, out.emplace_back(), why)) return false;
  }
  return true;
}

constexpr std::string_view kEntry = "struct Entry";

// Takes an entry as an object or as an array in the order folder, name, aliases, modified,
// sources. Unknown object keys are ignored, and an array of four leaves out the sources.
std::optional<Entry> entry_of(const Value& value, std::string& why) {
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
    if (items->size() < 4 || items->size() > 5) {
      why = json::invalid_length(items->size(), "struct Entry with 5 elements");
      return std::nullopt;
    }
    folder = &(*items)[0];
    name = &(*items)[1];
    aliases = &(*items)[2];
    modified = &(*items)[3];
    if (items->size() == 5) sources = &(*items)[4];
  } else {
    why = json::invalid_type(json::describe(value), kEntry);
    return std::nullopt;
  }
  const std::pair<const Value*, std::string_view> required[] = {
      {folder, "folder"}, {name, "name"}, {modified, "modified"}};
  for (const auto& [field, key] : required) {
    if (!field) {
      why = json::missing_field(key);
      return std::nullopt;
    }
  }
  Entry entry;
  if (!string_of(*folder, entry.folder, why) || !string_of(*name, entry.name, why)) return std::nullopt;
  // Null means no aliases, while an empty array gives an empty list; to_json leaves out the first
  // and writes the second as an array.
  if (aliases && !aliases->is_null() && !strings_of(*aliases, entry.aliases.emplace(), why))
    return std::nullopt;
  if (!date_of(*modified, entry.modified, why)) return std::nullopt;
  // Unlike for aliases, a null here is refused. The items stay JSON values and are written back as
  // such.
  if (sources) {
    const json::Array* items = sources->if_array();
    if (!items) {
      why = json::invalid_type(json::describe(*sources), json::kExpectSequence);
      return std::nullopt;
    }
    entry.sources = *items;
  }
  return entry;
}

// An id-keyed map given as an object, as alternating ids and values, or as null.
template <class T, class Read>
bool id_map_of(const Value& value, std::map<Uuid, T>& out, Read read, std::string& why) {
  if (value.is_null()) return true;
  auto put = [&](const Value& key, const Value& item) {
    Uuid id;
    if (!uuid_of(key, id, why)) return false;
    auto got = read(item, why);
    if (!got) return false;
    // Two keys that parse to the same id do not fail: the later value wins.
    out.insert_or_assign(id, std::move(*got));
    return true;
  };
  if (const json::Object* object = value.if_object()) {
    for (const auto& [key, item] : *object) {
      if (!put(Value(key), item)) return false;
    }
    return true;
  }
  if (const json::Array* items = value.if_array()) {
    // Steps over pairs: in [id, value, id] the first two count and the last element is ignored.
    // Testing i + 1 also avoids a size minus one, which would wrap around for an empty array.
    for (size_t i = 0; i + 1 < items->size(); i += 2) {
      if (!put((*items)[i], (*items)[i + 1])) return false;
    }
    return true;
  }
  why = "not a map";
  return false;
}

std::optional<std::map<std::string, std::string>> text_map_of(const Value& value, std::string& why) {
  const json::Object* object = value.if_object();
  if (!object) {
    why = json::invalid_type(json::describe(value), json::kExpectMap);
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : *object) {
    if (!string_of(item, out[key], why)) return std::nullopt;
  }
  return out;
}

// One top-level member, by its position in the declared order.
bool take(Manifest& manifest, size_t field, const Value& value, std::string& why) {
  // The numbers are the indexes of kKeys and the places in the array form; from_json passes 0 to
  // 6, so the default case is the layout.
  switch (field) {
    case 0:
      return uuid_of(value, manifest.workspace, why);
    case 1:
      return id_map_of(value, manifest.sheets, entry_of, why);
    case 2: {
      auto files = text_map_of(value, why);
      if (!files) return false;
      manifest.files = std::move(*files);
      return true;
    }
    case 3:
      // Null means absent here, while a null for the files is an error from text_map_of.
      if (value.is_null()) return true;
      manifest.texts = text_map_of(value, why);
      return manifest.texts.has_value();
    case 4: {
      if (value.is_null()) return true;
      const json::Object* object = value.if_object();
      if (!object) {
        why = json::invalid_type(json::describe(value), json::kExpectMap);
        return false;
      }
      auto& redirects = manifest.redirects.emplace();
      for (const auto& [key, item] : *object) {
        Uuid id;
        if (!uuid_of(item, id, why)) return false;
        redirects.insert_or_assign(key, id);
      }
      return true;
    }
    case 5: {
      std::map<Uuid, std::string> deleted;
      auto text = [](const Value& item, std::string& reason) -> std::optional<std::string> {
        std::string out;
        if (!string_of(item, out, reason)) return std::nullopt;
        return out;
      };
      if (!id_map_of(value, deleted, text, why)) return false;
      // An empty map stays absent, so to_json leaves the key out; read keeps the same rule after
      // its filtering.
      if (!deleted.empty()) manifest.deleted = std::move(deleted);
      return true;
    }
    default: {
      if (value.is_null()) return true;
      auto layout = value.as_i64();
      if (!layout) {
        why = json::invalid_type(json::describe(value), json::kExpectI64);
        return false;
      }
      manifest.layout = *layout;
      return true;
    }
  }
}

// A key's index here is the field number take switches on and the slot in `seen`. A new member
// needs a place in all three, and the count of 7 in from_json has to follow.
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

// Parsing and printing again accepts only the one spelling to_string gives, so another spelling of
// the same id does not pass.
bool is_upper_uuid(std::string_view text) {
  auto id = Uuid::parse(text);
  return id && id->to_string() == text;
}

}  // namespace

bool plain_name(std::string_view name) {
  // The rule on leading dots also refuses "..", which would name the folder above.
  if (name.empty() || name.front() == '.') return false;
  // The bytes are taken as unsigned because in a signed char those of a non-ASCII letter are
  // negative and would be refused as below 0x20.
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
  // `name` ends at the first slash. What follows it needs no plain_name test, since only two exact
  // forms pass below.
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view name = path.substr(0, slash);
  std::string_view file = path.substr(slash + 1);
  if (!plain_name(name)) return false;
  // The length test rules out anything between the name and the ending: for note "Plan" only
  // "Plan.png", with 8 = 4 + 4 bytes, passes.
  if (file.size() == name.size() + 4 && file.starts_with(name) && file.ends_with(".png")) return true;
  // An id of 36 characters and an ending of 4 make 40.
  if (file.size() != 40 || !(file.ends_with(".png") || file.ends_with(".jpg"))) return false;
  return is_upper_uuid(file.substr(0, 36));
}

vova::Result<Manifest, json::Error> Manifest::from_json(std::string_view text) {
  json::Reader reader(text);
  // Hands back the error the reader holds, so a check made in this function has to report through
  // fail_after or fail_in first.
  auto failed = [&reader] { return vova::err(reader.take_error()); };
  json::Form form{};
  if (!reader.begin_record("struct Manifest", form)) return failed();
  Manifest manifest;
  bool seen[7] = {};
  size_t position = 0;
  while (true) {
    bool more = false;
    size_t field = 0;
    if (form == json::Form::Object) {
      std::string_view key;
      if (!reader.next_key(key, more)) return failed();
      if (!more) break;
      // 7 marks an unknown key; its value is skipped and does not come back in to_json.
      field = 7;
      for (size_t i = 0; i < 7; ++i) {
        if (kKeys[i] == key) field = i;
      }
      if (field == 7) {
        if (!reader.skip_value()) return failed();
        continue;
      }
      if (seen[field]) {
        reader.fail_after(json::duplicate_field(key));
        return failed();
      }
    } else {
      if (!reader.next_element(more)) return failed();
      if (!more) break;
      if (position == 7) {
        reader.fail_in(json::invalid_length(8, "fewer elements in array"), ']');
        return failed();
      }
      field = position++;
    }
    seen[field] = true;
    Value value;
    if (!reader.read_value(value)) return failed();
    std::string why;
    if (!take(manifest, field, value, why)) {
      reader.fail_after(std::move(why));
      return failed();
    }
  }
  if (form == json::Form::Object ? !reader.end_object() : !reader.end_array()) return failed();
  // Only the workspace is required; other members keep their defaults. In the array form the first
  // element fills it, so it is missing only from an empty array, hence the length 0.
  if (!seen[0]) {
    reader.fail_after(form == json::Form::Object
                          ? json::missing_field("workspace")
                          : json::invalid_length(0, "struct Manifest with 7 elements"));
    return failed();
  }
  if (!reader.end()) return failed();
  return manifest;
}

// The maps iterate in key order and absent members write no key, so an unchanged manifest gives
// the same bytes again, which write relies on.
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
    // The same range as in date_of, so a date outside it is written as the epoch and reads back as
    // 0.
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
                                       std::optional<std::string>* bytes_read, std::string* why) {
  std::optional<std::string> own_bytes;
  // Bound to the caller's string when there is one, so the bytes reach it even when parsing fails
  // below.
  std::optional<std::string>& bytes = bytes_read ? *bytes_read : own_bytes;
  bytes = files.read(store::join(folder, kManifestName));
  if (!bytes) return std::nullopt;
  auto manifest = from_json(*bytes);
  if (!manifest) {
    if (why) *why = manifest.error().text();
    return std::nullopt;
  }
  // The JSON may hold any string, so names and paths are tested here before other code builds file
  // paths from them.
  std::erase_if(manifest->sheets, [](const auto& item) { return !plain_name(item.second.folder); });
  std::erase_if(manifest->files, [](const auto& item) { return !own_path(item.first); });
  if (manifest->texts) {
    std::erase_if(*manifest->texts, [](const auto& item) { return !own_path(item.first); });
  }
  if (manifest->redirects) {
    std::erase_if(*manifest->redirects, [](const auto& item) {
      // Redirect keys are note file names such as "Plan.md"; the part before ".md" has to be a
      // plain name.
      std::string_view name = item.first;
      return !name.ends_with(".md") || !plain_name(name.substr(0, name.size() - 3));
    });
  }
  if (manifest->deleted) {
    std::erase_if(*manifest->deleted, [](const auto& item) { return !plain_name(item.second); });
    if (manifest->deleted->empty()) manifest->deleted.reset();
  }
  return std::move(*manifest);
}

void Manifest::write(vault::FileSystem& files, const std::string& folder,
                     const std::optional<std::string>* on_disk) const {
  std::string bytes = to_json();
  // An `on_disk` that is given but holds no value equals no bytes, and neither does a failed read,
  // so the file is written. When read dropped entries the bytes differ too, and the filtered
  // manifest replaces the file.
  if (on_disk ? *on_disk == bytes : files.read(store::join(folder, kManifestName)) == bytes) return;
  (void)files.put_file(folder, std::string(kManifestName), bytes);
}

}  // namespace core::writer
