// What the state tables of trimmed and state-only snapshots keep: the containers that can still
// matter, style values, the early state rebuilt by replay rather than by moving the document, and
// rich-text entries that do not read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/kept_state.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/state/container_wrapper.h"
#include "engine/text/richtext_snapshot.h"
#include "engine/text/style.h"

namespace yerl {
namespace doc_kept_state_test {

YerlDoc make_doc(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  return doc;
}

std::vector<uint8_t> exported_or_fail(YerlDoc& doc, const ExportMode& mode) {
  auto blob = doc.export_with_mode(mode);
  EXPECT_TRUE(blob.ok()) << blob.error().to_string();
  return blob.ok() ? *blob : std::vector<uint8_t>{};
}

YerlDoc must_import(const std::vector<uint8_t>& blob, PeerID peer) {
  YerlDoc doc = make_doc(peer);
  auto r = doc.import(blob);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  return doc;
}

struct Tables {
  KvWrapper root;
  KvWrapper state;
  bool has_state = false;
};

Tables tables_of(const std::vector<uint8_t>& blob) {
  Tables t;
  auto parsed = parse_header_and_body(blob, true);
  EXPECT_TRUE(parsed.ok());
  if (!parsed) return t;
  auto body = split_snapshot_body(parsed->mode, parsed->body);
  EXPECT_TRUE(body.ok());
  if (!body) return t;
  EXPECT_TRUE(t.root.import_all(body->shallow_root_state_bytes).ok());
  if (body->state_bytes) {
    t.has_state = true;
    EXPECT_TRUE(t.state.import_all(*body->state_bytes).ok());
  }
  return t;
}

bool holds(const KvWrapper& table, const ContainerID& id) { return table.get(id.to_bytes()).has_value(); }

// The values that a table's entries hold.
std::vector<YerlValue> table_values(const KvWrapper& table, const std::vector<ContainerID>& ids) {
  SharedArena arena;
  std::vector<YerlValue> out;
  for (const ContainerID& id : ids) {
    std::optional<SharedBytes> entry = table.get(id.to_bytes());
    EXPECT_TRUE(entry.has_value()) << debug_string(id);
    if (!entry) continue;
    auto w = ContainerWrapper::try_new_from_bytes(*entry);
    EXPECT_TRUE(w.ok());
    if (!w) continue;
    auto v = w->get_value_readonly(arena.register_container(id));
    EXPECT_TRUE(v.ok());
    out.push_back(v.ok() ? *v : YerlValue::null());
  }
  return out;
}

// The values of the styles a stored text entry holds, in the order of their starts.
std::vector<YerlValue> style_values(const SharedBytes& entry) {
  std::vector<YerlValue> out;
  auto header = ContainerWrapper::parse_header(entry.view());
  EXPECT_TRUE(header.ok());
  if (!header) return out;
  ByteReader in(entry.view().subspan(header->len));
  auto text = decode_richtext_value(in);
  EXPECT_TRUE(text.ok());
  if (!text) return out;
  auto loader = decode_richtext_snapshot(*text, in.rest());
  EXPECT_TRUE(loader.ok());
  if (!loader) return out;
  for (const RichtextStateChunk& c : loader->elements()) {
    const StyleAnchor* a = c.anchor();
    if (a && a->anchor_type == AnchorType::Start) out.push_back(a->style->value);
  }
  return out;
}

std::vector<YerlValue> values_of(const YerlDoc& doc, const std::vector<ContainerID>& ids) {
  std::vector<YerlValue> out;
  for (const ContainerID& id : ids) {
    auto v = doc.get_container_value(id);
    EXPECT_TRUE(v.ok()) << debug_string(id);
    out.push_back(v.ok() ? *v : YerlValue::null());
  }
  return out;
}

Frontiers trimmed_start(const YerlDoc& doc) {
  return doc.inner()->oplog.lock()->dag().shallow_since_frontiers();
}

// Whether the container's stored entry is still undecoded.
bool is_lazy(YerlDoc& doc, const ContainerID& id) {
  const ContainerIdx idx = doc.arena().register_container(id);
  return doc.with_state([&](DocState& s) {
    auto w = s.store().get_state(idx);
    return w.ok() && *w && !(*w)->is_decoded();
  });
}

const ContainerID kKeptMap = ContainerID::new_root("m", ContainerType::Map);

// Children of one map: `a` lives throughout, `b` is deleted before the middle, `c` is made and
// deleted after it, `d` is made after it and lives; 300 sets follow, so a history trimmed at the
// middle carries its latest state too.
struct Family {
  YerlDoc doc = make_doc(1);
  MapHandler map = MapHandler::root(doc, "m");
  ContainerID a = kKeptMap, b = kKeptMap, c = kKeptMap, d = kKeptMap;
  Frontiers mid, c_lives;
  std::vector<YerlValue> at_mid;

