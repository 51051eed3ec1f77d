#include "app/platform/LinuxDesktop.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/platform/MacKeys.h"
#include "app/platform/ScrollValuators.h"

namespace platform {

Q_LOGGING_CATEGORY(lcDesktop, "vovadavare.desktop")

// --- clock -----------------------------------------------------------------------------------

struct QtClock::State {
  QElapsedTimer elapsed;
  int next = 0;
  std::map<int, std::unique_ptr<QTimer>> timers;
};

QtClock::QtClock() : state_(std::make_unique<State>()) { state_->elapsed.start(); }
QtClock::~QtClock() = default;

double QtClock::now() { return state_->elapsed.nsecsElapsed() / 1e9; }

int QtClock::after(double seconds, std::function<void()> run) {
  int token = ++state_->next;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer.get(), &QTimer::timeout, [this, token, run = std::move(run)] {
    auto it = state_->timers.find(token);
    if (it == state_->timers.end()) return;
    it->second.release()->deleteLater();
    state_->timers.erase(it);
    run();
  });
  timer->start(static_cast<int>(seconds * 1000 + 0.5));
  state_->timers.emplace(token, std::move(timer));
  return token;
}

void QtClock::cancel(int token) { state_->timers.erase(token); }

namespace trash {

std::string dataHome() {
  const char* set = std::getenv("XDG_DATA_HOME");
  if (set && set[0] == '/') return set;
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] == '/' ? home : "") + "/.local/share";
}

// The folder at the top of the file system `path` lies on: its mount point.
std::string topOf(const std::string& path, dev_t device) {
  std::filesystem::path at = std::filesystem::path(path).parent_path();
  for (;;) {
    std::filesystem::path up = at.parent_path();
    struct stat info;
    if (up == at || ::stat(up.c_str(), &info) != 0 || info.st_dev != device) return at.string();
    at = up;
  }
}

