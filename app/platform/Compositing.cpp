/*
 * Follows the owner of one X selection and turns owner changes into a yes or no with a callback.
 * The constructor connects, subscribes to the selection's events, reads the first answer and then
 * attaches a socket notifier; from there readEvents runs when the connection has data, and updates
 * `active` before it reports. When setup stops early there is no connection and the answer stays
 * true.
 */
#include "app/platform/Compositing.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/XcbScreen.h"

namespace platform {

struct XcbCompositing::State {
  xcb_connection_t* conn = nullptr;
  xcb_atom_t selection = XCB_NONE;
  uint8_t fixesEvent = 0;
  bool active = true;
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void(bool)> onChange;

  bool owned() {
    auto* reply = xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    bool has = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return has;
  }

  void readEvents() {
    bool changed = false;
    while (auto* e = xcb_poll_for_event(conn)) changed |= notice(e);
    // The events say who owns it, but a quick going and coming leaves several behind: ask once.
    // Events that came in with the answer are read from the queue, as the socket is already drained.
    while (changed) {
      // With the manager gone and back before this runs, the answer equals `active` and nothing is
      // reported.
      bool now = owned();
      changed = false;
      while (auto* e = xcb_poll_for_queued_event(conn)) changed |= notice(e);
      if (now == active) continue;
      active = now;
      if (onChange) onChange(now);
    }
  }

  bool notice(xcb_generic_event_t* e) {
    // The top bit only marks an event sent by another client, and XFixes event numbers start at a
    // base the server assigns.
    bool selection = (e->response_type & 0x7f) == fixesEvent + XCB_XFIXES_SELECTION_NOTIFY;
    std::free(e);
    return selection;
  }
};

XcbCompositing::XcbCompositing() : state_(std::make_unique<State>()) {
  if (!std::getenv("DISPLAY")) return;
  auto display = connectXcbScreen();
  if (!display) return;
  xcb_connection_t* conn = display->conn;
  const auto* fixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
  if (!fixes || !fixes->present) {
    // The state doesn't hold the connection yet, so the destructor wouldn't close it.
    xcb_disconnect(conn);
    return;
  }
  auto& s = *state_;
  s.conn = conn;
  s.fixesEvent = fixes->first_event;
  // XFixes wants the version agreed before its other requests; the reply itself isn't needed.
  std::free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 5, 0), nullptr));
  std::string name = "_NET_WM_CM_S" + std::to_string(display->number);
  auto* atom = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  s.selection = atom ? atom->atom : XCB_NONE;
  std::free(atom);
  xcb_xfixes_select_selection_input(conn, display->screen->root, s.selection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // Read after subscribing, so a change that follows this answer still sends an event.
  s.active = s.owned();
  s.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn), QSocketNotifier::Read);
  QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [this] { state_->readEvents(); });
  xcb_flush(conn);
}

XcbCompositing::~XcbCompositing() {
  // The notifier watches the connection's descriptor, so it goes before that is closed.
  state_->notifier.reset();
  if (state_->conn) xcb_disconnect(state_->conn);
}

bool XcbCompositing::active() { return state_->active; }

void XcbCompositing::watch(std::function<void(bool active)> onChange) {
  state_->onChange = std::move(onChange);
}

}  // namespace platform
