/*
 * Turns TeX or MathML into images through one hidden web page, one job at a time, and caches the
 * results. pictureOf() answers from the cache or queues the key; next() takes a key, converts it
 * if needed and hands it to typeset(), by way of freshPage() when no page is ready. poll() then
 * fetches sizes and SVG from the page, draw() renders them, and finish() stores the image and
 * calls next() again. Starting or ending a job raises generation_, and script answers that carry
 * an older number are dropped.
 */
#include "app/cards/MathsPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cmath>

#include "app/cards/MathsPreparing.h"
#include "app/cards/SharedContext.h"
#include "service/text_functions.h"

namespace cards {

namespace {

const QByteArray kScheme = QByteArrayLiteral("vova-viewers");
const QString kMathJax = QStringLiteral("/usr/share/javascript/mathjax");
constexpr qint64 kLargestScript = 8 << 20;

// The shortest decimal that reads back, with a digit after the point (1 gives 1.0).
QString decimal(double value) {
  // Seventeen significant digits read back exactly for a double, so this stands if no shorter form
  // does. 16 fails with one digit (2e+01) and passes with two, giving 16.0; 20 passes at once as
  // 2e+01, where the exponent keeps ".0" from being added.
  QString text = QString::number(value, 'g', 17);
  for (int digits = 1; digits <= 17; ++digits) {
    QString shorter = QString::number(value, 'g', digits);
    if (shorter.toDouble() == value) {
      text = shorter;
      break;
    }
  }
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

// Serves Debian's MathJax folder and the page of the job under way; nothing else.
class Scheme final : public QWebEngineUrlSchemeHandler {
 public:
  Scheme(QObject* parent, const QString* page) : QWebEngineUrlSchemeHandler(parent), page_(page) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    if (path == QLatin1String("/maths/page")) return reply(job, "text/html", page_->toUtf8());
    if (!path.startsWith(QLatin1String("/mathjax/"))) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    const QString root = QFileInfo(kMathJax).canonicalFilePath();
    // mid(8) drops "/mathjax" and keeps the slash, so /mathjax/MathJax.js becomes
    // /usr/share/javascript/mathjax/MathJax.js. A file that does not exist has an empty canonical
    // path and fails the prefix test.
    const QString wanted = QFileInfo(kMathJax + path.mid(8)).canonicalFilePath();
    // Canonical paths: no way out of the folder by "..", nor by a link.
    if (root.isEmpty() || !wanted.startsWith(root + QLatin1Char('/')))
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    QFile file(wanted);
    if (file.size() > kLargestScript || !file.open(QIODevice::ReadOnly))
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    reply(job, wanted.endsWith(QLatin1String(".js")) ? "application/javascript" : "text/plain",
          file.readAll());
  }

 private:
  static void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& bytes) {
    // Owned by the job, because the bytes are read after this function has returned.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
  }
  const QString* page_;
};

class OnlyOurs final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme().toLatin1() != kScheme) info.block(true);
  }
};

// Gives null until the typeset flag is set, two numbers when the span holds no SVG, else seven
// values: the span's size, the SVG's box measured from the span's corner, and its markup. poll()
// retries on null and accepts only the list of seven.
const char* kMeasure =
    "(() => { if (!window.__typeset) return null;"
    " const m = document.getElementById('m'); const r = m.getBoundingClientRect();"
    " const s = m.querySelector('svg'); if (!s) return [r.width, r.height];"
    " const b = s.getBoundingClientRect();"
    " return [r.width, r.height, b.left - r.left, b.top - r.top, b.width, b.height, s.outerHTML]; })()";

}  // namespace

QString scriptLiteral(const QJsonArray& values) {
  QString literal = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
  return literal.replace(QChar(0x2028), QStringLiteral("\\u2028"))
      .replace(QChar(0x2029), QStringLiteral("\\u2029"));
}

void registerMathsScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

MathsPictures::MathsPictures() {
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  // One timer covers a job from page load to measured SVG. Raising the generation ends the old
  // job's polling.
  connect(timeout_, &QTimer::timeout, this, [this] {
    // Forgotten, not unreadable: a later request tries again.
    ++generation_;
    current_.reset();
    next();
  });
}

// The window has no parent, so it is deleted by hand. Its view and page go with it here, before
// the QObject base deletes this object's children: a page has to go before its profile.
MathsPictures::~MathsPictures() { delete window_; }

MathsPictures& MathsPictures::shared() {
  static MathsPictures* one = new MathsPictures;
  return *one;
}

// The text serves as CSS colour, as part of the cache key and as input to draw(), which splits it
// at ", " again, so both must keep the same form. An alpha of 1/3 is written 0.3333.
QString MathsPictures::inkText(const QColor& ink) {
  QColor c = ink.toRgb();
  auto part = [](float v) { return QString::number(static_cast<int>(v * 255)); };
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(part(c.redF()), part(c.greenF()), part(c.blueF()),
           decimal(std::round(static_cast<double>(c.alphaF()) * 10000) / 10000));
}

