/*
 * Serves the application's two D-Bus interfaces, one for handing over the open sheet and one for
 * scripted actions, by translating bus messages into calls on SheetHandoff and Shortcuts and their
 * results into replies or named errors. Both adaptors belong to the exported QObject and can
 * outlive BusActions, so they reach the application through one shared Targets struct instead of
 * holding pointers of their own. Emptying that struct turns the actions off, and a later
 * BusActions on the same object points the adaptors at its own. An action either replies when its
 * slot returns or marks the message as delayed and sends the reply from a callback.
 */
#include "app/shell/BusActions.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QPointer>

#include "app/shell/Shortcuts.h"

// The fields go out in the order the reading operator takes them, as the D-Bus structure (sss).
// Adding or reordering one changes the signature callers see, so both operators must change
// together.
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
// Travels as (ss), raw value first; the reading operator below must keep the same order.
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

// Reduces whatever a caller sent to the two kinds UserActivity::Value is built from here: text,
// and numbers as double. Entries of other types, such as booleans or lists, are left out without
// an error, so the receiver sees them as absent. A 64-bit integer beyond 2^53 may lose its last
// digits on the way.
std::map<std::string, UserActivity::Value> activityInfo(const QVariantMap& map) {
  std::map<std::string, UserActivity::Value> info;
  for (auto it = map.begin(); it != map.end(); ++it) {
    QVariant v = it.value();
    // A value nested as a D-Bus variant arrives wrapped in QDBusVariant. Without unwrapping, its
    // type would match neither branch below and the entry would be dropped.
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

// The way back from activityInfo. What isn't text is taken to be a double, so a third alternative
// in Value would make std::get throw here.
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

const char* errorName(NotOpened::Why why) {
  switch (why) {
    case NotOpened::Why::invalid:
      return BusActions::kInvalidArgs;
    case NotOpened::Why::noFile:
      return BusActions::kFileNotFound;
    case NotOpened::Why::noWorkspace:
      return BusActions::kNoSuchWorkspace;
    case NotOpened::Why::noSheet:
      return BusActions::kNoSuchSheet;
    case NotOpened::Why::unreadable:
    case NotOpened::Why::unsaved:
      // These two have no error name of their own and share the general one; the text sent with it
      // tells them apart.
      break;
  }
  return BusActions::kFailed;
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
  HandoffAdaptor(QObject* parent, QString bus, std::shared_ptr<BusActions::Targets> targets)
      : QDBusAbstractAdaptor(parent), bus_(std::move(bus)), targets_(std::move(targets)) {}
  // Swaps the whole struct, so calls from now on reach the new BusActions' targets.
  void retarget(std::shared_ptr<BusActions::Targets> targets) { targets_ = std::move(targets); }

  // Asks the handoff anew on each read and keeps no copy. With no handoff, or nothing to continue,
  // the property is an empty map, since D-Bus has no null value.
  QVariantMap currentSheet() const {
    auto activity = targets_->handoff ? targets_->handoff->willSave() : std::nullopt;
    return activity ? busMap(activity->info) : QVariantMap();
  }

  // Qt doesn't send PropertiesChanged for adaptor properties by itself, so it is built by hand in
  // the standard's order: interface, changed properties with their values, then the names of
  // invalidated ones, here none.
  void announce() {
    auto signal =
        QDBusMessage::createSignal(BusActions::kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString(BusActions::kHandoff)
           << QVariantMap{{"CurrentSheet", QVariant::fromValue(currentSheet())}} << QStringList();
    QDBusConnection(bus_).send(signal);
  }

 public Q_SLOTS:
  void Continue(const QString& type, const QVariantMap& info, const QDBusMessage& call) {
    std::optional<NotOpened> unopened =
        targets_->continueHandoff
            ? targets_->continueHandoff(type.toStdString(), activityInfo(info))
            : NotOpened{NotOpened::Why::unreadable, "Vovadavare isn't ready yet. Try again in a moment."};
    // Returning without marking the message lets Qt send the ordinary empty reply, which is the
    // caller's sign of success.
    if (!unopened) return;
    // Holds back Qt's automatic reply; otherwise the call would be answered twice, once as a
    // success.
    call.setDelayedReply(true);
    QDBusConnection(bus_).send(
        call.createErrorReply(errorName(unopened->why), QString::fromStdString(unopened->text)));
  }

 private:
  // The name of a connection that is already open, by which QDBusConnection finds it again.
  QString bus_;
  std::shared_ptr<BusActions::Targets> targets_;
};

class ShortcutsAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.veziviv.vovadavare.Shortcuts")
  Q_PROPERTY(shell::BusPapers NoteColours READ noteColours)

 public:
  ShortcutsAdaptor(QObject* parent, std::shared_ptr<BusActions::Targets> targets)
      : QDBusAbstractAdaptor(parent), targets_(std::move(targets)) {}
  void retarget(std::shared_ptr<BusActions::Targets> targets) { targets_ = std::move(targets); }

  // Doesn't go through the targets, so the colours can be read even while the actions answer that
  // they aren't ready.
  BusPapers noteColours() const {
    BusPapers papers;
    for (const auto& p : noteColourChoices())
      papers.push_back({QString::fromStdString(p.raw), QString::fromStdString(p.title)});
    return papers;
  }

 public Q_SLOTS:
  // Both answer later, once the thing is placed: the bus goes on serving meanwhile.
  QString AddStickyNote(const QString& words, const QString& colour, const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return {};
    call.setDelayedReply(true);
    // The callback copies the message, because the slot's reference is gone by the time it runs,
    // and it doesn't capture the adaptor. The empty string returned below is never sent, as the
    // reply is marked as delayed.
    targets_->shortcuts->addStickyNote(
        words.toStdString(), colour.toStdString(), [call](const Shortcuts::Answer<std::string>& answer) {
          if (!answer) return failReply(call, answer.error());
          QDBusConnection::sessionBus().send(call.createReply(QString::fromStdString(*answer)));
        });
    return {};
  }
  void AddLinkToSheet(const QString& url, const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return;
    call.setDelayedReply(true);
    targets_->shortcuts->addLinkToSheet(url.toStdString(), [call](const Shortcuts::Answer<void>& answer) {
      if (!answer) return failReply(call, answer.error());
      QDBusConnection::sessionBus().send(call.createReply());
    });
  }
  void NewSheet(const QDBusMessage& call) {
    Calling in(*this, call);
    // A failure is sent through the current call; on success nothing is sent here and Qt's empty
    // reply goes out when the slot returns.
    if (ready()) done(targets_->shortcuts->newSheet());
  }
  void OpenSheet(const QString& id, const QDBusMessage& call) {
    Calling in(*this, call);
    if (ready()) done(targets_->shortcuts->openSheet(id.toStdString()));
  }
  // The three listings answer later when a big sheet is read aside for them.
  BusSheets FindSheets(const QString& words, const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return {};
    call.setDelayedReply(true);
    targets_->shortcuts->findSheets(words.toStdString(), sheetsReply(call));
    return {};
  }
  QString GetSheetText(const QString& id, const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return {};
    // D-Bus can't leave an argument out, so an empty id stands for naming no sheet.
    auto sheet = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
    return answer(targets_->shortcuts->sheetText(sheet),
                  [](const std::string& s) { return QString::fromStdString(s); });
  }
  BusSheets SheetsForIds(const QStringList& ids, const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return {};
    std::vector<std::string> list;
    for (const auto& id : ids) list.push_back(id.toStdString());
    call.setDelayedReply(true);
    targets_->shortcuts->sheetsForIds(list, sheetsReply(call));
    return {};
  }
  BusSheets SuggestedSheets(const QDBusMessage& call) {
    Calling in(*this, call);
    if (!ready()) return {};
    call.setDelayedReply(true);
    targets_->shortcuts->suggestedSheets(sheetsReply(call));
    return {};
  }

 private:
  // Once the application is going, every action fails as not ready.
  Shortcuts::Answer<void> gone() const {
    return vova::err(Shortcuts::Failure{"Vovadavare isn't ready yet. Try again in a moment.", false});
  }
  // The call being answered: an adaptor's slots get no bus context of their own, so a failure is
  // sent as the error reply to the message itself, in place of the normal reply.
  struct Calling {
    Calling(ShortcutsAdaptor& adaptor, const QDBusMessage& call) : adaptor_(adaptor) {
      adaptor.call_ = &call;
    }
    // Runs on every way out of the slot, so the pointer never outlasts the message it refers to.
    ~Calling() { adaptor_.call_ = nullptr; }
    ShortcutsAdaptor& adaptor_;
  };
  // Static, so callbacks that run after the slot can use it without the adaptor. A failure with
  // both flags set is reported as a bad argument, since that is tested first.
  static void failReply(const QDBusMessage& call, const Shortcuts::Failure& failure) {
    call.setDelayedReply(true);
    QDBusConnection::sessionBus().send(call.createErrorReply(failure.badArgument   ? BusActions::kInvalidArgs
                                                             : failure.noSuchSheet ? BusActions::kNoSuchSheet
                                                                                   : BusActions::kFailed,
                                                             QString::fromStdString(failure.text)));
  }
  static Shortcuts::Then<std::vector<SheetEntity>> sheetsReply(const QDBusMessage& call) {
    return [call](const Shortcuts::Answer<std::vector<SheetEntity>>& answer) {
      if (!answer) return failReply(call, answer.error());
      QDBusConnection::sessionBus().send(call.createReply(QVariant::fromValue(busSheets(*answer))));
    };
  }
  void fail(const Shortcuts::Failure& failure) {
    if (call_) failReply(*call_, failure);
  }
  // Set just while a slot runs; late answers use their own copy of the message instead.
  const QDBusMessage* call_ = nullptr;
  bool ready() {
    if (targets_->shortcuts) return true;
    fail(gone().error());
    return false;
  }
  void done(const Shortcuts::Answer<void>& result) {
    if (!result) fail(result.error());
  }
  // On failure the error reply has already gone out and the message is marked as delayed, so the
  // default value returned is just a filler that isn't sent.
  template <class T, class F>
  auto answer(const Shortcuts::Answer<T>& result, F convert) -> decltype(convert(*result)) {
    if (!result) {
      fail(result.error());
      return {};
    }
    return convert(*result);
  }

  std::shared_ptr<BusActions::Targets> targets_;
};

BusActions::BusActions(QObject& object, const QString& bus, SheetHandoff& handoff, Shortcuts& shortcuts,
                       ContinueHandoff continueHandoff)
    : targets_(std::make_shared<Targets>(Targets{&handoff, &shortcuts, std::move(continueHandoff)})) {
  // Qt can marshal these types only once they are registered, so this comes before the adaptors
  // that use them are made.
  qDBusRegisterMetaType<BusSheet>();
  qDBusRegisterMetaType<BusSheets>();
  qDBusRegisterMetaType<BusPaper>();
  qDBusRegisterMetaType<BusPapers>();
  // An object keeps its adaptors for life: a second set would answer twice, so they are reused.
  auto* announcing = object.findChild<HandoffAdaptor*>(QString(), Qt::FindDirectChildrenOnly);
  if (announcing)
    announcing->retarget(targets_);
  else
    announcing = new HandoffAdaptor(&object, bus, targets_);
  if (auto* actions = object.findChild<ShortcutsAdaptor*>(QString(), Qt::FindDirectChildrenOnly))
    actions->retarget(targets_);
  else
    new ShortcutsAdaptor(&object, targets_);
  // The adaptor belongs to the object, not to the handoff, so it may be gone when the handoff next
  // reports a change.
  QPointer<HandoffAdaptor> guarded(announcing);
  handoff.onChanged = [guarded] {
    if (guarded) guarded->announce();
  };
}

// The handoff must still exist here, as its callback is taken off first. Clearing the struct's
// contents, not the pointer to it, is what the adaptors notice: their next call finds no targets
// and fails as not ready.
BusActions::~BusActions() {
  if (targets_->handoff) targets_->handoff->onChanged = nullptr;
  *targets_ = Targets{};
}

// The adaptors share the struct, so their next call uses the new one. It isn't owned and must stay
// alive while it is set.
void BusActions::setShortcuts(Shortcuts& shortcuts) { targets_->shortcuts = &shortcuts; }

}  // namespace shell

#include "BusActions.moc"
