// What all web views share: the GL context, made with the first web profile rather than at start
// (made at start it loads the GL driver, some 57 MiB under a software renderer, into a process that
// may never show a page), the one profile and the quote finder.
#pragma once

#include <QString>
#include <string>

class QObject;
class QWebEngineProfile;

namespace cards {

// Before the application object: holds the shared context's place, so Qt WebEngine does not make
// it as the application starts.
void deferSharedContext();

// A new web profile, with the shared context made first: Chromium looks for it as it starts.
// Every web profile is made through here.
QWebEngineProfile* newWebProfile(QObject* parent);

// The one profile of every web view: no storage name, so off the record.
QWebEngineProfile& webViewProfile();

// The one quote finder of the viewers (scripts/quote_finder.js) called with `words`: marks them on
// the page and answers true when found. To be run in the application's script world.
QString quoteFinderCall(const std::string& words);

}  // namespace cards