  Family() {
    a = child("a", 1);
    b = child("b", 2);
    EXPECT_TRUE(map.del("b").ok());
    doc.commit();
    mid = doc.oplog_frontiers();
    at_mid = values_of(doc, ids());
    c = child("c", 3);
    c_lives = doc.oplog_frontiers();
    EXPECT_TRUE(map.del("c").ok());
    d = child("d", 4);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(map.insert("n" + std::to_string(i), YerlValue::i64(i)).ok());
    doc.commit();
  }
  ContainerID child(const char* key, int64_t v) {
    auto h = map.insert_container(key, MapHandler::new_detached().to_handler());
    EXPECT_TRUE(h.ok());
    MapHandler m(*h->basic());
    EXPECT_TRUE(m.insert("v", YerlValue::i64(v)).ok());
    doc.commit();
    return h->id();
  }
  std::vector<ContainerID> ids() const { return {kKeptMap, a, b}; }
};

// A table keeps the containers alive at its version and every one made before it, dead or not,
// and drops the entries of containers made later, which a state moved back to an early version
// still holds. The blobs load to the source's values, and a trimmed copy moved back to where a
// since deleted container lived shows that container's value.
TEST(DocKeptState, TablesKeepWhatTheirVersionCanReach) {
  Family f;
  struct Case {
    const char* name;
    ExportMode mode;
    bool in_root[4];   // a, b, c, d in the table of the start
    bool in_state[4];  // in the table of the exported version
    bool at_mid;       // the copy loads the middle's values, else the latest
    bool walks_back;   // the copy holds the history after the middle
  };
  const Case cases[] = {
      {"trimmed at the middle", ExportMode::shallow_snapshot(f.mid), {1, 1, 0, 0}, {1, 1, 1, 1}, false, true},
      {"state only at the latest", ExportMode::state_only(), {1, 1, 1, 1}, {1, 1, 1, 1}, false, false},
      {"state only at the middle", ExportMode::state_only(f.mid), {1, 1, 0, 0}, {1, 1, 0, 0}, true, false},
  };
  const std::vector<ContainerID> children = {f.a, f.b, f.c, f.d};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> blob = exported_or_fail(f.doc, c.mode);
    const Tables t = tables_of(blob);
    ASSERT_TRUE(t.has_state);
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(holds(t.root, children[i]), c.in_root[i]) << "root, child " << i;
      EXPECT_EQ(holds(t.state, children[i]), c.in_state[i]) << "state, child " << i;
    }
    YerlDoc copy = must_import(blob, 9);
    if (c.at_mid) {
      EXPECT_EQ(values_of(copy, f.ids()), f.at_mid);
    } else {
      EXPECT_EQ(values_of(copy, {kKeptMap, f.a, f.d}), values_of(f.doc, {kKeptMap, f.a, f.d}));
    }
    if (trimmed_start(copy) == f.mid) {
      EXPECT_EQ(table_values(t.root, f.ids()), f.at_mid);
    }
    if (c.walks_back) {
      ASSERT_TRUE(copy.checkout(f.c_lives).ok());
      ASSERT_TRUE(f.doc.checkout(f.c_lives).ok());
      // Moving back starts from the stored states; a dropped one would read as empty.
      EXPECT_EQ(values_of(copy, {f.c}), values_of(f.doc, {f.c}));
      ASSERT_TRUE(f.doc.checkout_to_latest().ok());
    }
  }
}

