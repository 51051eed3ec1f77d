// Another program to drag from: a small window at the screen's top-left that, pressed, drags the
// files named on the command line (or, for "-", a line of words), offering copy. Prints "ready" once
// its window is on the screen, "status 1" or "status 0" for each answer a drop target gives to a
// position (accepted or not), "dropped" with the action when the drag ends, and "finished 1" or
// "finished 0" when the target has taken the drop or refused it. The answers let a check drive the
// pointer at the target's pace: the drop lands where the last answered position was, and a
// position is sent only once the one before it was answered. The drag ends before the target
// reads what was dropped, so this program must live on until "finished".
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drag_source {

class Answers : public QAbstractNativeEventFilter {
 public:
  Answers(xcb_atom_t status, xcb_atom_t finished) : status_(status), finished_(finished) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    const char* said = client->type == status_ ? "status" : client->type == finished_ ? "finished" : nullptr;
    if (!said) return false;
    std::printf("%s %u\n", said, client->data.data32[1] & 1u);
    std::fflush(stdout);
    return false;
  }

 private:
  xcb_atom_t status_, finished_;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

class Source : public QWidget {
 public:
  explicit Source(QStringList files) : files_(std::move(files)) {}

 protected:
  // Painted means mapped and exposed: a press there reaches this window.
  void paintEvent(QPaintEvent*) override {
    if (shown_) return;
    shown_ = true;
    std::puts("ready");
    std::fflush(stdout);
  }
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files_) urls.append(QUrl::fromLocalFile(file));
    if (files_ == QStringList{QStringLiteral("-")})
      data->setText(QStringLiteral("dragged words"));
    else
      data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("dropped %d\n", static_cast<int>(done));
    std::fflush(stdout);
  }

 private:
  QStringList files_;
  bool shown_ = false;
};

}  // namespace drag_source

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return 2;
  drag_source::Answers answers(drag_source::atom(x11->connection(), "XdndStatus"),
                               drag_source::atom(x11->connection(), "XdndFinished"));
  app.installNativeEventFilter(&answers);
  QStringList files;
  for (int i = 1; i < argc; ++i) files.append(QString::fromLocal8Bit(argv[i]));
  drag_source::Source source(files);
  source.setWindowTitle(QStringLiteral("drag source"));
  source.setGeometry(20, 20, 120, 120);
  source.show();
  return app.exec();
}
