/*
 * Keeps typed values in a JSON file by giving QSettings a reader and a writer. A setter hands
 * QSettings a variant, writeJson turns it into JSON when Qt writes the file and readJson turns it
 * back, with bytes and dictionaries wrapped in one-key objects so that their type survives the
 * trip. A getter checks the variant's exact type before it converts. QSettings is used inside an
 * InSharedFile scope, and Qt may call readJson or writeJson while one is open, so these scopes
 * nest.
 */
#include "app/storedsettings/Defaults.h"

#include "app/threads/Handoff.h"

#include <QByteArray>
#include <QDir>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

namespace shell {
namespace {

// Bytes have no JSON type of their own: they become {"bytes": base64} and nothing else reads
// as bytes, so a dictionary and bytes never meet.
constexpr char kBytesKey[] = "bytes";

QJsonValue toJson(const QVariant& v) {
  if (v.typeId() == QMetaType::QByteArray) {
    return QJsonObject{{kBytesKey, QString::fromLatin1(v.toByteArray().toBase64())}};
  }
  if (v.typeId() == QMetaType::QVariantList) {
    QJsonArray a;
    for (const auto& e : v.toList()) a.append(toJson(e));
    return a;
  }
  // The wrapper keeps a dictionary whose only key is "bytes" from reading back as bytes: {"bytes":
  // "x"} is written as {"dictionary": {"bytes": "x"}}.
  if (v.typeId() == QMetaType::QVariantMap) {
    QJsonObject o;
    // One copy is kept for the loop, since begin and end of two separate toMap() results would not
    // belong together.
    const auto m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), toJson(it.value()));
    return QJsonObject{{"dictionary", o}};
  }
  return QJsonValue::fromVariant(v);
}

// Every QSettings of one file shares Qt's copy of it, under Qt's lock: what one thread's defaults
// wrote there is read by another's (the telemetry thread keeps its own). Each use of it is marked
// as taking and leaving that lock, which the thread checker cannot see.
char sharedFile;
// Only the address of sharedFile matters, as the name of the lock. Declared first in a scope, it
// is destroyed last, after the locals that hold what was read. It is not copyable because a copy
// would hand over twice.
struct InSharedFile {
  InSharedFile() { threads::takeOver(&sharedFile); }
  ~InSharedFile() { threads::handOver(&sharedFile); }
  InSharedFile(const InSharedFile&) = delete;
  InSharedFile& operator=(const InSharedFile&) = delete;
};

QVariant fromJson(const QJsonValue& j) {
  if (j.isObject()) {
    auto o = j.toObject();
    if (o.size() == 1 && o.value(kBytesKey).isString())
      return QByteArray::fromBase64(o.value(kBytesKey).toString().toLatin1());
    if (o.size() == 1 && o.value("dictionary").isObject()) {
      QVariantMap m;
      auto d = o.value("dictionary").toObject();
      for (auto it = d.begin(); it != d.end(); ++it) m.insert(it.key(), fromJson(it.value()));
      return m;
    }
    // An object of any other shape gives an invalid variant: readJson drops such a key, while a
    // list keeps it as an entry and so keeps its length.
    return {};
  }
  if (j.isArray()) {
    QVariantList l;
    for (const auto& e : j.toArray()) l.append(fromJson(e));
    return l;
  }
  // toVariant may give a whole number as an integer type; this way numbers read from the file are
  // doubles, as setNumber stores them.
  if (j.isDouble()) return j.toDouble();
  return j.toVariant();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
  InSharedFile in;
  auto doc = QJsonDocument::fromJson(device.readAll());
  if (!doc.isObject()) return true;  // an unreadable file reads as empty defaults
  auto o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    auto v = fromJson(it.value());
    if (v.isValid()) map.insert(it.key(), v);
  }
  return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
  InSharedFile in;
  QJsonObject o;
  for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), toJson(it.value()));
  return device.write(QJsonDocument(o).toJson()) >= 0;
}

QSettings::Format jsonFormat() {
  // Registered once, because each call to registerFormat takes another of the limited number of
  // custom formats Qt has.
  static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
  return format;
}