// A Trash folder with files/ and info/ inside, made when missing; false when it can't be.
bool ready(const std::string& trash) {
  for (const char* part : {"", "/files", "/info"})
    if (::mkdir((trash + part).c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  return ::lstat((trash + "/files").c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::lstat((trash + "/info").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves `path` into `trash` under a free name, its info file made first as file managers expect;
// `shown` is the path the info file records.
bool moveInto(const std::string& path, const std::string& trash, const std::string& shown,
              std::string* inTrash) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.find('.', 1);
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  const QByteArray recorded =
      "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QString::fromStdString(shown), "/") +
      "\nDeletionDate=" +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string taken = n == 1 ? name : stem + "." + std::to_string(n) + extension;
    const std::string info = trash + "/info/" + taken + ".trashinfo";
    int out = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written = ::write(out, recorded.constData(), static_cast<size_t>(recorded.size())) ==
                         static_cast<ssize_t>(recorded.size());
    ::close(out);
    const std::string there = trash + "/files/" + taken;
    if (written && ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, there.c_str(), RENAME_NOREPLACE) == 0) {
      if (inTrash) *inTrash = there;
      return true;
    }
    const bool clash = written && errno == EEXIST;
    ::unlink(info.c_str());
    if (!clash) return false;
  }
  return false;
}

}  // namespace trash

QtTrash::QtTrash(std::optional<std::string> dataHome) : dataHome_(dataHome ? *dataHome : trash::dataHome()) {}

bool QtTrash::moveToTrash(const std::string& given, std::string* inTrash) {
  if (inTrash) inTrash->clear();
  const std::string path = QFileInfo(QString::fromStdString(given)).absoluteFilePath().toStdString();
  struct stat item, home;
  if (path.empty() || path == "/" || ::lstat(path.c_str(), &item) != 0) return false;
  const std::string homeTrash = dataHome_ + "/Trash";
  QDir().mkpath(QString::fromStdString(dataHome_));
  if (::stat(dataHome_.c_str(), &home) == 0 && home.st_dev == item.st_dev)
    return trash::ready(homeTrash) && trash::moveInto(path, homeTrash, path, inTrash);
  // Another file system: the Trash at its top, the path recorded from there.
  const std::string top = trash::topOf(path, item.st_dev);
  const std::string own = top + "/.Trash-" + std::to_string(::getuid());
  const std::string relative = std::filesystem::path(path).lexically_relative(top).string();
  return trash::ready(own) && trash::moveInto(path, own, relative, inTrash);
}

// --- X11 -------------------------------------------------------------------------------------

struct X11Desktop::State {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  uint8_t xinputOpcode = 0;
  bool xinput = false;
  // Keysyms by keycode, the first of each key's group.
  xcb_keycode_t minKeycode = 8;
  std::vector<uint32_t> keysyms;
  std::set<int> down;  // mac codes of keys held
  std::function<void(const KeyEvent&)> onKey;
  std::function<void()> onWheel;  // raw wheel buttons and smooth scrolling anywhere
  // Scroll valuators by device, learnt when a device first moves, forgotten when devices change.
  std::map<uint16_t, std::vector<uint16_t>> scrollers;
  // The hot key held: keycode and every modifier variant grabbed.
  std::optional<xcb_keycode_t> hotKeycode;
  std::vector<uint16_t> hotModifiers;
  std::function<void()> onHotKey;
  xcb_atom_t activeAtom = 0;
  std::set<xcb_window_t> ours;
  std::function<void(uint64_t)> onOther;  // another client's window became active

  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
    xcb_atom_t a = reply ? reply->atom : 0;
    free(reply);
    return a;
  }

  std::optional<int> macOf(xcb_keycode_t code) const {
    size_t i = code - minKeycode;
    if (code < minKeycode || i >= keysyms.size()) return std::nullopt;
    return macKeyCode(keysyms[i]);
  }

  std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) const {
    for (size_t i = 0; i < keysyms.size(); ++i)
      if (keysyms[i] == keysym) return static_cast<xcb_keycode_t>(i + minKeycode);
    return std::nullopt;
  }

  long long flags() const {
    long long f = 0;
    for (int code : down) f |= modifierFlags(code);
    return f;
  }

  // The server's millisecond clock, widened past its 32-bit wrap.
  std::optional<xcb_timestamp_t> lastStamp;
  uint64_t serverMs = 0;

  double seconds(xcb_timestamp_t stamp) {
    if (lastStamp) serverMs += static_cast<uint32_t>(stamp - *lastStamp);
    lastStamp = stamp;
    return static_cast<double>(serverMs) / 1000.0;
  }

  void rawKey(bool press, xcb_keycode_t code, xcb_timestamp_t stamp) {
    auto mac = macOf(code);
    if (!mac) return;
    bool modifier = modifierFlags(*mac) != 0;
    double at = seconds(stamp);
    if (press) {
      bool repeat = !down.insert(*mac).second;
      if (!onKey) return;
      if (modifier) {
        if (!repeat) onKey({KeyEvent::Kind::flagsChanged, *mac, false, flags(), at});
      } else {
        onKey({KeyEvent::Kind::keyDown, *mac, repeat, flags(), at});
      }
    } else {
      // Xvfb sometimes delivers a release twice: a release of a key not down is dropped.
      if (!down.erase(*mac)) return;
      if (modifier && onKey) onKey({KeyEvent::Kind::flagsChanged, *mac, false, flags(), at});
    }
  }

  // Waiting for a reply reads whatever came before it off the socket into xcb's queue, and the
  // socket's notifier then has nothing to wake for: keys typed meanwhile sat unheard until the next
  // one came. So the queue is looked at each time the loop is about to sleep, and what is there is
  // read soon after, in order, outside the loop's own signal.
  std::vector<xcb_generic_event_t*> queued;

  void readEvents() {
    for (auto* e : std::exchange(queued, {})) take(e);
    while (auto* e = xcb_poll_for_event(conn)) take(e);
  }

  void takeQueuedSoon(QObject* context) {
    bool was = !queued.empty();
    while (auto* e = xcb_poll_for_queued_event(conn)) queued.push_back(e);
    if (!was && !queued.empty())
      QMetaObject::invokeMethod(
          context, [this] { readEvents(); }, Qt::QueuedConnection);
  }

  void take(xcb_generic_event_t* e) {
    uint8_t type = e->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
      auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
      if (xinput && ge->extension == xinputOpcode) {
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(e);
        if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS)
          rawKey(true, static_cast<xcb_keycode_t>(raw->detail), raw->time);
        if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE)
          rawKey(false, static_cast<xcb_keycode_t>(raw->detail), raw->time);
        if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS && raw->detail >= 4 && raw->detail <= 7 && onWheel)
          onWheel();
        if (ge->event_type == XCB_INPUT_RAW_MOTION && onWheel &&
            smoothScroll(*reinterpret_cast<xcb_input_raw_motion_event_t*>(e)))
          onWheel();
        if (ge->event_type == XCB_INPUT_HIERARCHY) scrollers.clear();
      }
    } else if (type == XCB_KEY_PRESS) {
      auto* kp = reinterpret_cast<xcb_key_press_event_t*>(e);
      if (hotKeycode && kp->detail == *hotKeycode && onHotKey) {
        auto press = onHotKey;
        QTimer::singleShot(0, [press] { press(); });
      }
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(e);
      if (pn->atom == activeAtom) noteActive();
    }
    free(e);
  }

  bool smoothScroll(const xcb_input_raw_motion_event_t& raw) {
    auto known = [&](uint16_t id) { return scrollers.count(id) != 0; };
    if (!known(raw.sourceid) || !known(raw.deviceid)) {
      for (auto& [id, numbers] : scrollValuators(conn)) scrollers[id] = std::move(numbers);
      // A device the server no longer lists scrolls nothing; asking again on each move would stall.
      scrollers.try_emplace(raw.sourceid);
      scrollers.try_emplace(raw.deviceid);
    }
    // The source's own valuators; its master's when the source has none.
    const auto& source = scrollers[raw.sourceid];
    return scrolls(raw, source.empty() ? scrollers[raw.deviceid] : source);
  }

  // Raw keys and wheel buttons once listening; raw motion and device changes only while wheels are
  // watched, as every pointer move anywhere wakes us for it.
  bool selectRaw() {
    struct Mask {
      xcb_input_event_mask_t head;
      uint32_t bits;
    };
    uint32_t masters = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                       XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (onWheel) masters |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    std::array<Mask, 2> masks{
        {{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, masters},
         {{XCB_INPUT_DEVICE_ALL, 1}, onWheel ? uint32_t{XCB_INPUT_XI_EVENT_MASK_HIERARCHY} : 0u}}};
    auto* error = xcb_request_check(conn, xcb_input_xi_select_events_checked(conn, root, 2, &masks[0].head));
    bool ok = !error;
    free(error);
    return ok;
  }

  void noteActive() {
    auto cookie = xcb_get_property(conn, 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1);
    auto* reply = xcb_get_property_reply(conn, cookie, nullptr);
    if (reply && xcb_get_property_value_length(reply) >= 4) {
      auto w = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
      if (w && !ours.count(w) && onOther) {
        auto tell = onOther;
        QTimer::singleShot(0, [tell, w] { tell(w); });
      }
    }
    free(reply);
  }
};

