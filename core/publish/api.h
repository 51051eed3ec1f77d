// The publishing service's wire format: each publishing call as one HTTP request, each answer read
// into an outcome. Nothing here does input or output; the application performs the requests and
// hands back the status (0 when no answer came) and the body. The readers never fail: an answer
// they cannot use becomes a problem meant for the user, and list elements that do not read are
// passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.h"

namespace core::publish {

enum class PublishVisibility : uint8_t { Public, Unlisted, Protected };

// "public", "unlisted" or "protected".
std::string_view visibility_word(PublishVisibility visibility);

struct PublishSettings {
  PublishVisibility visibility = PublishVisibility::Unlisted;
  std::optional<std::string> password;
  bool notes = false;  // visitors may leave notes
  bool mark = false;
  bool operator==(const PublishSettings&) const = default;
};

// One request for the application to perform. `path` is relative to the service's base address.
struct PublishRequest {
  std::string method;
  std::string path;
  std::optional<std::string> body;  // none: no body at all, not an empty one
  std::string content_type;
  bool operator==(const PublishRequest&) const = default;
};

struct PublishedRecord {
  std::string slug;
  std::string sheet_id;
  std::string url;
  std::string title;
  PublishVisibility visibility = PublishVisibility::Unlisted;
  bool has_password = false;
  bool notes = false;
  bool mark = true;
  double updated = 0;  // the service's time number, passed through
  bool operator==(const PublishedRecord&) const = default;
};

// A note a visitor left on a published sheet.
struct PublishNote {
  std::string id;
  double x = 0;
  double y = 0;
  std::string name;
  std::string body;
  double created = 0;
  bool operator==(const PublishNote&) const = default;
};

struct PublishSiteLink {
  std::string name;
  std::string url;
  bool operator==(const PublishSiteLink&) const = default;
};

// The user's public page.
struct PublishSite {
  std::string handle;
  std::string title;
  std::string about;
  std::vector<PublishSiteLink> links;
  std::optional<std::string> domain;
  std::optional<std::string> domain_status;
  bool operator==(const PublishSite&) const = default;
};

// An own domain's state.
struct PublishDomain {
  std::optional<std::string> domain;
  std::optional<std::string> status;
  std::optional<std::string> target;
  bool operator==(const PublishDomain&) const = default;
};

// The calls: the application's actions, then the three that only the upload steps make.
namespace call {
struct List {};
struct Share {
  std::string sheet_id;
  std::string title;
  PublishSettings settings;
};
struct Unpublish {
  std::string slug;
};
struct Notes {
  std::string slug;
};
struct RemoveNotes {
  std::string slug;
  std::optional<std::string> note;  // none: every note of the sheet
};
struct Site {};
struct SaveSite {
  PublishSite site;
};
struct RemoveSite {};
struct SetDomain {
  std::string domain;
};
struct CheckDomain {};
struct RemoveDomain {};
struct MissingFiles {
  std::string slug;
  std::vector<std::string> names;
};
struct File {
  std::string slug;
  std::string name;
};
struct Board {
  std::string slug;
};
}  // namespace call

using PublishCall =
    std::variant<call::List, call::Share, call::Unpublish, call::Notes, call::RemoveNotes, call::Site,
                 call::SaveSite, call::RemoveSite, call::SetDomain, call::CheckDomain, call::RemoveDomain,
                 call::MissingFiles, call::File, call::Board>;

// The kinds of answer; `Missing` only answers the upload's missing-files call.
namespace outcome {
struct Listed {
  std::vector<PublishedRecord> sheets;
  bool operator==(const Listed&) const = default;
};
struct Shared {
  PublishedRecord sheet;
  bool operator==(const Shared&) const = default;
};
struct Notes {
  std::vector<PublishNote> notes;
  bool operator==(const Notes&) const = default;
};
struct Site {
  std::optional<PublishSite> site;
  std::optional<std::string> url;
  bool operator==(const Site&) const = default;
};
struct Domain {
  PublishDomain domain;
  bool operator==(const Domain&) const = default;
};
struct Problem {
  std::string code;
  std::string message;  // meant for the user
  bool operator==(const Problem&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct Missing {
  std::vector<std::string> names;
  bool operator==(const Missing&) const = default;
};
}  // namespace outcome

using Outcome = std::variant<outcome::Listed, outcome::Shared, outcome::Notes, outcome::Site, outcome::Domain,
                             outcome::Problem, outcome::Done, outcome::Missing>;

// The words of the problems the readers make.
inline constexpr std::string_view kSignedOut = "Sign in to publish: Settings \u2192 Account.";
inline constexpr std::string_view kOffline =
    "Couldn't reach Vovadavare. Check your connection and try again.";
inline constexpr std::string_view kNotNow = "Vovadavare couldn't do that just now. Try again in a moment.";
inline constexpr std::string_view kUnreadable = "Vovadavare's answer couldn't be read.";

// A request with `method` and `path` taken unchanged, content type "application/json", and as
// body `value` written as compact JSON with sorted keys (none without a value).
PublishRequest json_request(std::string_view method, std::string_view path,
                            const std::optional<json::Value>& value);

// The request of a call. Texts go into paths unchanged.
PublishRequest build_request(const PublishCall& call);

// Reads the answer to `call`: its HTTP status (0: no answer came) and body. Never fails.
Outcome read_answer(const PublishCall& call, uint16_t status, std::string_view body);

// One published-sheet entry, or none when `value` lacks a text "slug" or "url".
std::optional<PublishedRecord> read_published_sheet(const json::Value& value);

// List readers: the next usable element of `items` from `position` on (which they advance past
// it), passing over elements that yield none; none at the end.
std::optional<PublishNote> read_note(const json::Array& items, size_t& position);
std::optional<PublishSiteLink> read_site_link(const json::Array& items, size_t& position);
std::optional<std::string> next_text(const json::Array& items, size_t& position);
std::optional<PublishedRecord> next_published_sheet(const json::Array& items, size_t& position);

// The problem of an answer that should describe one published sheet and does not.
outcome::Problem unreadable_answer();

}  // namespace core::publish