// A container of a kind this engine cannot write stops the export when it is kept.
TEST(DocKeptState, KeptContainerOfUnknownKindStopsTheExport) {
  Family f;
  // As an entry stored by a newer version of the engine would be.
  const ContainerID odd = ContainerID::new_normal(ID(1, 0), ContainerType::unknown(9));
  f.doc.with_state([&](DocState& s) { s.store().kv().set(odd.to_bytes(), SharedBytes(Bytes{9, 1, 0})); });
  const Frontiers before = f.doc.state_frontiers();
  auto blob = f.doc.export_with_mode(ExportMode::shallow_snapshot(f.mid));
  ASSERT_FALSE(blob.ok());
  EXPECT_EQ(blob.error().to_string(),
            "Cannot export shallow snapshot with unknown container type. Please upgrade the Yerl version.");
  EXPECT_EQ(f.doc.state_frontiers(), before);
  EXPECT_FALSE(f.doc.is_detached());
}

const ContainerID kKeptText = ContainerID::new_root("t", ContainerType::Text);

// Styles of every expand kind, one of them over text that was deleted since, then a long insert
// after the middle: enough ops after it that the state at the middle is rebuilt by replaying the
// early history into a fresh document when the exporting document is at its latest version.
struct Styled {
  YerlDoc doc = make_doc(1);
  TextHandler text = TextHandler::root(doc, "t");
  Frontiers mid;
  std::vector<YerlValue> at_mid;

  Styled() {
    StyleConfigMap config = StyleConfigMap::default_rich_text_config();
    config.insert("before", ExpandType::Before);
    config.insert("both", ExpandType::Both);
    doc.config().text_style->set(config);
    EXPECT_TRUE(text.insert_unicode(0, "one two three four").ok());
    const char* keys[] = {"bold", "link", "before", "both"};
    for (int i = 0; i < 4; ++i) {
      const uint64_t at = static_cast<uint64_t>(i) * 4;
      EXPECT_TRUE(text.apply_delta({TextDelta::retain(at),
                                    TextDelta::retain(3, StyleAttributes{{keys[i], YerlValue::i64(i + 1)}})})
                      .ok());
    }
    doc.commit();
    EXPECT_TRUE(text.delete_unicode(4, 4).ok());  // "two ", styled by "link", is gone
    EXPECT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::string("v")).ok());
    doc.commit();
    mid = doc.oplog_frontiers();
    at_mid = values_of(doc, {kKeptText, kKeptMap});
    EXPECT_TRUE(text.insert_unicode(*text.len_unicode(), std::string(70000, 'x')).ok());
    EXPECT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::string("w")).ok());
    doc.commit();
  }
};

// The early state made by replay and the one made by moving the document load to the same values,
// at the start and at the latest version, with every style value intact.
TEST(DocKeptState, ReplayedAndCheckedOutStartsLoadAlike) {
  Styled s;
  // A document loaded from a snapshot keeps its containers undecoded until something needs them;
  // moving it to the middle would decode the text, replaying leaves it alone.
  YerlDoc source = must_import(exported_or_fail(s.doc, ExportMode::snapshot()), 2);
  ASSERT_TRUE(is_lazy(source, kKeptText));
  const std::vector<uint8_t> replayed = exported_or_fail(source, ExportMode::shallow_snapshot(s.mid));
  EXPECT_TRUE(is_lazy(source, kKeptText));
  ASSERT_TRUE(source.checkout(s.mid).ok());
  const std::vector<uint8_t> moved = exported_or_fail(source, ExportMode::shallow_snapshot(s.mid));
  EXPECT_EQ(source.state_frontiers(), s.mid);

  for (const auto* blob : {&replayed, &moved}) {
    SCOPED_TRACE(blob == &replayed ? "replayed" : "moved");
    YerlDoc copy = must_import(*blob, 9);
    EXPECT_EQ(values_of(copy, {kKeptText, kKeptMap}), values_of(s.doc, {kKeptText, kKeptMap}));
    EXPECT_EQ(*TextHandler::root(copy, "t").get_delta(), *s.text.get_delta());
    EXPECT_EQ(trimmed_start(copy), s.mid);
    const Tables t = tables_of(*blob);
    EXPECT_EQ(table_values(t.root, {kKeptText, kKeptMap}), s.at_mid);
    const std::vector<YerlValue> all = {YerlValue::i64(1), YerlValue::i64(2), YerlValue::i64(3),
                                        YerlValue::i64(4)};
    EXPECT_EQ(style_values(*t.root.get(kKeptText.to_bytes())), all);
    EXPECT_EQ(style_values(*t.state.get(kKeptText.to_bytes())), all);
  }
  // Both start tables hold the same containers in the same states.
  const Tables a = tables_of(replayed), b = tables_of(moved);
  EXPECT_EQ(a.root.collect_keys().size(), b.root.collect_keys().size());
  for (const SharedBytes& key : a.root.collect_keys()) {
    auto other = b.root.get(key.view());
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(std::ranges::equal(a.root.get(key.view())->view(), other->view()));
  }
}