X11Desktop::X11Desktop() : state_(std::make_unique<State>()) {
  if (!std::getenv("DISPLAY")) return;
  int screenNumber = 0;
  auto* conn = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return;
  }
  auto& s = *state_;
  s.conn = conn;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  s.root = it.data->root;
  s.minKeycode = xcb_get_setup(conn)->min_keycode;
  uint8_t count = static_cast<uint8_t>(xcb_get_setup(conn)->max_keycode - s.minKeycode + 1);
  auto* map =
      xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, s.minKeycode, count), nullptr);
  if (map) {
    auto* syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int k = 0; k < count; ++k) s.keysyms.push_back(syms[k * map->keysyms_per_keycode]);
    free(map);
  }
  s.activeAtom = s.atom("_NET_ACTIVE_WINDOW");
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(conn, s.root, XCB_CW_EVENT_MASK, &mask);
  s.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn), QSocketNotifier::Read);
  QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [this] { state_->readEvents(); });
  if (auto* loop = QAbstractEventDispatcher::instance())
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, s.notifier.get(),
                     [this] { state_->takeQueuedSoon(state_->notifier.get()); });
  xcb_flush(conn);
}

X11Desktop::~X11Desktop() {
  release();
  state_->notifier.reset();
  for (auto* e : state_->queued) free(e);
  if (state_->conn) xcb_disconnect(state_->conn);
}

