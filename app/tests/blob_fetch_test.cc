// A blob's HTTP answer read as it arrives: each framing of the body, informational answers before
// the real one, the cap, and answers a hostile service might send, whole and a byte at a time.
#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTcpServer>
#include <string>

#include "app/sync/BlobFetch.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"

namespace syncing {
namespace blob_fetch_test {

using State = HttpAnswer::State;

// One answer as the service would send it, with the outcome expected of it. The body is compared
// only when the state is Done.
struct Case {
  const char* name;
  std::string bytes;
  bool closes;  // the connection ends after the bytes
  State state;
  // Zero means the status is not checked, as in the cases whose final head is never accepted.
  int status = 0;
  std::string body = {};
};

TEST(HttpAnswerTest, ReadsEachFramingAndRefusesWhatItCannotRead) {
  // Longer than the 64 bytes each answer may hold. Chunk sizes are hexadecimal, so the "64" before
  // it in the chunked case means 100 bytes: the chunk is well formed and only the cap can refuse
  // it.
  const std::string big(100, 'x');
  // The announced length of 65 is one byte over the cap and no body follows, so the head alone
  // must settle that case. The endless head carries 71680 filler bytes and is never closed, so it
  // has to be refused for its size.
  const Case cases[] = {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", false, State::Done, 200,
       "hello"},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
       "1\r\n\r\n",
       false, State::Done, 200, "hello world"},
      {"to the end", "HTTP/1.0 200 OK\r\n\r\nall of it", true, State::Done, 200, "all of it"},
      {"after a continue",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false,
       State::Done, 404, "no"},
      {"no reason phrase, empty body", "HTTP/1.1 204\r\n\r\n", false, State::Done, 204, ""},
      {"announced past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false, State::TooLarge,
       200},
      {"chunks past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + big + "\r\n",
       false, State::TooLarge, 200},
      {"streamed past the cap", "HTTP/1.1 200 OK\r\n\r\n" + big, false, State::TooLarge, 200},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf", true, State::Unreadable, 200},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Unreadable},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", false,
       State::Unreadable, 200},
      {"a chunk size that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       State::Unreadable, 200},
      {"a chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n",
       false, State::Unreadable, 200},
      {"a head without end", "HTTP/1.1 200 OK\r\nX: " + std::string(70 << 10, 'a'), false, State::Unreadable},
      {"a switch of protocols", "HTTP/1.1 101 Switching\r\n\r\n", false, State::Unreadable},
  };
  for (const Case& c : cases) {
    // Fed singly, the bytes split each line end, header and chunk size across calls; the outcome
    // must be the same as for the whole.
    for (bool byByte : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byByte ? ", a byte at a time" : ""));
      HttpAnswer answer(64);
      if (byByte) {
        // Feeding goes on after the answer has ended: in the sized case the nine bytes of " and
        // more" come after Done and must change neither state nor body.
        for (char b : c.bytes) answer.feed(std::string_view(&b, 1));
      } else {
        answer.feed(c.bytes);
      }
      // With no length given, the close is what ends the body, so "all of it" becomes Done. With a
      // length of 9 and only the 4 bytes of "half", the same close makes the answer Unreadable.
      if (c.closes) answer.closed();
      EXPECT_EQ(answer.state(), c.state);
      if (c.status) EXPECT_EQ(answer.status(), c.status);
      if (c.state == State::Done) EXPECT_EQ(answer.body(), c.body);
      // Bytes taken in before the cap was passed must not be left for a caller to use as a blob.
      if (c.state == State::TooLarge) EXPECT_TRUE(answer.body().empty());
    }
  }
}

