/*
 * Turns a symbol name into an icon of the desktop's icon theme by way of a fixed table of name
 * pairs. The function keeps no icons of its own: each call searches the table and asks
 * QIcon::fromTheme again, so the result follows the theme in force at the time of the call.
 */
#include "app/look/Symbols.h"

#include <utility>

namespace look {

QIcon symbolIcon(const QString& symbol) {
  // Left is the symbol name, right the theme icon's name. Several symbols may share an icon, as
  // "doc", "doc.text" and "doc.richtext" do, so the table cannot be read backwards. The strings
  // are read as Latin-1, so new entries should stay within plain ASCII.
  static const std::pair<const char*, const char*> table[] = {
      {"globe", "web-browser-symbolic"},
      {"play.rectangle", "video-x-generic-symbolic"},
      {"book.closed", "accessories-dictionary-symbolic"},
      {"doc.text", "x-office-document-symbolic"},
      {"chevron.left.forwardslash.chevron.right", "text-x-script-symbolic"},
      {"bubble.left", "chat-message-new-symbolic"},
      {"photo", "image-x-generic-symbolic"},
      {"doc.richtext", "x-office-document-symbolic"},
      {"quote.opening", "format-text-plaintext-symbolic"},
      {"diamond", "emblem-documents-symbolic"},
      {"rectangle.stack", "view-paged-symbolic"},
      {"doc.plaintext", "text-x-generic-symbolic"},
      // The viewers' bar buttons.
      {"chevron.left", "go-previous-symbolic"},
      {"xmark", "window-close-symbolic"},
      {"safari", "web-browser-symbolic"},
      {"plus.rectangle.on.rectangle", "list-add-symbolic"},
      {"arrow.counterclockwise", "edit-undo-symbolic"},
      // Zotero's item types.
      {"book", "accessories-dictionary-symbolic"},
      {"books.vertical", "accessories-dictionary-symbolic"},
      {"character.book.closed", "accessories-dictionary-symbolic"},
      {"doc", "x-office-document-symbolic"},
      {"doc.badge.clock", "x-office-document-symbolic"},
      {"newspaper", "x-office-document-symbolic"},
      {"magazine", "x-office-document-symbolic"},
      {"film", "video-x-generic-symbolic"},
      {"video", "video-x-generic-symbolic"},
      {"tv", "video-x-generic-symbolic"},
      {"mic", "audio-x-generic-symbolic"},
      {"waveform", "audio-x-generic-symbolic"},
      {"radio", "audio-x-generic-symbolic"},
      {"dot.radiowaves.left.and.right", "audio-x-generic-symbolic"},
      {"envelope", "mail-unread-symbolic"},
      {"envelope.open", "mail-read-symbolic"},
      {"message", "chat-message-new-symbolic"},
      {"text.bubble", "chat-message-new-symbolic"},
      {"bubble.left.and.bubble.right", "chat-message-new-symbolic"},
      {"paintpalette", "applications-graphics-symbolic"},
      {"map", "mark-location-symbolic"},
      {"tablecells", "x-office-spreadsheet-symbolic"},
      {"rectangle.inset.filled.and.person.filled", "x-office-presentation-symbolic"},
      // The export panel's buttons and the import panel's paperclip.
      {"text.alignleft", "format-justify-left-symbolic"},
      {"quote.bubble", "format-text-plaintext-symbolic"},
      {"curlybraces", "text-x-generic-symbolic"},
      {"list.bullet.rectangle", "view-list-symbolic"},
      {"square.and.arrow.down", "document-save-symbolic"},
      {"paperclip", "mail-attachment-symbolic"},
      // The Sync section's.
      {"exclamationmark.triangle", "dialog-warning-symbolic"},
      {"person.2", "system-users-symbolic"},
      {"checkmark.circle", "emblem-ok-symbolic"},
      {"ellipsis.circle", "view-more-symbolic"},
  };
  // The whole name must match, case included: "book" does not catch "book.closed". The first match
  // ends the search, so a second entry for the same name would have no effect. A listed name can
  // still give a null icon when the theme has no such icon.
  for (const auto& [name, icon] : table)
    if (symbol == QLatin1String(name)) return QIcon::fromTheme(QLatin1String(icon));
  // Unlisted names, the empty string among them, end here, so callers should be ready to test
  // isNull().
  return {};
}

}  // namespace look
