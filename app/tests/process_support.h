#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <utility>
#include <vector>

namespace apptest {
// ThreadSanitizer's runtime (clang 14) stops at a CHECK in its fork handler when Qt starts a
// helper process from a program with many threads (QProcess's clone), ending every case after it
// in the same run: the cases that start one are left to the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kStartsNoProcesses = true;
#else
constexpr bool kStartsNoProcesses = false;
#endif
#else
constexpr bool kStartsNoProcesses = false;
#endif

// Runs the test now running again, alone in a new process of this program whose environment has
// `extra` from its start: a running program never changes its own. True in that process, where the
// test goes on; false in this one, once it has checked that the other passed.
inline bool aloneWith(const std::vector<std::pair<QString, QString>>& extra) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
  if (qEnvironmentVariable("VOVA_TEST_ALONE") == name) return true;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [key, value] : extra) environment.insert(key, value);
  environment.insert(QStringLiteral("VOVA_TEST_ALONE"), name);
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
              {QStringLiteral("--gtest_filter=") + name});
  const bool ended = child.waitForFinished(600000);
  EXPECT_TRUE(ended) << "the test alone in its own process did not end in 10 minutes";
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
      << "the test alone in its own process failed (its output is above): exit status "
      << int(child.exitStatus()) << ", code " << child.exitCode();
  return false;
}
}  // namespace apptest
