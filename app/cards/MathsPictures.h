// Pictures of typed maths: the core's MathML laid out by MathJax (Debian's copy, SVG output, no
// web fonts) in an off-screen web view, and MathJax's SVG drawn into a transparent image of the
// measured size. One job at a time; pictures stay in memory, failures are remembered. The page
// loads only from the viewers' private scheme, and every other request is refused, so no formula
// reaches the network. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class QWebEngineView;
class QWebEngineProfile;
class QTimer;
class QWidget;

namespace sheets {
struct Stroke;
}

namespace cards {

class MathsPictures final : public QObject {
 public:
  struct Key {
    QString tex;
    bool block = false;
    double size = 0;
    QString ink;
    bool mathml = false;  // `tex` holds MathML already
    bool operator==(const Key&) const = default;
    bool operator<(const Key& other) const {
      return std::tie(tex, block, size, ink, mathml) <
             std::tie(other.tex, other.block, other.size, other.ink, other.mathml);
    }
  };
  static constexpr qint64 kCacheBytes = 64ll << 20;

  MathsPictures();
  ~MathsPictures() override;
  static MathsPictures& shared();

  // The picture when made; otherwise none, and the job is queued once.
  std::optional<QImage> picture(const QString& tex, bool block, const QColor& ink, double size);
  // The same for MathML the core has made already (a note's maths).
  std::optional<QImage> pictureOfMathML(const QString& mathml, const QColor& ink, double size);
  // Queues the pictures the strokes' notes need (through the installed maths renderer).
  void prepare(const std::vector<sheets::Stroke>& strokes);
  // Called with true once nothing is waiting or being drawn, or with false when `drawAllLimit` ran
  // out first; with strokes, once their notes are prepared.
  void drawAll(std::function<void(bool)> done);
  void drawAll(const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done);
  // Called after each picture is made.
  std::function<void()> onDrawn;

  std::chrono::milliseconds jobLimit{15000}, drawAllLimit{10000};
  int pagesLoaded() const { return loaded_; }
  QWebEnginePage* pageForChecks() const { return page_; }
  bool idle() const { return !current_ && waiting_.empty(); }

  static QString inkText(const QColor& ink);
  static QString page(const Key& key, const QString& mathml);

 private:
  std::optional<QImage> pictureOf(const Key& key);
  void next();
  void freshPage();
  void typeset();
  void poll(int generation);
  void finish(const Key& key, std::optional<QImage> picture);
  QImage draw(const Key& key, const QString& svg, QRectF box, QSizeF span) const;

  std::map<Key, QImage> made_;
  std::list<Key> order_;  // least recently asked first
  qint64 bytes_ = 0;
  std::set<Key> unreadable_;
  std::deque<Key> waiting_;
  std::optional<Key> current_;
  int generation_ = 0;
  int loaded_ = 0;
  QWidget* window_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QPointer<QWebEnginePage> page_;
  QTimer* timeout_ = nullptr;
  QString html_;  // the maths page, served by the scheme
  QString mathml_;
  bool ready_ = false;
};

// Values as a JavaScript array literal: JSON, with the two line separators JSON leaves bare escaped.
QString scriptLiteral(const QJsonArray& values);

// Registers the viewers' private scheme; before the application object.
void registerMathsScheme();

}  // namespace cards
