// The export panel's publish tab: the sheet as a link still to put up or as the page it is, who
// may open it and its password, the page's options, visitors' notes and the buttons that publish,
// save changes, publish again or take the page down. Every decision is the model's; the tab only
// chooses what to show. Texts from the service show as plain text.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/account/PublishModel.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace settings::pages {
class SymbolMark;
}

namespace account {

class PublishTab : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> openAccountSettings;
    std::function<void(const std::vector<shell::VisitorNote>&)> stickNotes;
    std::function<void(const shell::VisitorNote&)> showNote;
    // Asks before taking the page down: true to go ahead.
    std::function<bool()> confirmUnpublish;
  };
  // The controller's hooks are shell::publishHooks.
  PublishTab(PublishModel& model, Hooks hooks, QWidget* parent = nullptr);

  // Brings every part up to date with the model and the client.
  void refresh();

 private:
  // A row of the options card: the symbol, the title over the detail, and the switch.
  QWidget* optionRow(QWidget* card, const char* symbol, const QString& title, QCheckBox*& toggle,
                     QLabel*& titleLabel, const QString& detail);
  void fillNotes();

  PublishModel& model_;
  Hooks hooks_;
  bool showingPassword_ = false;
  // The parts, shown or hidden as the model asks.
  QWidget *linkHeader_, *publishedHeader_, *trouble_, *passwordRow_, *pdfRow_, *notesSection_;
  // The status line: who can open the page, its header title, and how it keeps up or what it sends.
  settings::pages::SymbolMark *visibilityMark_, *troubleMark_;
  QLabel *preview_, *headerTitle_, *status_, *url_, *troubleText_, *hint_, *pdfTitle_, *notesCount_,
      *noNotes_, *flash_, *progress_;
  QPushButton *copyLink_, *open_, *signInTrouble_, *eye_, *signIn_, *publish_, *unpublish_, *save_, *again_,
      *stickAll_, *clear_;
  std::vector<QPushButton*> choices_;
  QLineEdit* password_;
  // The password's row in its field box, faint while the password is not enough.
  QWidget* passwordBox_;
  QCheckBox *notes_, *live_, *pdfs_, *mark_;
  // Spinners: an upload of a page not yet up, one of a page that is up, and a change of settings
  // being saved.
  QWidget *uploading_, *uploadingAgain_, *applying_;
  // The flash after its tick.
  QWidget* flashed_;
  QWidget* notesBox_;
  QVBoxLayout* notesList_;
  std::vector<shell::VisitorNote> shownNotes_;
};

}  // namespace account
