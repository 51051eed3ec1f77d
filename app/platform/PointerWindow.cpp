#include "app/platform/PointerWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "app/platform/XcbScreen.h"

namespace platform {

struct XcbPointerWindow::Connection {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
};

XcbPointerWindow::XcbPointerWindow() {
  if (auto display = connectXcbScreen()) connection_ = new Connection{display->conn, display->screen->root};
}

XcbPointerWindow::~XcbPointerWindow() {
  if (!connection_) return;
  xcb_disconnect(connection_->conn);
  delete connection_;
}

bool XcbPointerWindow::isUnder(uint64_t window) {
  if (!connection_ || window == 0) return false;
  xcb_connection_t* conn = connection_->conn;
  // The server's child of the root already skips windows whose input shape is empty.
  auto* pointer = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, connection_->root), nullptr);
  if (!pointer) return false;
  xcb_window_t child = pointer->child;
  std::free(pointer);
  if (child == XCB_NONE) return false;
  // Climb from our window to its ancestor that is a child of the root (a window manager frame
  // stands between them when one runs).
  auto w = static_cast<xcb_window_t>(window);
  for (int depth = 0; depth < 64; ++depth) {
    if (w == child) return true;
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
    if (!tree) return false;
    xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == connection_->root || parent == XCB_NONE) return false;
    w = parent;
  }
  return false;
}

}  // namespace platform
