/*
 * Builds a modal dialog from the prompt's texts, runs it to its end and returns what was typed
 * only when it was accepted.
 */
#include "app/prompts/Prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

std::optional<std::string> runPasswordPrompt(const PasswordPrompt& prompt) {
  QDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(prompt.title));
  auto* column = new QVBoxLayout(&dialog);
  for (const auto* text : {&prompt.title, &prompt.message}) {
    auto* label = new QLabel(QString::fromStdString(*text));
    // QLabel would otherwise guess the format, and a message holding tags would be drawn as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  auto* field = new QLineEdit;
  field->setEchoMode(QLineEdit::Password);
  field->setPlaceholderText(QString::fromStdString(prompt.placeholder));
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QString::fromStdString(prompt.button), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);
  // Blocks in a nested event loop. Escape and closing the window reject as Cancel does, so they
  // answer none; accepting an empty field answers an empty string instead.
  bool accepted = dialog.exec() == QDialog::Accepted;
  std::optional<std::string> typed;
  if (accepted) typed = field->text().toStdString();
  field->clear();
  return typed;
}

}  // namespace shell