TEST(DocKeptState, ValueSizeEstimate) {
  YerlMap map;
  map.emplace("k", YerlValue::string("vv"));
  YerlList ten;
  for (int i = 0; i < 10; ++i) ten.push_back(YerlValue::string(std::string(10, 'a')));
  struct Case {
    const char* name;
    YerlValue value;
    uint64_t budget;
    uint64_t want;
  };
  const Case cases[] = {
      {"plain", YerlValue::i64(7), 1000, 16},
      {"string adds its bytes", YerlValue::string("abc"), 1000, 19},
      {"bytes add their length", YerlValue::binary({1, 2, 3, 4}), 1000, 20},
      {"list adds its elements", YerlValue::list({YerlValue::string("ab"), YerlValue::null()}), 1000, 50},
      {"map adds keys and values", YerlValue::map(map), 1000, 35},
      {"budget below one value", YerlValue::i64(7), 15, 16},
      {"stops once past the budget", YerlValue::list(ten), 50, 51},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_value_size(c.value, c.budget), c.want) << c.name;
  }
}

std::shared_ptr<const StyleOp> style(Counter cnt, const char* key, YerlValue value) {
  return std::make_shared<const StyleOp>(
      StyleOp{static_cast<Lamport>(cnt), 1, cnt, InternalString(key), std::move(value), 0x84});
}
RichtextStateChunk start(const std::shared_ptr<const StyleOp>& s) {
  return RichtextStateChunk(StyleAnchor{s, AnchorType::Start});
}
RichtextStateChunk end(const std::shared_ptr<const StyleOp>& s) {
  return RichtextStateChunk(StyleAnchor{s, AnchorType::End});
}
RichtextStateChunk chars(std::string_view s, Counter cnt) {
  return *RichtextStateChunk::try_new(BytesSlice::from_bytes(s), IdFull(1, cnt, static_cast<Lamport>(cnt)));
}

// A stored text entry: the header of a real one, then the given state, its text replaced by
// `raw_text` when given.
SharedBytes text_entry(const std::vector<RichtextStateChunk>& chunks, const Bytes* raw_text = nullptr) {
  static const Bytes head = [] {
    YerlDoc doc;
    EXPECT_TRUE(TextHandler::root(doc, "t").insert_unicode(0, "x").ok());
    doc.commit();
    return doc.with_state([](DocState& s) {
      EXPECT_TRUE(s.store().encode_all().ok());
      SharedBytes entry = *s.store().kv().get(kKeptText.to_bytes());
      const size_t len = ContainerWrapper::parse_header(entry.view())->len;
      return Bytes(entry.view().begin(), entry.view().begin() + static_cast<ptrdiff_t>(len));
    });
  }();
  Bytes snapshot;
  encode_richtext_snapshot(chunks, snapshot);
  Bytes out = head;
  if (raw_text) {
    ByteReader in(snapshot);
    EXPECT_TRUE(decode_richtext_value(in).ok());
    out.insert(out.end(), raw_text->begin(), raw_text->end());
    out.insert(out.end(), in.rest().begin(), in.rest().end());
  } else {
    out.insert(out.end(), snapshot.begin(), snapshot.end());
  }
  return SharedBytes(std::move(out));
}

