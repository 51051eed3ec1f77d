/*
 * Runs the app's web reader, its download folder and its link previews against a local Python
 * server that plays the public hosts. The suite starts one server and one reader, and the reader's
 * host map sends public addresses to that server, so the tests can use links in their usual form.
 * The fixture gives each test its own cache and runtime folders and a new preview maker over the
 * shared reader. Its helpers start a request, run the event loop until the callback has come and
 * hand back the answer. A downloaded file stays until the test releases it, after which the folder
 * is expected to be empty.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/cards/DOIRecords.h"
#include "app/cards/LinkPreviews.h"
#include "app/tests/qt_support.h"
#include "app/web/Downloads.h"
#include "app/web/Web.h"
#include "core/json/reader.h"

namespace web {
namespace web_test {

namespace fs = std::filesystem;
using canvas::LinkCards::Preview;
using sheets::Card;

// Every public host the previews ask, and the hostile answers, on one python3 aiohttp server.
class Fake {
 public:
  // The server is given the temporary folder as its argument and prints its port as its first
  // line. If no line comes within twenty seconds, port stays 0.
  Fake() {
    process_.start("/usr/bin/python3", {VOVA_SOURCE_DIR "/app/tests/web_fake.py", folder_.path()});
    if (process_.waitForReadyRead(20000)) port = process_.readLine().trimmed().toInt();
  }
  ~Fake() {
    // The process is stopped and waited for here, before the members go, so the temporary folder
    // is not removed while the server still runs.
    process_.kill();
    process_.waitForFinished();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  QUrl at(const std::string& path) const { return QUrl(QString::fromStdString(base() + path)); }
  // The paths asked so far, in order.
  std::vector<std::string> paths() const {
    // The request log holds one JSON object a line. A line that does not parse is skipped, one
    // without a path gives an empty string, and a log that is not there gives an empty list.
    std::vector<std::string> out;
    std::ifstream in((folder_.path() + "/requests.jsonl").toStdString());
    for (std::string line; std::getline(in, line);)
      if (auto v = core::json::parse(line)) out.emplace_back(v->get("path").as_string().value_or(""));
    return out;
  }
  // Deletes the log so that paths() starts from nothing; a log that does not exist yet is no
  // error.
  void forget() const { fs::remove((folder_.path() + "/requests.jsonl").toStdString()); }
  int port = 0;

 private:
  QTemporaryDir folder_;
  QProcess process_;
};

// Runs the event loop until `ready` holds, at most thirty seconds.
template <class F>
bool waitUntil(F ready) {
  // A steady clock, so a change of the system time neither shortens nor stretches the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Network answers and timers arrive through the event loop, so it has to run here for `ready`
    // to change; sleeping instead would hold them up.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A DOI look-up that answers at once with a given record.
class Records : public cards::LinkCards::DOIRecords {
 public:
  std::optional<std::string> record;
  std::vector<std::string> asked;
  // Calls done before returning, so code that asks for a record must cope with the answer coming
  // inside its own call.
  void recordForDOI(const std::string& doi, std::function<void(std::optional<std::string>)> done) override {
    asked.push_back(doi);
    done(record);
  }
};

class WebTest : public ::testing::Test {
 protected:
  // One fake and one reader for the whole suite: Qt keeps a network manager's worker objects until
  // its thread winds down, so the reader lives as long as the program.
  static void SetUpTestSuite() {
    // The application object has to exist before the process and the network reader, which both
    // rely on Qt's event handling.
    apptest::ensureApp();
    // The pointers are static, so a second set-up with the server still running keeps what is
    // there.
    if (fake) return;
    fake = new Fake;
    // Each listed host is mapped to the server's own address; a host left out of this list would
    // be asked for real, as HostsAreRewrittenBeforeSending shows with elsewhere.org.
    std::map<std::string, std::string> hosts;
    for (const char* host :
         {"www.youtube.com", "i.ytimg.com", "export.arxiv.org", "api.crossref.org", "api.github.com",
          "publish.twitter.com", "public.api.bsky.app", "en.wikipedia.org", "arxiv.org", "doi.org",
          "github.com", "x.com", "bsky.app", "example.org", "avatars.example"})
      hosts[host] = fake->base();
    reads = new Web(hosts);
    // The fake is one Python process: on a loaded machine it can be starved for longer than the ten
    // seconds a quiet transfer is given in the app.
    reads->fetchTimeoutMs = 25'000;
  }
  static void TearDownTestSuite() {
    // Stops the server only; the reader is left alone for the reason given above SetUpTestSuite.
    delete fake;
    fake = nullptr;
  }
  WebTest() {
    // Both variables are set before the downloads and the previews are used, so that what they
    // write lands in this test's temporary folders and not in the user's.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    Downloads::empty();
    previews = std::make_unique<LinkPreviews>(*reads, records);
    // Stands in for the real PDF reader and looks at the first five bytes only. The buffer starts
    // as zeros, so a file that is shorter or cannot be opened fails the comparison and counts as
    // no PDF.
    previews->readPdf = [](const std::string& path) -> std::optional<canvas::MarkdownPages::PdfPreview> {
      std::ifstream in(path);
      std::string head(5, '\0');
      in.read(head.data(), 5);
      if (head != "%PDF-") return std::nullopt;
      return canvas::MarkdownPages::PdfPreview{.title = "Paper", .site = "PDF", .detail = "1 page"};
    };
  }
  ~WebTest() override {
    // The bound is static and one test lowers it to 1500, so it is put back to 1,073,741,824 after
    // every test, even one that stopped at a failed assertion.
    Downloads::mostKept = int64_t{1} << 30;
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
  }

  // Empty both when the reader refuses and when the wait gives up; only the second also fails the
  // test here.
  std::optional<Response> fetch(Request request) {
    // Shared, so an answer that comes after the wait gave up writes nowhere it should not.
    struct Answer {
      std::optional<Response> answer;
      // Kept apart from the answer, because an empty optional is itself a valid answer and cannot
      // show whether the callback has come.
      bool came = false;
    };
    auto got = std::make_shared<Answer>();
    reads->fetch(std::move(request), [got](std::optional<Response> a) {
      got->answer = std::move(a);
      got->came = true;
    });
    EXPECT_TRUE(waitUntil([&] { return got->came; }));
    return got->answer;
  }
  // Returns the path of the kept file, or nothing when the download was refused. The caller must
  // pass the path to Downloads::release, or the file goes on counting in leftInDownloads().
  std::optional<std::string> download(const std::string& path, qint64 limit = 1'000'000,
                                      Progress progress = {},
                                      std::vector<std::string> accept = {"application/pdf",
                                                                         "application/octet-stream"}) {
    struct Answer {
      std::optional<std::string> file;
      bool came = false;
    };
    auto got = std::make_shared<Answer>();
    reads->download(fake->at(path), std::move(accept), limit, std::move(progress),
                    [got](std::optional<std::string> f) {
                      got->file = std::move(f);
                      got->came = true;
                    });
    EXPECT_TRUE(waitUntil([&] { return got->came; }));
    return got->file;
  }
  Preview preview(const std::string& link) {
    // No separate flag is needed here: a preview that could not be made still arrives as a Preview
    // with `failed` set, so a filled optional means the callback has come.
    auto answer = std::make_shared<std::optional<Preview>>();
    previews->preview(QUrl(QString::fromStdString(link)), nullptr,
                      [answer](Preview p) { *answer = std::move(p); });
    EXPECT_TRUE(waitUntil([&] { return answer->has_value(); })) << link;
    return answer->value_or(Preview{});
  }
  // Counts folders as well as files, so 0 means that the folder made for a download is gone too. A
  // download folder that does not exist also gives 0.
  size_t leftInDownloads() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(Downloads::folder(), ec); !ec && it != fs::end(it);
         it.increment(ec))
      ++n;
    return n;
  }
  bool runtimeEmpty() const {
    // Hidden entries are listed as well, so a leftover whose name starts with a dot is not missed.
    return QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  // Declared ahead of the previews, because members are destroyed in reverse: the previews go
  // first and the folders are removed after them.
  QTemporaryDir cache, runtime;
  static inline Fake* fake = nullptr;
  static inline Web* reads = nullptr;
  // Shared with the previews, so a test can change the record between two previews and read back
  // which DOIs were asked.
  std::shared_ptr<Records> records = std::make_shared<Records>();
  std::unique_ptr<LinkPreviews> previews;
};

// Gives 0 both for no bytes and for bytes that are no readable picture, so a 0 in the tables below
// covers either.
int widthOf(const std::optional<QByteArray>& bytes) { return bytes ? QImage::fromData(*bytes).width() : 0; }

// --- one request ----------------------------------------------------------------------------------

TEST_F(WebTest, OnlyWhatTheCallerCanUseIsTaken) {
  // A port of 0 means the server never started; stopping here keeps that from showing up as twenty
  // wrong rows.
  ASSERT_GT(fake->port, 0);
  struct Case {
    std::string path;
    std::vector<std::string> accept;
    qint64 limit;
    // True refuses an answer that reaches the limit; false cuts it there and takes it.
    bool wholeOnly;
    std::optional<qint64> size;  // none: refused
    std::string type = {};
  };
  // Of the status rows only 200 is taken; 201 and 204 are refused although they report success. A
  // type is compared without regard to case and without its parameters, so "Text/HTML;
  // charset=UTF-8" passes as text/html. Ten redirects are followed and an eleventh is refused.
  const Case cases[] = {
      {"/status/200", {}, 100, true, 1, "text/plain"},
      {"/status/201", {}, 100, true, {}},
      {"/status/204", {}, 100, true, {}},
      {"/status/404", {}, 100, true, {}},
      {"/typed?type=image/png", {}, 100, true, 5, "image/png"},  // no prefixes: any type taken
      {"/typed?type=Text/HTML;%20charset=UTF-8", {"text/html"}, 100, true, 5, "text/html"},
      {"/typed?type=image/png", {"text/html", "application/xhtml"}, 100, true, {}},
      {"/bytes/3000", {}, 2000, true, {}},            // announced past the limit
      {"/bytes/3000?length=no", {}, 2000, true, {}},  // found past it while reading
      {"/bytes/2000", {}, 2000, true, {}},            // the limit itself counts as reached
      {"/bytes/2000", {}, 2000, false, 2000},         // whole when cut is fine
      {"/bytes/1999", {}, 2000, true, 1999},
      {"/bytes/300000?length=no", {}, 100000, false, 100000},
      {"/redirect/10", {}, 100, true, 7},
      {"/redirect/11", {}, 100, true, {}},
      {"/to-file", {}, 100000, true, {}},
      {"/endless", {}, 2'000'000, true, {}},
      {"/gz", {}, 5, false, 5},  // counted decoded
      {"/bomb", {}, 2'000'000, true, {}},
      {"/bomb", {}, 5'000'000, true, {}},
  };
  for (const Case& c : cases) {
    auto answer =
        fetch({.url = fake->at(c.path), .accept = c.accept, .limit = c.limit, .wholeOnly = c.wholeOnly});
    // Stops the test when one side is empty and the other is not, so the size can be read below
    // without a further check.
    ASSERT_EQ(answer.has_value(), c.size.has_value()) << c.path << " " << (answer ? answer->data.size() : -1);
    if (!answer) continue;
    EXPECT_EQ(answer->data.size(), *c.size) << c.path;
    if (!c.type.empty()) EXPECT_EQ(answer->type, c.type) << c.path;
  }
  // An endless page is cut where pages are, and its address is its own after redirects.
  auto cut =
      fetch({.url = fake->at("/endless"), .accept = {"text/html"}, .limit = 600'000, .wholeOnly = false});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->data.size(), 600'000);
  auto moved = fetch({.url = fake->at("/redirect/2")});
  ASSERT_TRUE(moved);
  // /redirect/2 leads to /redirect/1 and that to /redirect/0; the answer carries the last address,
  // not the one asked for.
  EXPECT_EQ(moved->url.path(), "/redirect/0");
  // Only web addresses are asked for at all.
  for (const char* other : {"file:///etc/passwd", "data:text/plain,hi", "qrc:/x"})
    EXPECT_FALSE(fetch({.url = QUrl(other)})) << other;
}

TEST_F(WebTest, TheAgentIsOursUnlessTheCallerNamesOne) {
  auto ours = fetch({.url = fake->at("/agent")});
  ASSERT_TRUE(ours);
  // The agent is written out in full here, while HostsAreRewrittenBeforeSending compares the same
  // page with kUserAgent, so a change to the constant needs a change to this line.
  EXPECT_EQ(ours->data.toStdString(), "Vovadavare/1.0 (macOS moodboard)");
  auto theirs = fetch({.url = fake->at("/agent"), .headers = {{"User-Agent", "Other/2"}}});
  ASSERT_TRUE(theirs);
  // The whole text has to match, so the caller's agent replaces ours and is not added to it.
  EXPECT_EQ(theirs->data, "Other/2");
}

TEST_F(WebTest, ProgressComesBeforeTheFirstByteAndEverySixtyFourKilobytes) {
  std::vector<std::optional<double>> unknown, known;
  ASSERT_TRUE(fetch({.url = fake->at("/bytes/200000?length=no"),
                     .limit = 1'000'000,
                     .progress = [&](std::optional<double> f) { unknown.push_back(f); }}));
  // 200,000 bytes hold three full steps of 65,536, which is 196,608; the 3,392 bytes left over
  // bring no further call.
  ASSERT_EQ(unknown.size(), 4u);  // before, then at 64K, 128K and 192K
  // Without an announced length there is no fraction to give, so the calls come with an empty
  // value.
  for (const auto& f : unknown) EXPECT_FALSE(f);
  ASSERT_TRUE(fetch({.url = fake->at("/bytes/200000"),
                     .limit = 1'000'000,
                     .progress = [&](std::optional<double> f) { known.push_back(f); }}));
  ASSERT_GE(known.size(), 2u);
  // With the length announced, the call made before any data already carries a fraction, 0.
  EXPECT_EQ(known.front(), 0.0);
  // Starts at 1 to compare each value with the one before; equal values would fail, so no step may
  // be reported twice.
  for (size_t i = 1; i < known.size(); ++i) {
    ASSERT_TRUE(known[i]);
    EXPECT_GT(*known[i], *known[i - 1]);
    EXPECT_LE(*known[i], 1.0);
  }
}

TEST_F(WebTest, HostsAreRewrittenBeforeSending) {
  // example.org is in the suite's map, so this https link is answered by the local server over
  // plain http.
  auto answer = fetch({.url = QUrl("https://example.org/agent")});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data.toStdString(), kUserAgent);
  // A host that is not in the map keeps its whole address, scheme and query included.
  EXPECT_EQ(reads->sent(QUrl("https://elsewhere.org/a?b=c")), QUrl("https://elsewhere.org/a?b=c"));
}

// --- downloads ------------------------------------------------------------------------------------

TEST_F(WebTest, ADownloadIsKeptOnlyWhenWholeAndOfAnAcceptedType) {
  struct Case {
    std::string path;
    qint64 limit;
    bool kept;
  };
  // Here a file of exactly the limit is kept: 1000 bytes pass a limit of 1000 and 1001 do not,
  // whether or not the length is announced. That differs from fetch with wholeOnly, which refuses
  // 2000 bytes at a limit of 2000.
  const Case cases[] = {
      {"/named/a.pdf?n=1000", 1000, true},
      {"/named/a.pdf?n=1001", 1000, false},
      {"/named/a.pdf?n=1001&length=no", 1000, false},
      {"/named/a.pdf?n=10&type=application/octet-stream", 1000, true},
      {"/named/a.pdf?n=10&type=text/html", 1000, false},
      {"/status/404", 1000, false},
      {"/to-file", 1000, false},
      {"/endless?type=application/pdf", 5'000'000, false},
      {"/bomb?type=application/pdf", 5'000'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = download(c.path, c.limit);
    EXPECT_EQ(file.has_value(), c.kept) << c.path;
    if (file) Downloads::release(*file);
    // A refused row has no path to release, so for those the download must have cleared away its
    // own partial file and folder.
    EXPECT_EQ(leftInDownloads(), 0u) << c.path;
  }
  EXPECT_TRUE(runtimeEmpty());
}

TEST_F(WebTest, AServersNameLandsCutToItsLastPartInAFolderOfItsOwn) {
  // The name parameter gives the header attachment; filename="../../.bashrc", with %22 standing
  // for the quotes. Asked twice to see two downloads with the same name kept apart.
  auto first = download("/named/x/paper.pdf?name=attachment;%20filename=%22../../.bashrc%22");
  auto second = download("/named/x/paper.pdf?name=attachment;%20filename=%22../../.bashrc%22");
  auto unnamed = download("/named/x/paper.pdf");
  ASSERT_TRUE(first && second && unnamed);
  // Both sides are made canonical, since a temporary folder may be reached through a symbolic link
  // and the plain texts would then differ.
  std::string root = fs::weakly_canonical(Downloads::folder()).string();
  EXPECT_EQ(fs::path(*first).filename(), ".bashrc");
  // Two levels up from the file is the download folder itself, so the steps upward in the
  // suggested name have led nowhere.
  EXPECT_EQ(fs::weakly_canonical(fs::path(*first).parent_path().parent_path()).string(), root);
  EXPECT_NE(fs::path(*first).parent_path(), fs::path(*second).parent_path());
  // With no name suggested, the last part of the address is used.
  EXPECT_EQ(fs::path(*unnamed).filename(), "paper.pdf");
  // Masked to the permission bits and compared whole: the owner may do everything, the group and
  // others nothing.
  EXPECT_EQ(fs::status(fs::path(*first).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& f : {*first, *second, *unnamed}) Downloads::release(f);
  EXPECT_EQ(leftInDownloads(), 0u);
  EXPECT_TRUE(runtimeEmpty());
}

TEST_F(WebTest, DownloadProgressRisesByHundredthsOrSaysNothing) {
  std::vector<std::optional<double>> known, unknown;
  auto a =
      download("/named/a.pdf?n=5000000", 10'000'000, [&](std::optional<double> f) { known.push_back(f); });
  auto b = download("/named/a.pdf?n=500000&length=no", 10'000'000,
                    [&](std::optional<double> f) { unknown.push_back(f); });
  ASSERT_TRUE(a && b);
  ASSERT_FALSE(known.empty());
  for (size_t i = 0; i < known.size(); ++i) {
    ASSERT_TRUE(known[i]);
    EXPECT_LE(*known[i], 1.0);
    // Multiplied by 100 the value has to be a whole number, so 0.37 passes and 0.375 does not. As
    // the values also have to rise, a download reports at most 101 of them, from 0 to 1.
    EXPECT_DOUBLE_EQ(*known[i] * 100, std::round(*known[i] * 100));
    if (i) EXPECT_GT(*known[i], *known[i - 1]);
  }
  // The last call reports the full file, so a progress bar fed by it ends at its end.
  EXPECT_EQ(known.back(), 1.0);
  // Checked before the loop, which would pass without a single call; the callback is expected to
  // come even when the fraction is not known.
  ASSERT_FALSE(unknown.empty());
  for (const auto& f : unknown) EXPECT_FALSE(f);
}

TEST_F(WebTest, TheDownloadFolderHoldsAtMostItsBound) {
  // Two files of 1000 bytes would make 2000 and pass this bound, while either of them fits alone.
  // The fixture's destructor puts the usual bound back.
  Downloads::mostKept = 1500;
  auto first = download("/named/a.pdf?n=1000");
  ASSERT_TRUE(first);
  EXPECT_FALSE(download("/named/b.pdf?n=1000"));  // would pass the bound with the first still there
  // Releasing the first file gives its 1000 bytes back to the bound, so the same request that was
  // just refused now goes through.
  Downloads::release(*first);
  auto again = download("/named/b.pdf?n=1000");
  ASSERT_TRUE(again);
  Downloads::release(*again);
  EXPECT_EQ(leftInDownloads(), 0u);
}

TEST(DownloadNames, SuggestionsAreCutToOneSafeName) {
  struct Case {
    const char* disposition;
    const char* url;
    std::string name;
  };
  // Both slashes and backslashes divide a name, and only the last part stays. The encoded
  // filename* wins over the plain filename, and a zero character is dropped. A name of ".." gives
  // way to the decoded end of the address; when both the name and the address end in a slash,
  // "download" is left.
  const Case cases[] = {
      {"attachment; filename=\"../../.bashrc\"", "https://a.org/p.pdf", ".bashrc"},
      {"attachment; filename=..\\..\\evil.pdf", "https://a.org/p.pdf", "evil.pdf"},
      {"attachment; filename=\"a\\\"b.pdf\"", "https://a.org/p.pdf", "a\"b.pdf"},
      {"attachment; filename=\"plain.pdf\"; filename*=UTF-8''caf%C3%A9.pdf", "https://a.org/p.pdf",
       "café.pdf"},
      {"attachment; filename*=UTF-8''..%2F..%2Fx%00y.pdf", "https://a.org/p.pdf", "xy.pdf"},
      {"attachment; filename=\"..\"", "https://a.org/dir/paper%20one.pdf", "paper one.pdf"},
      {"attachment; filename=\"a/\"", "https://a.org/dir/", "download"},
      {"inline", "https://a.org/x.pdf", "x.pdf"},
  };
  for (const Case& c : cases) {
    // "inline" suggests no name, and the empty text passed on in its place makes fileName turn to
    // the address.
    auto suggested = Downloads::suggestedName(c.disposition).value_or("");
    EXPECT_EQ(Downloads::fileName(suggested, QUrl(c.url)), c.name) << c.disposition;
  }
  // 300 letters and ".pdf" make 304 bytes, which are cut to 255.
  std::string longName(300, 'a');
  longName += ".pdf";
  EXPECT_EQ(Downloads::fileName(longName, QUrl()).size(), 255u);
  // 254 letters and the two bytes of é make 256. A cut at 255 would fall inside the é, so the name
  // ends before it, at 254.
  EXPECT_EQ(Downloads::fileName(std::string(254, 'a') + "é", QUrl()).size(), 254u);  // never half a character
}

// --- previews -------------------------------------------------------------------------------------

TEST_F(WebTest, EachKindGivesItsPreviewAndFallsBackDownToThePlaceholder) {
  struct Case {
    std::string link;
    Card::Kind kind;
    std::string title, site;
    int picture = 0, icon = 0;  // widths; 0: none
    bool failed = false;
    // Left empty, these are not compared at all; an empty value here does not claim that the
    // preview has none.
    std::optional<std::string> byline = {}, detail = {};
  };
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=omqAAAAAAAA", Card::Kind::video, "A Talk", "YouTube", 8, 0, false,
       "Chan"},
      {"https://www.youtube.com/watch?v=onqAAAAAAAA", Card::Kind::video, "A Talk", "YouTube", 4},
      {"https://www.youtube.com/watch?v=onnAAAAAAAA", Card::Kind::video, "A Talk", "YouTube", 0},
      {"https://www.youtube.com/watch?v=nmqAAAAAAAA", Card::Kind::video, "YouTube video", "YouTube", 8},
      {"https://www.youtube.com/watch?v=omqsAAAAAAA", Card::Kind::video, "A Talk", "YouTube", 8},
      {"https://www.youtube.com/watch?v=nnnAAAAAAAA", Card::Kind::page, "youtube.com",
       "https://www.youtube.com/watch?v=nnnAAAAAAAA", 0, 0, true},
      {"https://en.wikipedia.org/wiki/Engine", Card::Kind::article, "Engine", "Wikipedia", 5, 0, false,
       "A machine"},
      {"https://arxiv.org/abs/2101.00001", Card::Kind::paper, "Reading Pictures", "arXiv", 0, 0, false,
       "Ada Lovelace and Alan Turing", "arXiv:2101.00001 · 2021"},
      {"https://arxiv.org/abs/2101.99999", Card::Kind::page, "Page of /abs/2101.99999", "arxiv.org", 5},
      {"https://github.com/ada/engine",
       Card::Kind::repo,
       "ada/engine",
       "github.com",
       0,
       5,
       false,
       {},
       "★ 1.2k · C++"},
      {"https://x.com/ada/status/1", Card::Kind::post, "Ada", "x.com", 0, 0, false, "@ada"},
      {"https://bsky.app/profile/ada.bsky.social/post/3kpost", Card::Kind::post, "Ada", "bsky.app", 5, 5,
       false, "@ada.bsky.social"},
      {"https://bsky.app/profile/did:plc:ada/post/3kpost", Card::Kind::post, "Ada", "bsky.app", 5, 5},
      {"https://bsky.app/profile/did:plc:other/post/3kpost", Card::Kind::page,
       "Page of /profile/did:plc:other/post/3kpost", "bsky.app", 5},
      {"https://example.org/avatar/cat.png", Card::Kind::image, "cat", "example.org", 5},
      {"https://example.org/notapicture.png", Card::Kind::page, "Page of a picture", "example.org", 5},
      {"https://example.org/named/paper.pdf?n=100", Card::Kind::pdf, "Paper", "PDF", 0},
      {"https://example.org/doc.pdf", Card::Kind::page, "Page of /doc.pdf", "example.org", 5},
      {"https://example.org/lie.pdf", Card::Kind::page, "example.org", "https://example.org/lie.pdf", 0, 0,
       true},
      {"https://example.org/somewhere", Card::Kind::page, "Page of /somewhere", "example.org", 5},
      {"https://example.org/gone", Card::Kind::page, "example.org", "https://example.org/gone", 0, 0, true},
  };
  for (const Case& c : cases) {
    Preview p = preview(c.link);
    EXPECT_EQ(p.kind, c.kind) << c.link;
    EXPECT_EQ(p.title, c.title) << c.link;
    EXPECT_EQ(p.site, c.site) << c.link;
    EXPECT_EQ(widthOf(p.picture), c.picture) << c.link;
    EXPECT_EQ(widthOf(p.icon), c.icon) << c.link;
    EXPECT_EQ(p.failed, c.failed) << c.link;
    if (c.byline) EXPECT_EQ(p.byline, c.byline) << c.link;
    if (c.detail) EXPECT_EQ(p.detail, c.detail) << c.link;
    // A PDF preview and no other carries a file, and the receiver then owns its release, which the
    // next line does.
    EXPECT_EQ(p.file.has_value(), c.kind == Card::Kind::pdf) << c.link;
    if (p.file) Downloads::release(*p.file);
  }
  EXPECT_EQ(leftInDownloads(), 0u);
  EXPECT_TRUE(runtimeEmpty());
}

TEST_F(WebTest, ABlueskyHandleIsResolvedFirstAndADidIsNot) {
  fake->forget();
  preview("https://bsky.app/profile/ada.bsky.social/post/3kpost");
  auto asked = fake->paths();
  // Checked first, because the two lines below read both entries.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_TRUE(asked[0].starts_with("/xrpc/com.atproto.identity.resolveHandle?handle=ada.bsky.social"))
      << asked[0];
  EXPECT_TRUE(asked[1].starts_with("/xrpc/app.bsky.feed.getPosts")) << asked[1];
  // Clears the log again, so the paths read next belong to the second link alone.
  fake->forget();
  preview("https://bsky.app/profile/did:plc:ada/post/3kpost");
  asked = fake->paths();
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(asked[0].starts_with("/xrpc/app.bsky.feed.getPosts")) << asked[0];
  // Looks at the whole log and not just its first entry, so a look-up of the handle made later
  // would be caught too.
  for (const auto& path : asked) EXPECT_FALSE(path.starts_with("/xrpc/com.atproto")) << path;
}

TEST_F(WebTest, APapersRecordTakesItsAbstractOnlyWhenItHasNone) {
  struct Case {
    std::optional<std::string> record;
    std::optional<std::string> abstract;
  };
  // The first record has no abstractNote and is given the paper's abstract, "We show things."; the
  // second keeps "Their own words"; with no record the preview carries none.
  const Case cases[] = {
      {R"({"type":"journalArticle","fields":{"title":"A Paper"}})", "We show things."},
      {R"({"type":"journalArticle","fields":{"abstractNote":"Their own words"}})", "Their own words"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    records->record = c.record;
    Preview p = preview("https://doi.org/10.1234/abc");
    EXPECT_EQ(p.kind, Card::Kind::paper);
    EXPECT_EQ(p.title, "A Paper");
    // The card's own summary stays the paper's abstract in all three rows, also when the record
    // brings different words.
    EXPECT_EQ(p.summary, "We show things.");
    EXPECT_EQ(p.detail, "2020 · doi:10.1234/abc");
    ASSERT_EQ(p.record.has_value(), c.record.has_value());
    if (p.record) EXPECT_EQ(p.record->get("fields").get("abstractNote").as_string(), c.abstract);
  }
  // One look-up for each of the three previews, with the bare DOI and not the doi.org address.
  EXPECT_EQ(records->asked, std::vector<std::string>(3, "10.1234/abc"));
  // A paper Crossref does not know goes to its page, without the record.
  records->record = R"({"type":"journalArticle","fields":{}})";
  Preview page = preview("https://doi.org/10.1234/missing");
  EXPECT_EQ(page.kind, Card::Kind::page);
  EXPECT_EQ(page.title, "Page of /10.1234/missing");
  EXPECT_FALSE(page.record);
}

TEST_F(WebTest, TheBestThumbnailWinsEvenWhenTheOtherCameFirst) {
  fake->forget();
  Preview p = preview("https://www.youtube.com/watch?v=omqsAAAAAAA");
  // The width tells which thumbnail was kept: the better one is 8 wide, and the one used in its
  // absence is 4 wide in the table above.
  EXPECT_EQ(widthOf(p.picture), 8);
}

}  // namespace web_test
}  // namespace web
