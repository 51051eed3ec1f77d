// The settings' Drawing section: the zazez's size, the ink size, the outline behind handwriting,
// the open key (with the shortcut recorder), the display it opens on, the sound level, pinching
// and the "Tools away" label. It keeps nothing: every row reads the zazez and writes through it,
// and follows the zazez's changes.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>
#include "app/settings/SettingsNeeds.h"

class QComboBox;
class QKeyEvent;
class QLabel;

namespace shell {
enum class OpenKey;
}  // namespace shell

namespace settings::pages {

// The detail of the "Open and close the zazez" row (with the mac glyphs; shown through keyGlyphs).
std::string openKeyDetail(shell::OpenKey key, bool hasShortcut, bool taken, bool listenGranted);
// Whether the desktop gives the key watcher keys without asking: X11 does, Wayland does not.
bool listenGranted();

// The mac key code, flags and unmodified characters of a Qt key press, through the MacKeys table
// and the first Latin layout.
struct PressedKey {
  std::optional<int> keyCode;
  long long flags = 0;
  std::optional<std::string> characters;
};
PressedKey pressedKey(const QKeyEvent& event);

// A capsule that records the user's own open shortcut: clicked, it takes the next key press of
// the application (every press and shortcut is consumed while it records) and hands an accepted
// one to the zazez; a refused one keeps it recording.
class ShortcutRecorder : public QPushButton {
 public:
  explicit ShortcutRecorder(const SettingsNeeds& zazez, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;

  bool recording() const { return recording_; }
  bool refused() const { return refused_; }
  QString label() const;
  void toggle();
  void start();
  void stop();
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void handle(const QKeyEvent& event);
  SettingsNeeds zazez_;
  bool recording_ = false;
  bool refused_ = false;
};

class DrawingSection : public QWidget {
 public:
  explicit DrawingSection(const SettingsNeeds& zazez, QWidget* parent = nullptr);
  // A recording in progress ends before the rows go: its end reaches the zazez, whose change
  // this section follows.
  ~DrawingSection() override;
  ShortcutRecorder* recorder() const { return recorder_; }

 private:
  void follow();
  SettingsNeeds zazez_;
  QComboBox *size_, *ink_, *openKey_, *openOn_, *sound_;
  QLabel *openKeyDetail_, *openOnDetail_;
  QWidget *allow_, *openOnRow_, *openOnRule_;
  ShortcutRecorder* recorder_;
};

}  // namespace settings::pages
