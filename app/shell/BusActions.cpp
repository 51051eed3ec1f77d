#include "app/shell/BusActions.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>

#include "app/shell/Shortcuts.h"

QDBusArgument& operator<<(QDBusArgument& out, const shell::BusSheet& sheet) {
  out.beginStructure();
  out << sheet.id << sheet.title << sheet.created;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, shell::BusSheet& sheet) {
  in.beginStructure();
  in >> sheet.id >> sheet.title >> sheet.created;
  in.endStructure();
  return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const shell::BusPaper& paper) {
  out.beginStructure();
  out << paper.raw << paper.title;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, shell::BusPaper& paper) {
  in.beginStructure();
  in >> paper.raw >> paper.title;
  in.endStructure();
  return in;
}

namespace shell {

std::map<std::string, UserActivity::Value> activityInfo(const QVariantMap& map) {
  std::map<std::string, UserActivity::Value> info;
  for (auto it = map.begin(); it != map.end(); ++it) {
    QVariant v = it.value();
    if (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    auto type = v.metaType().id();
    if (type == QMetaType::QString) {
      info[it.key().toStdString()] = v.toString().toStdString();
    } else if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::UInt ||
               type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Short ||
               type == QMetaType::UShort || type == QMetaType::UChar) {
      info[it.key().toStdString()] = v.toDouble();
    }
  }
  return info;
}

QVariantMap busMap(const std::map<std::string, UserActivity::Value>& info) {
  QVariantMap map;
  for (const auto& [key, value] : info) {
    if (const auto* text = std::get_if<std::string>(&value))
      map.insert(QString::fromStdString(key), QString::fromStdString(*text));
    else
      map.insert(QString::fromStdString(key), std::get<double>(value));
  }
  return map;
}

namespace {

BusSheets busSheets(const std::vector<SheetEntity>& sheets) {
  BusSheets list;
  for (const auto& s : sheets)
    list.push_back({QString::fromStdString(s.id), QString::fromStdString(s.title()),
                    QString::fromStdString(s.createdText())});
  return list;
}

}  // namespace

class HandoffAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.veziviv.vovadavare.Handoff")
  Q_PROPERTY(QVariantMap CurrentSheet READ currentSheet)

 public:
  HandoffAdaptor(QObject* parent, QString bus, SheetHandoff& handoff, ContinueHandoff run)
      : QDBusAbstractAdaptor(parent), bus_(std::move(bus)), handoff_(handoff), run_(std::move(run)) {
    handoff_.onChanged = [this] { announce(); };
  }
  ~HandoffAdaptor() override { handoff_.onChanged = nullptr; }

  QVariantMap currentSheet() const {
    auto activity = handoff_.willSave();
    return activity ? busMap(activity->info) : QVariantMap();
  }

 public Q_SLOTS:
  void Continue(const QString& type, const QVariantMap& info) {
    if (run_) run_(type.toStdString(), activityInfo(info));
  }

 private:
  void announce() {
    auto signal =
        QDBusMessage::createSignal(BusActions::kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString(BusActions::kHandoff)
           << QVariantMap{{"CurrentSheet", QVariant::fromValue(currentSheet())}} << QStringList();
    QDBusConnection(bus_).send(signal);
  }

  QString bus_;
  SheetHandoff& handoff_;
  ContinueHandoff run_;
};

class ShortcutsAdaptor : public QDBusAbstractAdaptor, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.veziviv.vovadavare.Shortcuts")
  Q_PROPERTY(shell::BusPapers NoteColours READ noteColours)

 public:
  ShortcutsAdaptor(QObject* parent, Shortcuts& shortcuts)
      : QDBusAbstractAdaptor(parent), shortcuts_(shortcuts) {}

  BusPapers noteColours() const {
    BusPapers papers;
    for (const auto& p : noteColourChoices())
      papers.push_back({QString::fromStdString(p.raw), QString::fromStdString(p.title)});
    return papers;
  }

 public Q_SLOTS:
  QString AddStickyNote(const QString& words, const QString& colour) {
    return answer(shortcuts_.addStickyNote(words.toStdString(), colour.toStdString()),
                  [](const std::string& s) { return QString::fromStdString(s); });
  }
  void AddLinkToSheet(const QString& url) { done(shortcuts_.addLinkToSheet(url.toStdString())); }
  void NewSheet() { done(shortcuts_.newSheet()); }
  void OpenSheet(const QString& id) { done(shortcuts_.openSheet(id.toStdString())); }
  BusSheets FindSheets(const QString& words) {
    return answer(shortcuts_.findSheets(words.toStdString()), busSheets);
  }
  QString GetSheetText(const QString& id) {
    auto sheet = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
    return answer(shortcuts_.sheetText(sheet),
                  [](const std::string& s) { return QString::fromStdString(s); });
  }
  BusSheets SheetsForIds(const QStringList& ids) {
    std::vector<std::string> list;
    for (const auto& id : ids) list.push_back(id.toStdString());
    return answer(shortcuts_.sheetsForIds(list), busSheets);
  }
  BusSheets SuggestedSheets() { return answer(shortcuts_.suggestedSheets(), busSheets); }

 private:
  void fail(const Shortcuts::Failure& failure) {
    if (!calledFromDBus()) return;
    sendErrorReply(failure.badArgument ? QString("org.freedesktop.DBus.Error.InvalidArgs")
                                       : QString(BusActions::kFailed),
                   QString::fromStdString(failure.text));
  }
  void done(const Shortcuts::Answer<void>& result) {
    if (!result) fail(result.error());
  }
  template <class T, class F>
  auto answer(const Shortcuts::Answer<T>& result, F convert) -> decltype(convert(*result)) {
    if (!result) {
      fail(result.error());
      return {};
    }
    return convert(*result);
  }

  Shortcuts& shortcuts_;
};

BusActions::BusActions(QObject& object, const QString& bus, SheetHandoff& handoff, Shortcuts& shortcuts,
                       ContinueHandoff continueHandoff) {
  qDBusRegisterMetaType<BusSheet>();
  qDBusRegisterMetaType<BusSheets>();
  qDBusRegisterMetaType<BusPaper>();
  qDBusRegisterMetaType<BusPapers>();
  new HandoffAdaptor(&object, bus, handoff, std::move(continueHandoff));
  new ShortcutsAdaptor(&object, shortcuts);
}

}  // namespace shell

#include "BusActions.moc"
