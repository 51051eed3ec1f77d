// The set-up texts for agent applications: the exact bytes for an ordinary path, and paths the
// shell, TOML and JSON would misread, run and parsed by the real readers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "app/agent/AgentSetup.h"
#include "app/sheets/AgentsGuide.h"

namespace agent {
namespace agent_setup_test {

TEST(AgentSetupTexts, OrdinaryPathsGiveTheTextsAsTheyAre) {
  const std::string p = "/opt/Vovadavare/bin/vovadavare";
  EXPECT_EQ(setupConfig(AgentSetup::claudeCode, p, {}), "claude mcp add vovadavare -- \"" + p + "\" --mcp");
  EXPECT_EQ(setupConfig(AgentSetup::codex, p, {}),
            "[mcp_servers.vovadavare]\ncommand = \"" + p + "\"\nargs = [\"--mcp\"]");
  std::string json = "{\n  \"mcpServers\": {\n    \"vovadavare\": {\n      \"command\": \"" + p +
                     "\",\n      \"args\": [\"--mcp\"]\n    }\n  }\n}";
  EXPECT_EQ(setupConfig(AgentSetup::claudeDesktop, p, {}), json);
  EXPECT_EQ(setupConfig(AgentSetup::cursor, p, {}), json);
  EXPECT_EQ(setupConfig(AgentSetup::claudeCode, "/a b/v", {}),
            "claude mcp add vovadavare -- \"/a b/v\" --mcp");

  // With the session's entries, which lead the relay to this session's application.
  const SetupEnvironment env{{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  EXPECT_EQ(setupConfig(AgentSetup::claudeCode, p, env),
            "claude mcp add vovadavare -e \"DISPLAY=:1\" -e \"XDG_RUNTIME_DIR=/run/user/1000\" -- \"" + p +
                "\" --mcp");
  EXPECT_EQ(
      setupConfig(AgentSetup::codex, p, env),
      "[mcp_servers.vovadavare]\ncommand = \"" + p +
          "\"\nargs = [\"--mcp\"]\nenv = { \"DISPLAY\" = \":1\", \"XDG_RUNTIME_DIR\" = \"/run/user/1000\" }");
  EXPECT_EQ(
      setupConfig(AgentSetup::cursor, p, env),
      "{\n  \"mcpServers\": {\n    \"vovadavare\": {\n      \"command\": \"" + p +
          "\",\n      \"args\": [\"--mcp\"],\n      \"env\": {\"DISPLAY\": \":1\", \"XDG_RUNTIME_DIR\": "
          "\"/run/user/1000\"}\n    }\n  }\n}");

  std::vector<std::string> raws;
  for (auto app : kAgentSetups) raws.emplace_back(rawValue(app));
  EXPECT_EQ(raws, (std::vector<std::string>{"claudeCode", "claudeDesktop", "cursor", "codex"}));
  EXPECT_EQ(&setupExecutable(), &setupExecutable());
  EXPECT_EQ(setupExecutable(), sheets::thisExecutable());
}

// Runs python with `program` and the arguments; its standard output.
std::string python(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess run;
  run.start("/usr/bin/python3", QStringList{"-c", program} + arguments);
  run.write(input);
  run.closeWriteChannel();
  EXPECT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  return run.readAllStandardOutput().toStdString();
}

TEST(AgentSetupTexts, HostilePathsArriveWhole) {
  QTemporaryDir dir;
  std::string bin = dir.path().toStdString() + "/bin";
  ::mkdir(bin.c_str(), 0700);
  // A stand-in claude that writes each argument it got on a line of its own.
  std::string said = dir.path().toStdString() + "/said";
  {
    std::ofstream stub(bin + "/claude");
    stub << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << said << "'\n";
  }
  ::chmod((bin + "/claude").c_str(), 0700);

  const std::string paths[] = {
      "/home/a b/Vova davare/vovadavare",
      "/tmp/$(touch pwned)/`id`/v",
      "/tmp/say \"hi\"/v",
      "/tmp/back\\slash\\n/v",
      "/tmp/it's/!bang/$HOME/v",
      "/tmp/tab\there/v",
  };
  for (const auto& path : paths) {
    // The settings' command line and AGENTS.md's, each run by sh; the settings' with the path as
    // the runtime folder too.
    const SetupEnvironment env{{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", path}};
    std::string guide = sheets::agentsGuide(path);
    auto from = guide.find("claude mcp add");
    std::string guideLine = guide.substr(from, guide.find('\n', from) - from);
    struct Line {
      std::string text, env;  // the command line, and the arguments it should give before "--"
    };
    for (const auto& [line, envArgs] :
         {Line{setupConfig(AgentSetup::claudeCode, path, {}), ""}, Line{guideLine, ""},
          Line{setupConfig(AgentSetup::claudeCode, path, env),
               "-e\nDISPLAY=:1\n-e\nXDG_RUNTIME_DIR=" + path + "\n"}}) {
      std::remove(said.c_str());
      QProcess sh;
      sh.setWorkingDirectory(dir.path());
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert("PATH", QString::fromStdString(bin) + ":/usr/bin:/bin");
      sh.setProcessEnvironment(env);
      sh.start("/bin/sh", {"-c", QString::fromStdString(line)});
      ASSERT_TRUE(sh.waitForFinished(10000));
      std::ifstream read(said);
      std::string text((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "mcp\nadd\nvovadavare\n" + envArgs + "--\n" + path + "\n--mcp\n") << line;
      EXPECT_FALSE(QFile::exists(dir.path() + "/pwned")) << line;
    }
    // TOML and JSON read back exactly, by Python's own readers.
    struct Form {
      AgentSetup app;
      std::string reader;  // the parse of stdin, down to the server's table
    };
    for (const auto& form : {Form{AgentSetup::codex, "tomllib.loads(sys.stdin.read())['mcp_servers']"},
                             Form{AgentSetup::cursor, "json.loads(sys.stdin.read())['mcpServers']"}}) {
      auto config = setupConfig(form.app, path, env);
      EXPECT_EQ(python(QString::fromStdString("import sys, json, tomllib; t = " + form.reader +
                                              "['vovadavare']; sys.stdout.write(t['command'] + '|' + "
                                              "','.join(t['args']) + '|' + t['env']['DISPLAY'] + '|' + "
                                              "t['env']['XDG_RUNTIME_DIR'])"),
                       {}, QByteArray::fromStdString(config)),
                path + "|--mcp|:1|" + path)
          << config;
    }
  }
}

// What the settings show is the running application's own session: its display, and its runtime
// folder when XDG_RUNTIME_DIR names a private one.
TEST(AgentSetupTexts, TheSettingsNameThisSession) {
  QTemporaryDir dir;
  std::string runtime = dir.path().toStdString() + "/run";
  ::mkdir(runtime.c_str(), 0700);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // In a child, whose environment is its own.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DISPLAY", ":9", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string text = setupConfig(AgentSetup::claudeCode, "/v");
    if (::write(out[1], text.data(), text.size()) != ssize_t(text.size())) std::_Exit(1);
    std::_Exit(0);
  }
  ::close(out[1]);
  std::string text;
  char block[512];
  for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;) text.append(block, size_t(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(text, "claude mcp add vovadavare -e \"DISPLAY=:9\" -e \"XDG_RUNTIME_DIR=" + runtime +
                      "\" -- \"/v\" --mcp");
}

}  // namespace agent_setup_test
}  // namespace agent
