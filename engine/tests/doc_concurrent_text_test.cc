// Replicas that edit one text concurrently and exchange updates now and then: after every import
// the text equals the one a fresh document reads from the same changes, which it merges from
// nothing in one pass rather than onto a state it moves forward.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_mode.h"
#include "engine/handler/text_handler.h"

namespace yerl {
namespace doc_concurrent_text_test {

std::string text_of(YerlDoc& doc) { return TextHandler::root(doc, "text").to_string().value(); }

std::string read_fresh(YerlDoc& doc) {
  auto blob = doc.export_with_mode(ExportMode::updates(VersionVector()));
  EXPECT_TRUE(blob.ok());
  YerlDoc fresh;
  EXPECT_TRUE(fresh.import(*blob).ok());
  return text_of(fresh);
}

TEST(DocConcurrentText, EveryImportReadsAsAFreshMerge) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<YerlDoc> docs(3);
    for (size_t i = 0; i < docs.size(); ++i) ASSERT_TRUE(docs[i].set_peer_id(i + 1).ok());
    for (int step = 0; step < 150; ++step) {
      YerlDoc& d = docs[rng() % docs.size()];
      if (rng() % 3 == 0) {
        YerlDoc& from = docs[rng() % docs.size()];
        if (&from == &d) continue;
        auto blob = from.export_with_mode(ExportMode::updates(d.oplog_vv()));
        ASSERT_TRUE(blob.ok());
        ASSERT_TRUE(d.import(*blob).ok());
        ASSERT_EQ(text_of(d), read_fresh(d)) << "step " << step;
        continue;
      }
      // A few edits per commit: runs of typing, deletes, both.
      TextHandler h = TextHandler::root(d, "text");
      for (uint32_t k = rng() % 3 + 1; k > 0; --k) {
        const uint32_t len = static_cast<uint32_t>(text_of(d).size());
        const uint32_t pos = len ? rng() % (len + 1) : 0;
        if (len > 0 && rng() % 3 == 0) {
          const uint32_t at = std::min(pos, len - 1);
          ASSERT_TRUE(h.delete_unicode(at, std::min<uint32_t>(rng() % 4 + 1, len - at)).ok());
        } else {
          ASSERT_TRUE(
              h.insert_unicode(pos, std::string(rng() % 3 + 1, static_cast<char>('a' + rng() % 26))).ok());
        }
      }
      d.commit();
    }
    for (YerlDoc& d : docs) {
      for (YerlDoc& from : docs) {
        if (&from == &d) continue;
        auto blob = from.export_with_mode(ExportMode::updates(d.oplog_vv()));
        ASSERT_TRUE(blob.ok());
        ASSERT_TRUE(d.import(*blob).ok());
      }
    }
    const std::string end = read_fresh(docs[0]);
    for (YerlDoc& d : docs) EXPECT_EQ(text_of(d), end);
  }
}

}  // namespace doc_concurrent_text_test
}  // namespace yerl
