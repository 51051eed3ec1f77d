// The user defaults: a JSON file read and written through QSettings in a format of our own that
// keeps bool, number, text, bytes, list and dictionary apart. A read of one type finds nothing
// when the key holds a value of another type, so every caller falls back to its default.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace shell {

class Defaults {
 public:
  // The defaults kept in the file at `path` (made on the first write).
  explicit Defaults(const std::string& path);
  ~Defaults();
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  // Where the application keeps them: $XDG_CONFIG_HOME/Vovadavare/defaults.json.
  static std::string standardPath();

  bool has(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  // A number without a fraction.
  std::optional<long long> integer(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  std::optional<std::string> bytes(std::string_view key) const;
  // A list, as its length and its numbers (entries that are not numbers make `numbers` none).
  struct List {
    size_t length = 0;
    std::optional<std::vector<double>> numbers;
  };
  std::optional<List> list(std::string_view key) const;

  void setBool(std::string_view key, bool value);
  void setNumber(std::string_view key, double value);
  void setText(std::string_view key, std::string_view value);
  void setBytes(std::string_view key, std::string_view value);
  void setNumbers(std::string_view key, const std::vector<double>& value);
  void remove(std::string_view key);
  // Writes pending changes to the file.
  void sync();

  // A dictionary of texts; none when the key holds anything else, or one of its values is no text.
  std::optional<std::map<std::string, std::string>> textDictionary(std::string_view key) const;
  void setTextDictionary(std::string_view key, const std::map<std::string, std::string>& value);

 private:
  std::unique_ptr<QSettings> settings_;  // in the registered JSON format
};

}  // namespace shell
