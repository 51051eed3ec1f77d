// The Zotero client: where requests go (the desktop application's local server or the web API under
// the user's key), the account kept in the keychain, the one road of every API request with its
// shared wait after Zotero asks to slow down, the library lookups, PDFs, citations and the search
// for a text's references. Answers are read by the core. Main thread; answers come later through
// callbacks, never before the call returns.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/sheets/Sheet.h"
#include "common/result.h"
#include "service/zotero.h"

namespace platform {
class Clock;
class SecretStore;
}  // namespace platform
namespace shell {
class Defaults;
}
namespace services {
class Exchange;
}

namespace zotero {

enum class Source { app, web };

struct Problem {
  enum class Kind { busy, notRunning, notAllowed, gone, failed, noKey, readOnly };
  Kind kind = Kind::failed;
  long long seconds = 0;  // busy only
  bool operator==(const Problem&) const = default;
  static Problem busy(long long seconds) { return {Kind::busy, seconds}; }
};

template <class T>
using Result = vova::Result<T, Problem>;
using Item = service::ZoteroItem;
using Query = std::vector<std::pair<std::string, std::string>>;

// Settings, read afresh at every call.
bool isOn(const shell::Defaults& defaults);
Source source(const shell::Defaults& defaults);
// "zoteroWebAddress" and "zoteroLocalAddress", with their defaults.
QUrl webAddress(const shell::Defaults& defaults);
QUrl localAddress(const shell::Defaults& defaults);
std::string message(const Problem& problem, Source source);
std::string telemetryValue(const Problem& problem);
// Keys of items and attachments are letters and digits; anything else never enters a path or link.
bool isKey(std::string_view key);
// "zotero://select/library/items/KEY"; none for a key that is not one.
std::optional<std::string> selectLink(std::string_view key);
// Whether some application opens zotero:// links.
bool appInstalled();
// The folder to offer as Zotero's data folder for a file: the parent of the "storage" folder the
// file lies under, else the parent of the file's folder.
std::string dataFolder(const std::string& file);
// The kept data folder ("zoteroFolder") when `file`, links resolved, lies inside it.
std::optional<std::string> folderAccess(const shell::Defaults& defaults, const std::string& file);
void keepFolder(shell::Defaults& defaults, const std::string& folder);

struct Account {
  std::string key;
  long long userID = 0;
  std::string username;
  bool operator==(const Account&) const = default;
  std::string json() const;
  static std::optional<Account> read(std::string_view json);
};
inline constexpr const char* kAccountService = "com.veziviv.vovadavare.zotero";
inline constexpr const char* kAccountKey = "web API";

struct Child {
  std::string key;
  std::variant<service::ZoteroNote, service::ZoteroAttachment> kind;
};
struct Around {
  struct Collection {
    std::string key;
    std::string path;
    bool operator==(const Collection&) const = default;
  };
  struct Related {
    std::string key;
    std::string title;
    std::string line;
    bool operator==(const Related&) const = default;
  };
  std::vector<Collection> collections;
  std::vector<Related> related;
};
struct Style {
  std::string id;
  std::string name;
};
const std::vector<Style>& styles();
// The style "zoteroStyle" names, else the first.
Style currentStyle(const shell::Defaults& defaults);

class Client : public QObject {
 public:
  Client(shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets, platform::Clock& clock,
         QObject* parent = nullptr);
  ~Client() override;

  shell::Defaults& defaults() { return defaults_; }
  platform::Clock& clock() { return clock_; }
  services::Exchange& exchange() { return *exchange_; }
  Source source() const;
  std::string message(const Problem& problem) const;

  // The stored account: the keychain is read once, then the kept value answers.
  void account(std::function<void(std::optional<Account>)> done);
  void saveAccount(const Account& account, std::function<void()> done = {});
  void forgetAccount(std::function<void()> done = {});
  // Checks the key with the web API and keeps the account it belongs to.
  void connect(const std::string& key, std::function<void(Result<Account>)> done);

  // One GET of the API, relative to the source's base. `timeout` in seconds.
  void get(const std::string& path, const Query& query, bool retry, double timeout,
           std::function<void(Result<QByteArray>)> done);
  // A file's bytes into `folder`, at most `limit` bytes, streamed; answers the file's path.
  void getFile(const std::string& path, const std::string& into, qint64 limit,
               std::function<void(Result<std::optional<std::string>>)> done);
  // Seconds until web requests may go again (0 when they may).
  double waitLeft() const;

  // Lookups.
  void findItems(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                 std::function<void(std::optional<Item>)> done);
  void recentItems(const std::string& text, int limit, std::function<void(Result<std::vector<Item>>)> done);
  void item(const std::string& key, std::function<void(Result<std::optional<Item>>)> done);
  void children(const std::string& key, std::function<void(Result<std::vector<Child>>)> done);
  void around(const std::optional<core::cite::Record>& record, std::function<void(Around)> done);
  // The item's PDF: a file of the local data folder, or a copy downloaded from the web API. No path
  // and no problem: the item has no PDF.
  void findPDF(const Item& item,
               std::function<void(std::optional<std::string>, std::optional<Problem>)> done);
  void citation(const std::string& key, const std::string& style,
                std::function<void(std::optional<service::ZoteroCited>)> done);
  // The library items a text cites, searched query by query until `limit` (or one per line) match.
  void findCited(const std::string& text, int limit, bool perLine,
                 std::function<void(Result<std::vector<Item>>)> done);

  // Where downloaded PDFs are kept, and the bound of that folder.
  std::string cacheFolder;
  qint64 cacheBound = 1LL << 30;
  qint64 fileBound = 256LL << 20;

 private:
  void send(const std::string& path, const Query& query, bool retry, double timeout,
            std::optional<std::string> into, qint64 limit, std::function<void(Result<QByteArray>)> done);
  void collectionPages(std::shared_ptr<std::vector<std::string>> pages, std::vector<std::string> keys,
                       std::function<void(std::vector<service::ZoteroCollection>)> done);
  void citedStep(std::shared_ptr<std::vector<std::string>> queries, size_t at, std::string text,
                 size_t wanted, std::shared_ptr<std::vector<Item>> pool, std::vector<Item> matched,
                 std::function<void(Result<std::vector<Item>>)> done);
  void keepCacheBounded();

  shell::Defaults& defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;
  platform::Clock& clock_;
  services::Exchange* exchange_;
  std::optional<std::optional<Account>> account_;
  std::vector<std::function<void(std::optional<Account>)>> waitingForAccount_;
  std::optional<double> notBefore_;  // on the clock; web requests wait until then
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The items of an answer, as the core reads them; none for an unreadable answer.
std::vector<Item> readItems(const QByteArray& answer);
// The card of an item; a plain paper card when the core can't make one.
sheets::Card itemCard(const Item& item);

}  // namespace zotero
