// Another program to drag from: a small window at the screen's top-left that, pressed, drags the
// file named on the command line (or, for "-", a line of words), offering copy. Prints "ready" once shown and
// "dropped" with the action when the drag ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QString file) : file_(std::move(file)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    if (file_ == QStringLiteral("-"))
      data->setText(QStringLiteral("dragged words"));
    else
      data->setUrls({QUrl::fromLocalFile(file_)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("dropped %d\n", static_cast<int>(done));
    std::fflush(stdout);
  }

 private:
  QString file_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  Source source(QString::fromLocal8Bit(argv[1]));
  source.setWindowTitle(QStringLiteral("drag source"));
  source.setGeometry(20, 20, 120, 120);
  source.show();
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
