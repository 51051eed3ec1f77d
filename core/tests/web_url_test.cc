// Web addresses against browsers' reading of them. Every case's serialisation is fixed here; when
// Node is installed, its WHATWG `URL` must give the same serialisation, host, path, query and
// fragment as ours, so the table cannot drift from the rules it stands for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/web/url.h"

namespace web_url_test {

using core::web::Url;

struct UrlCase {
  const char* input;
  const char* base;  // none: the input is read as an absolute address
  const char* href;  // none: it does not parse
};

const UrlCase kCases[] = {
    {"http://example.com", nullptr, "http://example.com/"},
    {"HTTP://EXAMPLE.COM/A/B", nullptr, "http://example.com/A/B"},
    {"  https://example.com/path  ", nullptr, "https://example.com/path"},
    {"https://exa\tmple.com/pa\nth\r", nullptr, "https://example.com/path"},
    {"https://user:pass@example.com:8080/p?q=1#f", nullptr, "https://user:pass@example.com:8080/p?q=1#f"},
    {"https://user@example.com/", nullptr, "https://user@example.com/"},
    {"https://a@b@example.com/", nullptr, "https://a%40b@example.com/"},
    {"https://user:p@ss:w@example.com/", nullptr, "https://user:p%40ss%3Aw@example.com/"},
    {"http://example.com:80/", nullptr, "http://example.com/"},
    {"https://example.com:443/", nullptr, "https://example.com/"},
    {"http://example.com:0080/x", nullptr, "http://example.com/x"},
    {"http://example.com:65536/", nullptr, nullptr},
    {"http://example.com:/x", nullptr, "http://example.com/x"},
    {"http://example.com:8a/", nullptr, nullptr},
    {"ws://example.com:80/", nullptr, "ws://example.com/"},
    {"ftp://example.com:21/", nullptr, "ftp://example.com/"},
    {"http:\\\\example.com\\a\\b?c\\d#e\\f", nullptr, "http://example.com/a/b?c\\d#e\\f"},
    {"http:/example.com/", nullptr, "http://example.com/"},
    {"http:example.com/", nullptr, "http://example.com/"},
    {"https:////example.com///", nullptr, "https://example.com///"},
    {"http://example.com/a/./b/../c", nullptr, "http://example.com/a/c"},
    {"http://example.com/a/b/..", nullptr, "http://example.com/a/"},
    {"http://example.com/./", nullptr, "http://example.com/"},
    {"http://example.com/../../x", nullptr, "http://example.com/x"},
    {"http://example.com/%2e/a/%2E%2e/b", nullptr, "http://example.com/b"},
    {"http://example.com/a b/c\"d<e>f`g{h}i", nullptr, "http://example.com/a%20b/c%22d%3Ce%3Ef%60g%7Bh%7Di"},
    {"http://example.com/?a b'c\"d", nullptr, "http://example.com/?a%20b%27c%22d"},
    {"foo://example.com/?a b'c", nullptr, "foo://example.com/?a%20b'c"},
    {"http://example.com/#a b`c", nullptr, "http://example.com/#a%20b%60c"},
    {"http://example.com/ä?ä#ä", nullptr, "http://example.com/%C3%A4?%C3%A4#%C3%A4"},
    {"http://münchen.de/", nullptr, "http://xn--mnchen-3ya.de/"},
    {"http://MÜNCHEN.de/", nullptr, "http://xn--mnchen-3ya.de/"},
    {"http://xn--mnchen-3ya.de/", nullptr, "http://xn--mnchen-3ya.de/"},
    {"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},
    {"http://例え.テスト/", nullptr, "http://xn--r8jz45g.xn--zckzah/"},
    {"http://ex%61mple.com/", nullptr, "http://example.com/"},
    {"http://a%2fb.com/", nullptr, nullptr},
    {"http://exa mple.com/", nullptr, nullptr},
    {"http://exa<mple.com/", nullptr, nullptr},
    {"http://[::1]/", nullptr, "http://[::1]/"},
    {"http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "http://[::1]:8080/"},
    {"http://[2001:DB8::1]/", nullptr, "http://[2001:db8::1]/"},
    {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    {"http://[::1/", nullptr, nullptr},
    {"http://[::1%25eth0]/", nullptr, nullptr},
    {"http://1.2.3.4/", nullptr, "http://1.2.3.4/"},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    {"http://127.1/", nullptr, "http://127.0.0.1/"},
    {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
    {"http://256.1.1.1/", nullptr, nullptr},
    {"http://999999999999/", nullptr, nullptr},
    {"http://4294967295/", nullptr, "http://255.255.255.255/"},
    {"http://example.1/", nullptr, nullptr},
    {"http:///", nullptr, nullptr},
    {"http://", nullptr, nullptr},
    {"http://@example.com/", nullptr, "http://example.com/"},
    {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    {"foo:/a/../b", nullptr, "foo:/b"},
    {"foo://Host/x", nullptr, "foo://Host/x"},
    {"obsidian://open?vault=Notes&file=Ideas%2FToday", nullptr,
     "obsidian://open?vault=Notes&file=Ideas%2FToday"},
    {"file:///tmp/a b.txt", nullptr, "file:///tmp/a%20b.txt"},
    {"file://localhost/etc/hosts", nullptr, "file:///etc/hosts"},
    {"file:/tmp/x", nullptr, "file:///tmp/x"},
    {"example.com/path", nullptr, nullptr},
    {"//example.com/path", nullptr, nullptr},
    {"not a url", nullptr, nullptr},
    {"https://example.com/a?b#c#d", nullptr, "https://example.com/a?b#c#d"},
    {"https://example.com:8080", nullptr, "https://example.com:8080/"},
    {"HTTPS://Example.COM:443/x/%7Euser/", nullptr, "https://example.com/x/%7Euser/"},
    {"http://www.example.com/a%2Fb/c", nullptr, "http://www.example.com/a%2Fb/c"},
    {"https://en.m.wikipedia.org/wiki/Rust_(programming_language)", nullptr,
     "https://en.m.wikipedia.org/wiki/Rust_(programming_language)"},
    {"../img/x.png", "https://example.com/a/b/c.html", "https://example.com/a/img/x.png"},
    {"/root.png", "https://example.com/a/b/c.html", "https://example.com/root.png"},
    {"//cdn.example.org/x.png", "https://example.com/a/b/c.html", "https://cdn.example.org/x.png"},
    {"?q=2", "https://example.com/a/b/c.html", "https://example.com/a/b/c.html?q=2"},
    {"#frag", "https://example.com/a/b/c.html?q=1", "https://example.com/a/b/c.html?q=1#frag"},
    {"x.png", "https://example.com/a/b/c.html", "https://example.com/a/b/x.png"},
    {"../../../../x", "https://example.com/a/b/", "https://example.com/x"},
    {"https://other.org/y", "https://example.com/a/b", "https://other.org/y"},
    {"https:z", "https://example.com/a/b", "https://example.com/a/z"},
    {"http:z", "https://example.com/a/b", "http://z/"},
    {"\\img\\x.png", "https://example.com/a/b", "https://example.com/img/x.png"},
    {"", "https://example.com/a/b?q", "https://example.com/a/b?q"},
    {"c", "https://user:pw@example.com:8443/a/b", "https://user:pw@example.com:8443/a/c"},
    {"x", "mailto:a@b", nullptr},
    {"c", "foo:/a/b", "foo:/a/c"},
};

// Where we knowingly read differently from browsers.
const UrlCase kDifferences[] = {
    // libidn2 follows IDNA2008, which refuses symbols; browsers give "http://xn--n3h.net/".
    {"http://\u2603.net/", nullptr, nullptr},
    // curl refuses "!" in a host; browsers keep it.
    {"http://a!b.com/", nullptr, nullptr},
    // An ASCII "xn--" label is taken as written; browsers check its Punycode and refuse this one.
    {"http://xn--zz.com/", nullptr, "http://xn--zz.com/"},
};

std::optional<Url> read(const UrlCase& c) {
  if (!c.base) return Url::parse(c.input);
  auto base = Url::parse(c.base);
  if (!base) return std::nullopt;
  return base->join(c.input);
}

std::string name_of(const UrlCase& c) {
  return std::string(c.input) + (c.base ? std::string(" against ") + c.base : std::string());
}

// What Node's URL makes of each case: null, or {href, host, path, search, hash}.
std::optional<core::json::Array> node_reading(const std::vector<UrlCase>& cases) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return std::nullopt;
  core::json::Array input;
  for (const auto& c : cases) {
    input.push_back(core::json::Array{c.input, c.base ? core::json::Value(c.base) : core::json::Value()});
  }
  const auto dir = std::filesystem::temp_directory_path();
  const auto in_path = dir / ("url_peer_in_" + std::to_string(::getpid()) + ".json");
  const auto script_path = dir / ("url_peer_" + std::to_string(::getpid()) + ".js");
  std::ofstream(in_path) << core::json::to_text(input, core::json::Layout::Compact);
  std::ofstream(script_path) << R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(cases.map(([input, base]) => {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return {href: u.href, host: u.hostname, path: u.pathname, search: u.search, hash: u.hash};
  } catch (e) { return null; }
})));
)";
  const std::string command = "node " + script_path.string() + " " + in_path.string();
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) pclose(pipe);
  std::filesystem::remove(in_path);
  std::filesystem::remove(script_path);
  auto parsed = core::json::parse(out);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  return *parsed->if_array();
}

TEST(WebUrl, ReadsEachCaseAsTheTableSays) {
  for (const auto& c : kCases) {
    const auto url = read(c);
    if (!c.href) {
      EXPECT_FALSE(url) << name_of(c) << " read as " << url->serialize();
    } else if (!url) {
      ADD_FAILURE() << name_of(c) << " did not parse";
    } else {
      EXPECT_EQ(url->serialize(), c.href) << name_of(c);
      // A serialised address reads back as itself.
      auto again = Url::parse(url->serialize());
      ASSERT_TRUE(again) << c.href;
      EXPECT_EQ(again->serialize(), c.href);
    }
  }
}

TEST(WebUrl, AgreesWithNodeOnEveryPart) {
  std::vector<UrlCase> cases(std::begin(kCases), std::end(kCases));
  const auto node = node_reading(cases);
  if (!node)
    GTEST_SKIP() << "node is not installed (scripts/setup installs it): the peer comparison did not run";
  ASSERT_EQ(node->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& theirs = (*node)[i];
    const auto ours = read(cases[i]);
    const std::string name = name_of(cases[i]);
    ASSERT_EQ(theirs.is_null(), !ours) << name;
    if (!ours) continue;
    EXPECT_EQ(theirs.get("href").as_string().value_or(""), ours->serialize()) << name;
    EXPECT_EQ(theirs.get("host").as_string().value_or(""), ours->host()) << name;
    EXPECT_EQ(theirs.get("path").as_string().value_or(""), ours->path()) << name;
    const std::string search = ours->query() && !ours->query()->empty() ? "?" + *ours->query() : "";
    const std::string hash = ours->fragment() && !ours->fragment()->empty() ? "#" + *ours->fragment() : "";
    EXPECT_EQ(theirs.get("search").as_string().value_or(""), search) << name;
    EXPECT_EQ(theirs.get("hash").as_string().value_or(""), hash) << name;
  }
}

TEST(WebUrl, KnownDifferencesStayAsDocumented) {
  std::vector<UrlCase> cases(std::begin(kDifferences), std::end(kDifferences));
  for (const auto& c : cases) {
    const auto url = read(c);
    EXPECT_EQ(url ? std::optional<std::string>(url->serialize()) : std::nullopt,
              c.href ? std::optional<std::string>(c.href) : std::nullopt)
        << name_of(c);
  }
  const auto node = node_reading(cases);
  if (!node) GTEST_SKIP() << "node is not installed: cannot confirm that browsers still differ";
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& theirs = (*node)[i];
    const bool same =
        cases[i].href ? theirs.get("href").as_string() == std::string_view(cases[i].href) : theirs.is_null();
    EXPECT_FALSE(same) << name_of(cases[i]) << " now reads as browsers read it: move it to the main table";
  }
}