// With no global cache each SVG carries its own glyphs, which draw() needs once the SVG has left
// the page. The maths is joined on after arg(), so a %1 inside a formula stays untouched.
QString MathsPictures::page(const Key& key, const QString& mathml) {
  return QStringLiteral(
             "<!doctype html><html><head><meta charset=\"utf-8\"><style>\n"
             "html, body { margin: 0; padding: 0; background: transparent; }\n"
             "#m { display: inline-block; padding: 2px 3px; color: %1; font-size: %2px; }\n"
             "math[display=\"block\"] { margin: 0; }\n"
             "</style>\n"
             "<script type=\"text/x-mathjax-config\">MathJax.Hub.Config({jax: [\"input/MathML\", "
             "\"output/SVG\"],"
             " extensions: [\"mml2jax.js\"], SVG: {useGlobalCache: false, font: \"TeX\"}, showMathMenu: "
             "false,"
             " showProcessingMessages: false, messageStyle: \"none\", skipStartupTypeset: true});</script>\n"
             "<script src=\"/mathjax/MathJax.js\"></script>\n"
             "</head><body><span id=\"m\">")
             .arg(key.ink, decimal(key.size)) +
         mathml + QStringLiteral("</span></body></html>");
}

std::optional<QImage> MathsPictures::picture(const QString& tex, bool block, const QColor& ink, double size) {
  return pictureOf({tex, block, size == 0 ? 0.0 : size, inkText(ink)});
}

std::optional<QImage> MathsPictures::pictureOfMathML(const QString& mathml, const QColor& ink, double size) {
  return pictureOf({mathml, false, size == 0 ? 0.0 : size, inkText(ink), true});
}

std::optional<QImage> MathsPictures::pictureOf(const Key& key) {
  if (auto found = made_.find(key); found != made_.end()) {
    order_.remove(key);
    order_.push_back(key);
    return found->second;
  }
  // A key that failed, is being drawn or already waits is not queued again, so order_ never holds
  // a key twice.
  if (unreadable_.count(key) || current_ == key ||
      std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end())
    return std::nullopt;
  waiting_.push_back(key);
  // Left to the event loop, so the caller has its answer before any conversion or page work
  // starts.
  QTimer::singleShot(0, this, [this] { next(); });
  return std::nullopt;
}

void MathsPictures::next() {
  while (!current_ && !waiting_.empty()) {
    Key key = waiting_.front();
    waiting_.pop_front();
    auto mathml = key.mathml ? std::optional<std::string>(key.tex.toStdString())
                             : service::tex_to_mathml(key.tex.toStdString(), key.block);
    if (!mathml) {
      unreadable_.insert(key);
      continue;
    }
    if (!window_) {
      // A frameless window outside every screen, so the page lays out and runs unthrottled.
      window_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
      window_->setAttribute(Qt::WA_ShowWithoutActivating);
      window_->setGeometry(-20000, -20000, 1400, 600);
      profile_ = newWebProfile(this);
      profile_->installUrlSchemeHandler(kScheme, new Scheme(profile_, &html_));
      profile_->setUrlRequestInterceptor(new OnlyOurs(profile_));
      view_ = new QWebEngineView(window_);
      view_->setGeometry(0, 0, 1400, 600);
      window_->show();
    }
    // Set before the page is touched, since typeset() and freshPage() read the key from here.
    // loaded_ goes up once a job, even when the page is reused.
    current_ = key;
    ++generation_;
    ++loaded_;
    mathml_ = QString::fromStdString(*mathml);
    timeout_->start(jobLimit);
    if (ready_)
      typeset();
    else
      freshPage();
    return;
  }
}

// One page, loading MathJax once; each job puts its maths in the page's span.
void MathsPictures::freshPage() {
  if (page_) page_->deleteLater();
  ready_ = false;
  // The scheme handler reads html_ through a pointer when the request comes, so it is filled
  // before load(). The span starts empty; typeset() fills it.
  html_ = page(*current_, QString());
  page_ = new QWebEnginePage(profile_, view_);
  page_->setBackgroundColor(Qt::transparent);
  view_->setPage(page_);
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!current_) return;
    if (!ok) return finish(*current_, std::nullopt);
    ready_ = true;
    typeset();
  });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
    // Cleared even with no job under way, so the next job loads a fresh page instead of running
    // script in the dead one.
    ready_ = false;
    if (!current_) return;
    waiting_.push_front(*current_);  // the crash costs a retry, nothing more
    current_.reset();
    ++generation_;
    timeout_->stop();
    QTimer::singleShot(0, this, [this] { next(); });
  });
  page_->load(QUrl(QStringLiteral("vova-viewers://local/maths/page")));
}

