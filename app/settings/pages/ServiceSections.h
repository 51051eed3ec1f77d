// The settings' sections of the outside services: Extensions (a switch per service, and the
// agent server with the MCP one), Zotero (the source, the web API key and the citation style),
// Readwise (the access token and its saved highlights), MCP AI (the set-up texts to copy) and
// About (the version and usage sharing). The keys are checked with their service before they are
// kept, and kept only in the keychain.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include "app/settings/SettingsNeeds.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace services {
struct Outside;
}
namespace settings {
class SettingsView;
}

namespace settings::pages {

// Starts the agent server when none listens (true), or closes it with its clients and its socket
// (false); the application sets it when it starts.
inline std::function<void(bool on)> agentServer;

class ExtensionsSection : public QWidget {
 public:
  ExtensionsSection(const SettingsNeeds& zazez, SettingsView& view, QWidget* parent = nullptr);
  // Sets a service's switch as the user does: "zotero", "obsidian", "readwise" or "ai_apps".
  void flip(const std::string& setting, bool on);
  QCheckBox* switchOf(const std::string& setting) const;
  QPushButton* settingsButton(const std::string& setting) const;
};

// The Zotero web API key: the form, or who is connected with Remove Key.
class ZoteroKeyView : public QWidget {
 public:
  ZoteroKeyView(services::Outside& outside, QWidget* parent = nullptr);
  void connectKey();
  void removeKey();
  bool checking() const { return checking_; }
  QLineEdit* field() const { return field_; }
  QPushButton* connectButton() const { return connect_; }
  QLabel* problem() const { return problem_; }
  QLabel* connectedLine() const { return connected_; }
  bool connected() const { return account_; }

 private:
  void refresh();
  services::Outside& outside_;
  bool account_ = false, checking_ = false;
  QWidget *form_, *done_;
  QLabel *connected_, *problem_;
  QLineEdit* field_;
  QPushButton* connect_;
};

class ZoteroSection : public QWidget {
 public:
  ZoteroSection(const SettingsNeeds& zazez, services::Outside& outside, QWidget* parent = nullptr);
};

// The Readwise access token: the form, or the saved highlights with Disconnect.
class ReadwiseKeyView : public QWidget {
 public:
  ReadwiseKeyView(services::Outside& outside, QWidget* parent = nullptr);
  void connectKey();
  void disconnectKey();
  bool checking() const { return checking_; }
  bool connected() const { return connected_; }
  QLineEdit* field() const { return field_; }
  QPushButton* connectButton() const { return connect_; }
  QLabel* problem() const { return problem_; }
  QLabel* savedLine() const { return saved_; }

 private:
  void refresh();
  services::Outside& outside_;
  bool connected_ = false, checking_ = false;
  size_t count_ = 0;
  QWidget *form_, *done_;
  QLabel *saved_, *problem_;
  QLineEdit* field_;
  QPushButton* connect_;
};

class ReadwiseSection : public QWidget {
 public:
  ReadwiseSection(services::Outside& outside, QWidget* parent = nullptr);
};

// Which application's setup was copied last: its card reads "Copied" for two seconds. The
// settings view keeps it, so the mark stays when its section is left and shown again meanwhile.
class SetupMark : public QObject {
 public:
  using QObject::QObject;
  std::optional<size_t> copied;
  std::function<void()> changed;  // the refresh of the section made last, while it lives
};

class AiSection : public QWidget {
 public:
  AiSection(const SettingsNeeds& zazez, SetupMark& mark, QWidget* parent = nullptr);
  // Copies the set-up text of the application at `index` and marks its card for two seconds.
  void copy(size_t index);
  std::optional<size_t> copied() const { return mark_ ? mark_->copied : std::nullopt; }
  QPushButton* copyButton(size_t index) const;

 private:
  void refresh();
  SettingsNeeds zazez_;
  QPointer<SetupMark> mark_;
  std::vector<QPushButton*> buttons_;
};

// The version the build names, "?" without one.
QString applicationVersion();

class AboutSection : public QWidget {
 public:
  AboutSection(const SettingsNeeds& zazez, SettingsView& view, QWidget* parent = nullptr);
  void setSharing(bool on);
};

}  // namespace settings::pages