// The size is passed along because a string_view need not end in a zero. setText uses this for its
// value as well.
QString key(std::string_view k) { return QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size())); }

}  // namespace

Defaults::Defaults(const std::string& path) {
  InSharedFile in;
  settings_ = std::make_unique<QSettings>(QString::fromStdString(path), jsonFormat());
}

Defaults::~Defaults() {
  InSharedFile in;
  // Destroying QSettings writes pending changes, so it happens here while the scope is open; left
  // to the member's own destruction it would come after the scope had closed.
  settings_.reset();
}

std::string Defaults::standardPath() {
  auto dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (dir + "/Vovadavare/defaults.json").toStdString();
}

bool Defaults::has(std::string_view k) const {
  InSharedFile in;
  return settings_->contains(key(k));
}

std::optional<bool> Defaults::boolean(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  // The type is compared because toBool would convert: a stored number 1 would otherwise read as
  // true.
  if (v.typeId() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

std::optional<double> Defaults::number(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
      return v.toDouble();
    default:
      return std::nullopt;
  }
}

std::optional<long long> Defaults::integer(std::string_view k) const {
  auto n = number(k);
  // NaN differs from itself and so fails the floor test, and infinity fails the bound. Up to 9e15
  // a double holds whole numbers exactly and the cast fits: 3.0 gives 3, 3.5 gives none.
  if (!n || *n != std::floor(*n) || std::abs(*n) > 9e15) return std::nullopt;
  return static_cast<long long>(*n);
}

std::optional<std::string> Defaults::text(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString().toStdString();
}

std::optional<std::string> Defaults::bytes(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
  return v.toByteArray().toStdString();
}

std::optional<Defaults::List> Defaults::list(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
  List out;
  auto l = v.toList();
  // The length is set before the entries are looked at, so a list of 1 and "a" gives length 2 and
  // no numbers. An empty list gives length 0 and an empty vector, not none.
  out.length = static_cast<size_t>(l.size());
  std::vector<double> numbers;
  for (const auto& e : l) {
    if (e.typeId() != QMetaType::Double && e.typeId() != QMetaType::Int && e.typeId() != QMetaType::LongLong)
      return out;
    numbers.push_back(e.toDouble());
  }
  out.numbers = std::move(numbers);
  return out;
}

void Defaults::setBool(std::string_view k, bool value) {
  InSharedFile in;
  settings_->setValue(key(k), value);
}
void Defaults::setNumber(std::string_view k, double value) {
  InSharedFile in;
  settings_->setValue(key(k), value);
}
void Defaults::setText(std::string_view k, std::string_view value) {
  InSharedFile in;
  settings_->setValue(key(k), key(value));
}
void Defaults::setBytes(std::string_view k, std::string_view value) {
  InSharedFile in;
  // Copies by length, so zero bytes inside the value are kept.
  settings_->setValue(key(k), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}
void Defaults::setNumbers(std::string_view k, const std::vector<double>& value) {
  InSharedFile in;
  QVariantList l;
  for (double d : value) l.append(d);
  settings_->setValue(key(k), l);
}
void Defaults::remove(std::string_view k) {
  InSharedFile in;
  settings_->remove(key(k));
}
void Defaults::sync() {
  InSharedFile in;
  settings_->sync();
}

std::optional<std::map<std::string, std::string>> Defaults::textDictionary(std::string_view k) const {
  InSharedFile in;
  auto v = settings_->value(key(k));
  if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
  std::map<std::string, std::string> out;
  const auto m = v.toMap();
  for (auto it = m.begin(); it != m.end(); ++it) {
    // One value that is not text rejects the whole dictionary rather than returning part of it. An
    // empty dictionary reads as an empty map, not as none.
    if (it.value().typeId() != QMetaType::QString) return std::nullopt;
    out[it.key().toStdString()] = it.value().toString().toStdString();
  }
  return out;
}

void Defaults::setTextDictionary(std::string_view k, const std::map<std::string, std::string>& value) {
  InSharedFile in;
  QVariantMap m;
  for (const auto& [name, text] : value) m.insert(QString::fromStdString(name), QString::fromStdString(text));
  settings_->setValue(key(k), m);
}

}  // namespace shell