TEST(HttpAnswerTest, KeepsTheRedirectsAddress) {
  HttpAnswer answer(64);
  // The header name is in lower case and its value has spaces on both sides: the name must match
  // in any case and the value come back trimmed. The zero length completes the answer without a
  // close.
  answer.feed("HTTP/1.1 302 Found\r\nlocation:  /elsewhere?x=1 \r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(answer.state(), State::Done);
  EXPECT_EQ(answer.status(), 302);
  EXPECT_EQ(answer.location(), "/elsewhere?x=1");
}

// Over TLS from the fake service with a throwaway authority: the blob, a missing one, a service
// whose certificate is not trusted, and a redirect to another origin, which is not followed.
TEST(BlobFetchTest, FetchesOverTlsAndSendsItsTokenNowhereElse) {
  apptest::ensureApp();
  apptest::TrustedAuthority authority;
  ASSERT_TRUE(authority.made);
  apptest::FakeService fake(authority.server());
  auto blob = [&](const char* name) {
    QNetworkRequest request(QUrl(fake.base + "/api/sync/workspaces/W1/blobs/" + name));
    request.setRawHeader("Authorization", "Bearer tok-1");
    return request;
  };
  QNetworkAccessManager network;
  QNetworkReply* put = network.put(blob("b1"), QByteArray("sealed bytes"));
  ASSERT_TRUE(apptest::waitUntil([put] { return put->isFinished(); }));
  ASSERT_EQ(put->error(), QNetworkReply::NoError) << put->errorString().toStdString();

  QObject owner;
  // Turns the callback into a return value by waiting until it has run. If it never does, the
  // failed expectation is recorded and a FetchedFailed comes back, so the caller still has an
  // outcome to look at.
  auto fetch = [&](const QNetworkRequest& request) {
    std::optional<core::sync::Fetched> got;
    fetchBlob(&owner, request, 1 << 20, 30, [&](core::sync::Fetched outcome) { got = std::move(outcome); });
    EXPECT_TRUE(apptest::waitUntil([&] { return got.has_value(); }));
    return got.value_or(core::sync::FetchedFailed{"never ended"});
  };
  core::sync::Fetched fetched = fetch(blob("b1"));
  // Points into fetched, which is why the outcome is kept in a variable here and not passed as a
  // temporary.
  auto* data = std::get_if<core::sync::FetchedData>(&fetched);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->data.begin(), data->data.end()), "sealed bytes");
  EXPECT_TRUE(std::holds_alternative<core::sync::FetchedMissing>(fetch(blob("none"))));

  // The default configuration is shared by the whole process, so it is kept and put back. The
  // check in between is an EXPECT, which does not leave the test on failure, so the restoring line
  // is still reached.
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  QSslConfiguration::setDefaultConfiguration(authority.untrusting());
  EXPECT_TRUE(std::holds_alternative<core::sync::FetchedFailed>(fetch(blob("b1"))));
  QSslConfiguration::setDefaultConfiguration(trusting);

  // The fake's own controls speak plain HTTP.
  apptest::FakeService plain;
  plain.redirectElsewhere();
  QNetworkRequest away(QUrl(plain.base + "/api/sync/workspaces/W1/blobs/b1"));
  away.setRawHeader("Authorization", "Bearer tok-1");
  auto refused = fetch(away);
  // Must be an ASSERT: the std::get below throws if another outcome is held.
  ASSERT_TRUE(std::holds_alternative<core::sync::FetchedRefused>(refused)) << refused.index();
  EXPECT_EQ(std::get<core::sync::FetchedRefused>(refused).status, 302);
  EXPECT_TRUE(plain.elsewhere().empty());
}

// A fetch whose owner goes first ends without a word: its owner is half gone by then.
TEST(BlobFetchTest, AFetchEndsSilentlyWithItsOwner) {
  apptest::ensureApp();
  // Listens but never answers, so the fetch is still pending when its owner is deleted.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  bool told = false;
  auto* owner = new QObject;
  fetchBlob(owner, QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/b").arg(silent.serverPort()))),
            64, 30, [&](core::sync::Fetched) { told = true; });
  // Shows that the fetch has really connected; deleting the owner earlier could pass without a
  // fetch under way.
  ASSERT_TRUE(apptest::waitUntil([&] { return silent.hasPendingConnections(); }, 10));
  delete owner;
  // The condition never holds, so this waits out its full time, giving a late callback the chance
  // to set told. Its result is of no interest.
  apptest::waitUntil([] { return false; }, 1);
  EXPECT_FALSE(told);
}

}  // namespace blob_fetch_test
}  // namespace syncing