void MathsPictures::typeset() {
  if (!current_ || !page_) return;
  // The MathML and the style go in as a literal, unescaped by hand.
  QString literal = scriptLiteral({mathml_, current_->ink, decimal(current_->size) + QStringLiteral("px")});
  const int generation = generation_;
  // The flag is cleared before the new maths goes in and set from MathJax's queue, so poll()
  // cannot take the previous job's SVG for this one. The callback only tells that the script has
  // run, not that typesetting is done, hence the polling.
  page_->runJavaScript(
      QStringLiteral(
          "(() => { const [mathml, ink, size] = %1; const m = document.getElementById('m');"
          " window.__typeset = false; m.style.color = ink; m.style.fontSize = size; m.innerHTML = mathml;"
          " MathJax.Hub.Queue(['Typeset', MathJax.Hub, m], () => { window.__typeset = true; }); })()")
          .arg(literal),
      [this, generation](const QVariant&) { poll(generation); });
}

// Asks again 20 ms after each null answer. No count ends this: the job's timer does, by raising
// generation_.
void MathsPictures::poll(int generation) {
  if (generation != generation_ || !page_) return;
  page_->runJavaScript(QString::fromLatin1(kMeasure), [this, generation](const QVariant& answer) {
    if (generation != generation_ || !current_) return;
    if (answer.isNull() || !answer.isValid()) {
      QTimer::singleShot(20, this, [this, generation] { poll(generation); });
      return;
    }
    QVariantList list = answer.toList();
    const Key key = *current_;
    if (list.size() != 7 || list[0].toDouble() <= 0 || list[1].toDouble() <= 0)
      return finish(key, std::nullopt);
    QSizeF span(list[0].toDouble(), list[1].toDouble());
    QRectF box(list[2].toDouble(), list[3].toDouble(), list[4].toDouble(), list[5].toDouble());
    QImage drawn = draw(key, list[6].toString(), box, span);
    finish(key, drawn.isNull() ? std::nullopt : std::optional<QImage>(drawn));
  });
}

QImage MathsPictures::draw(const Key& key, const QString& svg, QRectF box, QSizeF span) const {
  // The ink text is "rgba(r, g, b, a)".
  QStringList parts = key.ink.mid(5).chopped(1).split(QStringLiteral(", "));
  QColor ink =
      parts.size() == 4 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()) : QColor(Qt::black);
  // From "rgba(61, 51, 46, 0.8)" the parts are 61, 51, 46 and 0.8. The hex name put in for
  // currentColor has no alpha, so alpha is applied as the painter's opacity.
  const double alpha = parts.size() == 4 ? parts[3].toDouble() : 1.0;
  QString text = svg;
  text.replace(QStringLiteral("currentColor"), ink.name(QColor::HexRgb));
  if (!text.contains(QLatin1String("xmlns=\"http://www.w3.org/2000/svg\"")))
    text.replace(0, 4, QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  QSvgRenderer renderer(text.toUtf8());
  if (!renderer.isValid()) return {};
  constexpr double kRatio = 2;
  // A span of 40.3 by 18.6 rounds up to 41 by 19 and gives 82 by 38 pixels. With the device pixel
  // ratio set, the painter works in page units, so box needs no scaling.
  QImage image((QSizeF(std::ceil(span.width()), std::ceil(span.height())) * kRatio).toSize(),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(kRatio);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(alpha);
  renderer.render(&painter, box);
  return image;
}

void MathsPictures::finish(const Key& key, std::optional<QImage> picture) {
  if (current_ != key) return;
  timeout_->stop();
  current_.reset();
  ++generation_;
  if (picture) {
    made_[key] = *picture;
    order_.push_back(key);
    bytes_ += picture->sizeInBytes();
    // Drops the least recently asked pictures until the total fits 64 MiB; the newest stays even
    // if it alone is larger. An 82 by 38 picture takes 82 × 38 × 4 = 12,464 bytes, so about 5,384
    // of them fit.
    while (bytes_ > kCacheBytes && order_.size() > 1) {
      auto oldest = made_.find(order_.front());
      bytes_ -= oldest->second.sizeInBytes();
      made_.erase(oldest);
      order_.pop_front();
    }
    if (onDrawn) onDrawn();
  } else {
    unreadable_.insert(key);
  }
  next();
}

void MathsPictures::prepare(const std::vector<sheets::Stroke>& strokes) { prepareMaths(strokes); }

void MathsPictures::drawAll(const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done) {
  prepare(strokes);
  drawAll(std::move(done));
}

// Looks once on the next turn of the event loop, then every 50 ms. True means the queue is empty,
// not that every picture was made: failed formulas leave it too. With the default limits, 10 s
// here and 15 s a job, one slow formula is enough for false. If this object is destroyed first,
// done is not called.
void MathsPictures::drawAll(std::function<void(bool)> done) {
  auto* checks = new QTimer(this);
  auto started = std::chrono::steady_clock::now();
  // Shared, because the timer and the single shot each hold their own copy of the lambda and done
  // must run once.
  auto answered = std::make_shared<bool>(false);
  auto check = [this, checks, started, answered, done = std::move(done)] {
    bool over = std::chrono::steady_clock::now() - started >= drawAllLimit;
    if (*answered || (!idle() && !over)) return;
    *answered = true;
    checks->deleteLater();
    checks->stop();
    done(idle());
  };
  connect(checks, &QTimer::timeout, this, check);
  checks->start(50);
  QTimer::singleShot(0, checks, check);
}

}  // namespace cards
