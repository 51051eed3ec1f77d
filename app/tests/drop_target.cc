// A window at (900, 0) that takes any drop and prints what came, one JSON line a drop: its
// formats, its addresses, its text and whether the action was a copy.
#include <QApplication>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QWidget>
#include <cstdio>

class DropTarget : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    const QMimeData* data = event->mimeData();
    QJsonArray urls;
    for (const QUrl& url : data->urls()) urls.append(url.toString());
    QJsonObject out{{"formats", QJsonArray::fromStringList(data->formats())},
                    {"urls", urls},
                    {"text", data->text()},
                    {"copy", event->dropAction() == Qt::CopyAction},
                    {"offered", static_cast<int>(event->possibleActions())}};
    event->acceptProposedAction();
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  DropTarget target;
  target.setWindowTitle("Drop target");
  target.setGeometry(900, 0, 400, 400);
  target.show();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