// Rich-text entries that do not read back stop the redaction with the text that says why; sound
// entries and entries of other kinds are left as they are.
TEST(DocKeptState, RedactionRejectsBrokenTextStates) {
  auto bold = style(10, "bold", YerlValue::boolean(true));
  SharedBytes truncated = text_entry({chars("ab", 0)});
  truncated = SharedBytes(Bytes(truncated.view().begin(), truncated.view().end() - 3));
  const Bytes bad_utf8 = {2, 0xFF, 0xFE};
  struct Case {
    const char* name;
    SharedBytes entry;
    const char* error;  // none: the entry passes unchanged
  };
  const Case cases[] = {
      {"sound", text_entry({chars("ab", 0), start(bold), chars("cd", 2), end(bold)}), nullptr},
      {"duplicated start", text_entry({start(bold), start(bold), end(bold), end(bold)}),
       "duplicated style start"},
      {"end without start", text_entry({chars("ab", 0), end(bold)}), "unmatched style end"},
      {"start never closed", text_entry({start(bold), chars("ab", 0)}), "unclosed style mark"},
      {"cut short", truncated, "invalid spans: "},
      {"text not UTF-8", text_entry({chars("ab", 0)}, &bad_utf8), "invalid text value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvWrapper first, second;
    first.set(kKeptText.to_bytes(), c.entry);
    second.set(kKeptText.to_bytes(), c.entry);
    const SharedBytes map_entry(Bytes{0, 1, 0, 0, 0, 0});
    first.set(kKeptMap.to_bytes(), map_entry);
    for (const KvWrapper* table : {&first, &second}) {
      auto done = table == &first ? redact_dead_style_values(first, nullptr)
                                  : redact_dead_style_values(KvWrapper(), &second);
      if (!c.error) {
        ASSERT_TRUE(done.ok()) << done.error().to_string();
        EXPECT_TRUE(std::ranges::equal(table->get(kKeptText.to_bytes())->view(), c.entry.view()));
        continue;
      }
      ASSERT_FALSE(done.ok());
      const std::string want =
          std::string("Export failed: Decode error: (Redact dead style values failed: ") + c.error;
      EXPECT_EQ(done.error().to_string().substr(0, want.size()), want);
    }
    EXPECT_TRUE(std::ranges::equal(first.get(kKeptMap.to_bytes())->view(), map_entry.view()));
  }
}

// A document holding a broken text entry fails its trimmed export with the redaction's text and
// stays where it was.
TEST(DocKeptState, BrokenTextEntryFailsTheExport) {
  YerlDoc doc = make_doc(1);
  ASSERT_TRUE(TextHandler::root(doc, "t").insert_unicode(0, "ab").ok());
  ASSERT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)).ok());
  doc.commit();
  const std::vector<uint8_t> good = exported_or_fail(doc, ExportMode::snapshot());
  // The same snapshot with the text's entry replaced by one whose style never closes.
  auto parsed = parse_header_and_body(good, true);
  ASSERT_TRUE(parsed.ok());
  auto body = split_snapshot_body(parsed->mode, parsed->body);
  ASSERT_TRUE(body.ok());
  KvWrapper state;
  ASSERT_TRUE(state.import_all(*body->state_bytes).ok());
  state.set(kKeptText.to_bytes(),
            text_entry({chars("ab", 0), start(style(5, "bold", YerlValue::boolean(true)))}));
  body->state_bytes = *state.export_all();
  auto broken = encode_header_and_body(EncodeMode::FastSnapshot, snapshot_blob_len(*body),
                                       [&](Bytes& out) -> vova::Result<void, YerlEncodeError> {
                                         write_snapshot_body(*body, out);
                                         return {};
                                       });
  ASSERT_TRUE(broken.ok());
  YerlDoc loaded = must_import(*broken, 2);
  for (const ExportMode& mode :
       {ExportMode::shallow_snapshot(loaded.oplog_frontiers()), ExportMode::state_only()}) {
    auto blob = loaded.export_with_mode(mode);
    ASSERT_FALSE(blob.ok());
    EXPECT_EQ(blob.error().to_string(),
              "Export failed: Decode error: (Redact dead style values failed: unclosed style mark)");
    EXPECT_EQ(loaded.state_frontiers(), loaded.oplog_frontiers());
    EXPECT_FALSE(loaded.is_detached());
  }
}

}  // namespace doc_kept_state_test
}  // namespace yerl