TEST(WebUrl, GivesTheParts) {
  auto url = Url::parse("HTTPS://User:Pw@Example.COM:8443/a/%7e/b?x=1&y#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pw");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/%7e/b");
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->raw_segments(), (std::vector<std::string_view>{"a", "%7e", "b"}));

  auto opaque = Url::parse("mailto:a@b.c?subject=x");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque_path());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_TRUE(opaque->raw_segments().empty());
}

TEST(WebUrl, FragmentsAreReplacedAndEncoded) {
  auto url = Url::parse("https://example.com/a#old");
  ASSERT_TRUE(url);
  url->set_fragment("new words");
  EXPECT_EQ(url->serialize(), "https://example.com/a#new%20words");
  url->set_fragment(std::nullopt);
  EXPECT_EQ(url->serialize(), "https://example.com/a");
}

TEST(WebUrl, FormPairsDecodePlusAndEscapes) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(core::web::form_pairs("a=1+2&&b=%C3%A9&c&=d&e=%FF"),
            (Pairs{{"a", "1 2"}, {"b", "\u00e9"}, {"c", ""}, {"", "d"}, {"e", "\uFFFD"}}));
}

TEST(WebUrl, StrictEncodingKeepsOnlyUnreserved) {
  EXPECT_EQ(core::web::percent_encode_strict("don't stop-me a.b_c~d \u00e9"),
            "don%27t%20stop%2Dme%20a.b_c~d%20%C3%A9");
}

}  // namespace web_url_test
