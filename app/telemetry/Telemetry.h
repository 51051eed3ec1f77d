// Usage telemetry: anonymous usage events and error reports, only while the user shares them
// ("analyticsOn", off unless set to true). Events become the core's JSON texts on a work thread of
// their own, wait in a bounded queue kept in $XDG_DATA_HOME/Vovadavare/Analytics/queue.json and
// leave in batches over https (or plain http to this machine). `Telemetry` is the door every part
// of the interface uses; tests listen on `Telemetry::heard`.
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "service/analytics.h"

class QThread;

namespace platform {
class Clock;
}

namespace shell {

class TelemetryWork;

struct TelemetrySetup {
  std::string defaultsPath;  // the user defaults, which the work thread reads on its own
  std::string dataFolder;    // $XDG_DATA_HOME/Vovadavare: "Analytics" goes inside
  std::string version, build;
  // Certificates trusted beyond the system's, for a test's own authority.
  QByteArray extraCertificates;
  // The application's own: the version and build stamped on it (version/Version.h).
  static TelemetrySetup forApp(std::string defaultsPath, std::string dataFolder);
};

class TelemetryClient : public QObject {
 public:
  TelemetryClient(TelemetrySetup setup, platform::Clock& clock);
  ~TelemetryClient() override;

  // Once per run, on the main thread: restores the queue, records the launch, sends every minute
  // and saves the queue when the application quits.
  void start();
  void send(std::string_view name, const core::json::Object& properties);
  void sendError(std::string_view type, std::string_view message, std::vector<service::AnalyticsFrame> frames,
                 bool handled, const core::json::Object& properties);
  // Sharing was switched off: the queue and its file go.
  void dropQueue();
  // Writes the queue file and waits for it.
  void save();
  // Waits until everything asked of the work thread so far has run.
  void settle();
  // The queue as it stands, after the work asked so far (for tests).
  std::vector<std::string> queued();

 private:
  void tick();
  platform::Clock& clock_;
  std::unique_ptr<QThread> thread_;
  TelemetryWork* work_;
  std::optional<int> timer_;
  QMetaObject::Connection quitSave_;  // the save at quit, made once
};

struct Telemetry {
  using Properties = core::json::Object;
  // Tests listen here; every event is heard, whether or not a client is installed.
  static inline std::function<void(std::string_view, const Properties&)> heard;
  // Error reports, by type, for tests.
  static inline std::function<void(std::string_view, const Properties&)> heardError;
  static void start();
  static void send(std::string_view event, const Properties& properties = {});
  static void sendError(std::string_view type, std::string_view message, bool handled,
                        const Properties& properties = {});
  static void dropQueue();
  // A setting's raw value as events carry it: lower case ("afterSchool" is "afterschool").
  static std::string value(std::string_view raw);
  // The client the calls above reach; none in tests.
  static void install(TelemetryClient* client);
};

// The properties of an event as JSON text: "{}" when a value cannot travel as JSON (a number that
// is not finite).
std::string telemetryProperties(const core::json::Object& properties);

}  // namespace shell
