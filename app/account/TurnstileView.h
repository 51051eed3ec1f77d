// The captcha the maker's service asks for before it makes an account or mails a reset code: its
// own page, shown in a web view with a transparent background, posts each token it passes to the
// handler "turnstile". Built into the viewers' library, which carries the web engine.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

class QWidget;

namespace account {

// The page under `host` at "account/turnstile" in a new web view inside `parent`, with a profile
// of its own that keeps nothing; every non-empty text the page posts reaches `passed`.
QWidget* makeTurnstile(const QUrl& host, QWidget* parent, std::function<void(const std::string&)> passed);

}  // namespace account
