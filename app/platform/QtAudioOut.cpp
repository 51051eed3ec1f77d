#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "app/platform/AudioOut.h"
#include "app/platform/SessionBus.h"
#include "app/threads/Handoff.h"

namespace platform {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// The device the sink reads from; each read renders the next frames of the chain.
class PullDevice : public QIODevice {
 public:
  PullDevice(RenderChain& chain, int channels) : chain_(chain), channels_(channels) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return qint64(kScratch) * qint64(sizeof(float)) + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const auto frameBytes = qint64(sizeof(float)) * channels_;
    qint64 done = 0;
    // Qt's buffer need not be aligned for floats, so frames go through a scratch block.
    while (maxSize - done >= frameBytes) {
      auto frames =
          static_cast<size_t>(std::min<qint64>((maxSize - done) / frameBytes, kScratch / channels_));
      chain_.fill(scratch_.data(), frames, channels_);
      auto bytes = static_cast<qint64>(frames) * frameBytes;
      std::memcpy(data + done, scratch_.data(), static_cast<size_t>(bytes));
      done += bytes;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  static constexpr int kScratch = 4096;
  RenderChain& chain_;
  int channels_;
  std::array<float, kScratch> scratch_{};
};

// Qt's sound backend writes on the terminal when no sound server answers. The player says so
// itself, quietly, so the backend's warnings on this thread are dropped while it looks.
class QuietBackend {
 public:
  QuietBackend() {
    quieted_ = QThread::currentThread();
    previous_ = qInstallMessageHandler(&QuietBackend::heard);
  }
  ~QuietBackend() {
    qInstallMessageHandler(previous_);
    quieted_ = nullptr;
  }
  QuietBackend(const QuietBackend&) = delete;
  QuietBackend& operator=(const QuietBackend&) = delete;

 private:
  static void heard(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QThread::currentThread() == quieted_) return;
    if (QtMessageHandler passOn = previous_) passOn(type, context, text);
  }
  static inline std::atomic<QThread*> quieted_ = nullptr;
  static inline std::atomic<QtMessageHandler> previous_ = nullptr;
};

// Lives on the sink's thread: the sink pulls on the thread of the object that made it.
class Pump : public QObject {
 public:
  explicit Pump(RenderChain& chain) : chain_(chain) {}

  bool start(std::string& error) {
    if (sink_ && sink_->state() == QAudio::SuspendedState) {
      sink_->resume();
      return true;
    }
    if (sink_ && sink_->state() == QAudio::ActiveState) return true;
    drop();
    QAudioDevice device;
    {
      QuietBackend quiet;
      device = QMediaDevices::defaultAudioOutput();
    }
    if (device.isNull()) {
      error = "no sound server or output device";
      return false;
    }
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
      error = "the output does not take 44.1 kHz float samples";
      return false;
    }
    source_ = std::make_unique<PullDevice>(chain_, kChannels);
    source_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->start(source_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
      error = "the sound server refused the stream";
      drop();
      return false;
    }
    return true;
  }
  void suspend() {
    if (sink_ && sink_->state() != QAudio::StoppedState) sink_->suspend();
  }
  void stop() { drop(); }

 private:
  void drop() {
    if (sink_) sink_->stop();
    sink_.reset();
    source_.reset();
  }
  RenderChain& chain_;
  std::unique_ptr<PullDevice> source_;
  std::unique_ptr<QAudioSink> sink_;
};

class SinkThread : public AudioOut {
 public:
  explicit SinkThread(RenderChain& chain) : pump_(new Pump(chain)) {
    thread_.setObjectName("Vovadavare audio");
    pump_->moveToThread(&thread_);
    thread_.start();
  }
  ~SinkThread() override {
    // The sink goes on its own thread; the emptied pump can go anywhere once that has ended.
    on([this] { pump_->stop(); });
    thread_.quit();
    thread_.wait();
    delete pump_;
  }
  bool start(std::string& error) override {
    bool ok = false;
    on([&] { ok = pump_->start(error); });
    running_ = ok;
    return ok;
  }
  void suspend() override {
    on([this] { pump_->suspend(); });
    running_ = false;
  }
  bool running() const override { return running_; }

 private:
  // Runs `run` on the pump's thread and waits for it. The wait is a lock of our own rather than
  // Qt's blocking connection, whose semaphore the thread checker cannot see: what `run` wrote on
  // that thread is read here after it.
  template <class F>
  void on(F run) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    threads::post(pump_, [&] {
      run();
      std::lock_guard hold(lock);
      done = true;
      ended.notify_one();
    });
    std::unique_lock hold(lock);
    ended.wait(hold, [&] { return done; });
  }
  QThread thread_;
  Pump* pump_;
  bool running_ = false;
};

}  // namespace

std::unique_ptr<AudioOut> systemAudioOut(RenderChain& chain) { return std::make_unique<SinkThread>(chain); }

std::optional<bool> desktopEventSounds() {
  if (!sessionBusReachable()) return std::nullopt;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto ask =
      QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", "Read");
  ask << QString("org.gnome.desktop.sound") << QString("event-sounds");
  QDBusMessage answer = bus.call(ask, QDBus::Block, 500);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
  // The portal wraps the value in one or two variants.
  QVariant value = answer.arguments().first();
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
    value = value.value<QDBusVariant>().variant();
  if (value.typeId() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

}  // namespace platform