Compositing* X11Desktop::compositing() {
  if (!compositing_) compositing_ = std::make_unique<XcbCompositing>();
  return compositing_.get();
}

bool X11Desktop::listen(std::function<void(const KeyEvent&)> onEvent) {
  auto& s = *state_;
  if (!s.conn) return false;
  const auto* ext = xcb_get_extension_data(s.conn, &xcb_input_id);
  if (!ext || !ext->present) return false;
  auto* version = xcb_input_xi_query_version_reply(s.conn, xcb_input_xi_query_version(s.conn, 2, 2), nullptr);
  bool ok = version && version->major_version >= 2;
  free(version);
  if (!ok) return false;
  if (!s.selectRaw()) return false;
  s.xinputOpcode = ext->major_opcode;
  s.xinput = true;
  s.onKey = std::move(onEvent);
  return true;
}

void X11Desktop::watchWheels(std::function<void()> onWheel) {
  auto& s = *state_;
  s.onWheel = std::move(onWheel);
  s.scrollers.clear();
  if (s.xinput) s.selectRaw();
}

bool X11Desktop::grab(int keyCode, int modifiers, std::function<void()> onPress) {
  release();
  auto& s = *state_;
  if (!s.conn || modifiers < 0) return false;
  auto sym = keysymOf(keyCode);
  auto code = sym ? s.keycodeOf(*sym) : std::nullopt;
  if (!code) return false;
  uint16_t base = xModifiers(modifiers);
  // Caps Lock and Num Lock must not stop the key: grab it under each of their combinations.
  const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
  std::vector<uint16_t> grabbed;
  for (uint16_t lock : locks) {
    auto* error = xcb_request_check(s.conn, xcb_grab_key_checked(s.conn, 1, s.root, base | lock, *code,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
      free(error);  // BadAccess: another client holds it
      for (uint16_t m : grabbed) xcb_ungrab_key(s.conn, *code, s.root, m);
      xcb_flush(s.conn);
      return false;
    }
    grabbed.push_back(base | lock);
  }
  s.hotKeycode = code;
  s.hotModifiers = grabbed;
  s.onHotKey = std::move(onPress);
  return true;
}

void X11Desktop::release() {
  auto& s = *state_;
  if (s.conn && s.hotKeycode) {
    for (uint16_t m : s.hotModifiers) xcb_ungrab_key(s.conn, *s.hotKeycode, s.root, m);
    xcb_flush(s.conn);
  }
  s.hotKeycode.reset();
  s.hotModifiers.clear();
  s.onHotKey = nullptr;
}

void X11Desktop::markPanel(uint64_t windowId) {
  auto& s = *state_;
  if (!s.conn) return;
  auto w = static_cast<xcb_window_t>(windowId);
  s.ours.insert(w);
  uint32_t everyDesktop = 0xFFFFFFFF;
  xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, w, s.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &everyDesktop);
  std::array<xcb_atom_t, 3> states{s.atom("_NET_WM_STATE_ABOVE"), s.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                   s.atom("_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, w, s.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      states.size(), states.data());
  // A round trip, so the hints are in place before Qt maps the window on its own connection.
  free(xcb_get_input_focus_reply(s.conn, xcb_get_input_focus(s.conn), nullptr));
}

void X11Desktop::watchActivations(std::function<void(uint64_t)> onOther) {
  state_->onOther = std::move(onOther);
}

void X11Desktop::activate(uint64_t window) {
  auto& s = *state_;
  if (!s.conn || !window || !QGuiApplication::focusWindow()) return;
  auto w = static_cast<xcb_window_t>(window);
  // A window that has gone since it was active is not asked for.
  auto* alive = xcb_get_window_attributes_reply(s.conn, xcb_get_window_attributes(s.conn, w), nullptr);
  if (!alive) return;
  free(alive);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = w;
  message.type = s.activeAtom;
  message.data.data32[0] = 2;  // from a pager: the window manager does as asked
  xcb_send_event(s.conn, 0, s.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(s.conn);
}

bool X11Desktop::ownsKeyboard() { return QGuiApplication::focusWindow() != nullptr; }

}  // namespace platform
