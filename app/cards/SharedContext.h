// The GL context all web views share, made with the first web profile rather than at start: made
// at start it loads the GL driver (some 57 MiB under a software renderer) into a process that may
// never show a page.
#pragma once

class QObject;
class QWebEngineProfile;

namespace cards {

// Before the application object: holds the shared context's place, so Qt WebEngine does not make
// it as the application starts.
void deferSharedContext();

// A new web profile, with the shared context made first: Chromium looks for it as it starts.
// Every web profile is made through here.
QWebEngineProfile* newWebProfile(QObject* parent);

}  // namespace cards
