// Undo and redo over real documents: the edits of every container kind, children that undo has to
// create again, changes of another document or of background commits in between, and saved
// cursors moving through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/mergeable.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"
#include "engine/undo/doc_history.h"
#include "engine/undo/undo_manager.h"

namespace yerl {
namespace undo_doc_test {

// Makes edits through handlers on real documents, commits them as undo steps, and checks the state
// after undo and redo against text taken earlier. The small root helpers open handlers on fixed
// root names, and `everything` turns those same roots into one string through `content`, `render`
// and `nodes`, which call one another down the nested containers. `TwoDocs` adds a second
// document, so that a change can arrive between a step and its undo. The manager has to exist
// before the edits it is to undo, and a commit has to close a step before the next one begins.
const TreeParentId kTreeRoot = TreeParentId::root();

ContainerID root_id(const char* name, ContainerType kind) { return ContainerID::new_root(name, kind); }
MapHandler map_of(const YerlDoc& doc) { return MapHandler::root(doc, "m"); }
ListHandler list_of(const YerlDoc& doc) {
  return ListHandler(BasicHandler::new_attached(root_id("l", ContainerType::List), doc));
}
MovableListHandler movable_of(const YerlDoc& doc) {
  return MovableListHandler(BasicHandler::new_attached(root_id("ml", ContainerType::MovableList), doc));
}
TreeHandler tree_of(const YerlDoc& doc) {
  return TreeHandler(BasicHandler::new_attached(root_id("tree", ContainerType::Tree), doc));
}
CounterHandler counter_of(const YerlDoc& doc) {
  return CounterHandler(BasicHandler::new_attached(root_id("c", ContainerType::Counter), doc));
}
TextHandler text_of(const YerlDoc& doc) { return TextHandler::root(doc, "x"); }

// Declared ahead because `render` and `nodes` call it while its own body calls both of them.
std::string content(const YerlDoc& doc, const ContainerID& id);

// Renders nested values recursively, with a comma after each entry, the last one included. A list
// holding 1 and a child map with a=1 gives "[1,{a:1,},]".
std::string render(const YerlDoc& doc, const YerlValue& v) {
  // A child id is swapped for what the child holds before anything else is tried; if the id itself
  // were printed, a child created again under a new id would never compare equal.
  if (const ContainerID* child = v.as_container()) return content(doc, *child);
  if (const YerlListValue* list = v.as_list()) {
    std::string out = "[";
    for (const YerlValue& item : list->items()) out += render(doc, item) + ",";
    return out + "]";
  }
  if (const YerlMapValue* map = v.as_map()) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : map->entries()) entries.push_back(key + ":" + render(doc, value));
    // Sorting makes the text independent of the order in which the map yields its keys, so maps
    // with equal entries render the same.
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (const std::string& e : entries) out += e + ",";
    return out + "}";
  }
  return debug_string(v);
}

// Writes one level of siblings in parentheses, with each node's metadata followed by the level
// below it. A node with k=1 over a child with k=2 gives "({k:1,}({k:2,}()))"; the innermost "()"
// is the child's empty level.
std::string nodes(const YerlDoc& doc, const TreeHandler& tree,
                  const std::vector<TreeNodeWithChildren>& level) {
  std::string out = "(";
  for (const TreeNodeWithChildren& node : level) {
    out += content(doc, tree_meta_container(node.id)) + nodes(doc, tree, node.children);
  }
  return out + ")";
}

// A container's content without ids: a child shows as its own content, a tree node as its
// metadata and its children, so containers that undo made anew compare equal to the old ones.
std::string content(const YerlDoc& doc, const ContainerID& id) {
  // Trees are walked node by node, so the text carries shape, order and metadata. The node ids
  // serve for lookup and are not written out.
  if (id.container_type() == ContainerType::Tree) {
    TreeHandler tree(BasicHandler::new_attached(id, doc));
    return nodes(doc, tree, tree.get_all_hierarchy_nodes_under(kTreeRoot));
  }
  auto value = doc.get_container_value(id);
  // A failed lookup becomes part of the text, so a container that cannot be read shows up as a
  // difference in the comparison instead of ending the test.
  return value ? render(doc, *value) : "error: " + value.error().to_string();
}

// Renders the six roots in a fixed order, one per line. The names have to match those in the root
// helpers above: an edit under a root that is not listed here would go unnoticed by the
// comparisons.
std::string everything(const YerlDoc& doc) {
  std::string out;
  for (const ContainerID& id :
       {root_id("m", ContainerType::Map), root_id("l", ContainerType::List),
        root_id("ml", ContainerType::MovableList), root_id("tree", ContainerType::Tree),
        root_id("c", ContainerType::Counter), root_id("x", ContainerType::Text)}) {
    out += to_string(id) + "=" + content(doc, id) + "\n";
  }
  return out;
}

TEST(UndoDocument, UndoAndRedoEveryKindOfEdit) {
  using Edit = std::function<void(const YerlDoc&)>;
  // `before` builds the starting state and `step` is the edit under test. Neither commits; the
  // loop below does that, so each becomes one undo step.
  struct Case {
    const char* name;
    // Edits return void because the ASSERT macros leave the enclosing function with a plain
    // return.
    Edit before;
    Edit step;
  };
  auto meta_set = [](const TreeHandler& tree, TreeID node, int64_t v) {
    ASSERT_TRUE(tree.get_meta(node)->insert("k", YerlValue::i64(v)));
  };
  const std::vector<Case> cases = {
      {"list insert and delete",
       [](const YerlDoc& d) {
         // Inserting at the current length appends, so the list starts as [1,2,3].
         for (int64_t v : {1, 2, 3}) ASSERT_TRUE(list_of(d).insert(*list_of(d).len(), YerlValue::i64(v)));
       },
       [](const YerlDoc& d) {
         // [1,2,3] becomes [1,3] and then [9,1,3]. Both edits share a commit, so one undo has to
         // take out the 9 and put the 2 back between its old neighbours.
         ASSERT_TRUE(list_of(d).del(1, 1));
         ASSERT_TRUE(list_of(d).insert(0, YerlValue::i64(9)));
       }},
      {"deleted list child comes back with its content",
       [](const YerlDoc& d) {
         ASSERT_TRUE(list_of(d).insert(0, YerlValue::i64(1)));
         auto child = list_of(d).insert_container(1, MapHandler::new_detached().to_handler());
         ASSERT_TRUE(child);
         // The child is filled through the handler that the insertion returned, not through the
         // detached one passed in.
         ASSERT_TRUE(MapHandler::from_handler(*child)->insert("a", YerlValue::i64(1)));
       },
       [](const YerlDoc& d) { ASSERT_TRUE(list_of(d).del(1, 1)); }},
      {"deleted map child text comes back with its content",
       [](const YerlDoc& d) {
         auto child = map_of(d).insert_container("t", TextHandler::new_detached().to_handler());
         ASSERT_TRUE(child);
         ASSERT_TRUE(TextHandler::from_handler(*child)->insert_unicode(0, "hello"));
       },
       [](const YerlDoc& d) { ASSERT_TRUE(map_of(d).del("t")); }},
      {"movable list move, set and delete",
       [](const YerlDoc& d) {
         for (int64_t v : {1, 2, 3, 4})
           ASSERT_TRUE(movable_of(d).insert(*movable_of(d).len(), YerlValue::i64(v)));
       },
       [](const YerlDoc& d) {
         // [1,2,3,4] becomes [2,3,1,4] by the move, [2,7,1,4] by the set and [2,7,1] by the
         // deletion. The later positions count on the earlier edits, so the order of these lines
         // matters.
         ASSERT_TRUE(movable_of(d).move_element(0, 2));
         ASSERT_TRUE(movable_of(d).set(1, YerlValue::i64(7)));
         ASSERT_TRUE(movable_of(d).del(3, 1));
       }},
      {"counter", [](const YerlDoc& d) { ASSERT_TRUE(counter_of(d).increment(2)); },
       [](const YerlDoc& d) { ASSERT_TRUE(counter_of(d).increment(5)); }},
      {"tree create under a node",
       [&](const YerlDoc& d) {
         auto a = tree_of(d).create(kTreeRoot, 0);
         ASSERT_TRUE(a);
         meta_set(tree_of(d), *a, 1);
       },
       [&](const YerlDoc& d) {
         // An edit receives nothing but the document, so the node made by the setup is found again
         // by its position.
         auto a = tree_of(d).children(kTreeRoot)->at(0);
         auto b = tree_of(d).create(TreeParentId::of_node(a), 0);
         ASSERT_TRUE(b);
         meta_set(tree_of(d), *b, 2);
       }},
      {"tree move",
       [&](const YerlDoc& d) {
         for (int64_t v : {1, 2}) {
           // The fallback covers a root for which no child list is returned: the size is then 0
           // and the node goes first. On the second pass the size is 1, which appends.
           auto n = tree_of(d).create(kTreeRoot,
                                      tree_of(d).children(kTreeRoot).value_or(std::vector<TreeID>{}).size());
           ASSERT_TRUE(n);
           meta_set(tree_of(d), *n, v);
         }
       },
       [](const YerlDoc& d) {
         const std::vector<TreeID> top = *tree_of(d).children(kTreeRoot);
         // The second top node goes under the first, so the tree changes from two siblings to a
         // parent and child. Undo has to bring back both the old parent and the old sibling order.
         ASSERT_TRUE(
             tree_of(d).move_for_apply_diff(TreeParentId::of_node(top[0]), FractionalIndex(), top[1]));
       }},
      {"deleted tree node comes back with its metadata and children",
       [&](const YerlDoc& d) {
         // Builds a node with a child, then a plain sibling after them. Deleting the first node
         // takes its child along, so undo has to rebuild two nodes and place the parent before the
         // sibling that stayed.
         auto a = tree_of(d).create(kTreeRoot, 0);
         ASSERT_TRUE(a);
         meta_set(tree_of(d), *a, 1);
         auto b = tree_of(d).create(TreeParentId::of_node(*a), 0);
         ASSERT_TRUE(b);
         meta_set(tree_of(d), *b, 2);
         ASSERT_TRUE(tree_of(d).create(kTreeRoot, 1));
       },
       [](const YerlDoc& d) { ASSERT_TRUE(tree_of(d).del(tree_of(d).children(kTreeRoot)->at(0))); }},
      {"text", [](const YerlDoc& d) { ASSERT_TRUE(text_of(d).insert_unicode(0, "hello")); },
       [](const YerlDoc& d) {
         // "hello" becomes "hello world" and then "ello world", so the undo needs an insertion at
         // the front and a deletion at the end.
         ASSERT_TRUE(text_of(d).insert_unicode(5, " world"));
         ASSERT_TRUE(text_of(d).delete_unicode(0, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc doc;
    doc.start_auto_commit();
    // Built before the setup runs, so the setup is recorded as a step as well and can be undone at
    // the end of the loop.
    UndoManager manager(doc);
    c.before(doc);
    // Closes the setup's step. Without this commit the setup and the edit under test would form
    // one step, and a single undo would take back both.
    doc.commit();
    const std::string before = everything(doc);
    c.step(doc);
    doc.commit();
    const std::string after = everything(doc);
    // Guards the checks below: if the step had changed nothing, they would hold even for an undo
    // that did nothing.
    ASSERT_NE(before, after);

    // The outer result carries an error, the bool inside tells whether a step was undone. The star
    // reaches the bool, so an empty stack fails here too.
    ASSERT_TRUE(*manager.undo());
    EXPECT_EQ(everything(doc), before);
    ASSERT_TRUE(*manager.redo());
    EXPECT_EQ(everything(doc), after);
    // This undo starts from what the redo wrote, so a child that was deleted, restored and deleted
    // again has to come back a second time.
    ASSERT_TRUE(*manager.undo());
    EXPECT_EQ(everything(doc), before);
    ASSERT_TRUE(*manager.undo());  // the setup itself
    // Two steps are undone by now and one is redone, so the document ends at the setup's state and
    // not at `after`.
    ASSERT_TRUE(*manager.redo());
    EXPECT_EQ(everything(doc), before);
  }
}

// Three steps are recorded: create the child with a=1, set a=2, delete the child. Undoing the
// deletion makes a new child with a new id, while the step before it still names the old one, so
// its inverse has to be led to the new child through the remap.
TEST(UndoDocument, OlderStepsInsideARecreatedChildReachTheNewChild) {
  YerlDoc doc;
  doc.start_auto_commit();
  UndoManager manager(doc);
  auto child = list_of(doc).insert_container(0, MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  // Stays bound to the first child's id. It makes both edits and later supplies the old id for the
  // remap lookup.
  const MapHandler old_child = *MapHandler::from_handler(*child);
  ASSERT_TRUE(old_child.insert("a", YerlValue::i64(1)));
  doc.commit();
  ASSERT_TRUE(old_child.insert("a", YerlValue::i64(2)));
  doc.commit();
  ASSERT_TRUE(list_of(doc).del(0, 1));
  doc.commit();

  ASSERT_TRUE(*manager.undo());
  EXPECT_EQ(content(doc, root_id("l", ContainerType::List)), "[{a:2,},]");
  // The remap is keyed by the old id. The returned lock is a temporary, so it is released at the
  // end of this statement, before the next undo.
  EXPECT_EQ(manager.container_remap()->lock()->count(old_child.id()), 1u);
  ASSERT_TRUE(*manager.undo());
  // If the inverse went to the old id, the list would still show a:2, because the child it now
  // holds is a different container.
  EXPECT_EQ(content(doc, root_id("l", ContainerType::List)), "[{a:1,},]");
}

// What happens between a local step and its undo: another document's change that is imported,
// or a background commit of this one.
enum class Between { Import, Background };

// `a`, whose steps the manager records, and `b`, which takes `a`'s changes when told to.
struct TwoDocs {
  explicit TwoDocs(Between b_) : between(b_), manager(a) {
    a.start_auto_commit();
    b.start_auto_commit();
    // Import runs make no commit with this origin, so the exclusion matters to the background runs
    // alone.
    manager.add_exclude_origin_prefix("background");
  }
  // One-way transfer: the target's version vector limits the export to what the target lacks.
  // Pending edits in `from` should be committed by the caller first, as the tests do.
  static void bring(YerlDoc& from, YerlDoc& to) {
    ASSERT_TRUE(to.import(*from.export_with_mode(ExportMode::updates(to.oplog_vv()))));
  }
  // Commits `edit` as the change that comes between: in `b` and imported into `a`, or in `a` as
  // background.
  void change_between(const std::function<void(const YerlDoc&)>& edit) {
    YerlDoc& other = between == Between::Import ? b : a;
    edit(other);
    // Labels the commit that follows, so it comes after the edit and right before the commit. With
    // this origin the manager treats the commit as a foreign change and pushes no step.
    if (between == Between::Background) other.set_next_commit_origin("background");
    other.commit();
    if (between == Between::Import) bring(b, a);
  }

  Between between;
  YerlDoc a, b;
  // Declared after the documents because members are initialised in declaration order: `a` has to
  // exist when the manager is built on it. Destruction runs the other way, so the manager goes
  // first.
  UndoManager manager;
};

// A mergeable child is named by its map and key: undoing its removal brings back that very child,
// holding exactly what it held then, even though another peer wrote into it meanwhile, and a
// peer that merges the undo agrees.
TEST(UndoDocument, UndoBringsBackAMergeableChildWithItsIdAndTheDiffsContent) {
  using Edit = std::function<void(const BasicHandler&)>;
  // `fill` writes the child in `a`, `other_peer` changes it in `b`. `want` is the rendered content
  // after `fill` and must be reached again by the undo.
  struct Case {
    const char* name;
    ContainerType kind;
    Edit fill, other_peer;
    std::string want;
  };
  // In `b` the second edit turns the list into [1,3,2], the movable list into [2,1], the text into
  // "cab", the map into {y:2,} and the counter into 3.5, so restoring `want` takes more than
  // putting the key back.
  const std::vector<Case> cases = {
      {"list", ContainerType::List,
       [](const BasicHandler& h) {
         ASSERT_TRUE(ListHandler(h).insert(0, YerlValue::i64(1)));
         ASSERT_TRUE(ListHandler(h).insert(1, YerlValue::i64(2)));
       },
       [](const BasicHandler& h) { ASSERT_TRUE(ListHandler(h).insert(1, YerlValue::i64(3))); }, "[1,2,]"},
      {"movable list", ContainerType::MovableList,
       [](const BasicHandler& h) {
         ASSERT_TRUE(MovableListHandler(h).insert(0, YerlValue::i64(1)));
         ASSERT_TRUE(MovableListHandler(h).insert(1, YerlValue::i64(2)));
       },
       [](const BasicHandler& h) { ASSERT_TRUE(MovableListHandler(h).move_element(0, 1)); }, "[1,2,]"},
      {"text", ContainerType::Text,
       [](const BasicHandler& h) { ASSERT_TRUE(TextHandler(h).insert_unicode(0, "ab")); },
       [](const BasicHandler& h) { ASSERT_TRUE(TextHandler(h).insert_unicode(0, "c")); }, "\"ab\""},
      {"map", ContainerType::Map,
       [](const BasicHandler& h) { ASSERT_TRUE(MapHandler(h).insert("x", YerlValue::i64(1))); },
       [](const BasicHandler& h) {
         ASSERT_TRUE(MapHandler(h).insert("y", YerlValue::i64(2)));
         ASSERT_TRUE(MapHandler(h).del("x"));
       },
       "{x:1,}"},
      {"counter", ContainerType::Counter,
       [](const BasicHandler& h) { ASSERT_TRUE(CounterHandler(h).increment(2.5)); },
       [](const BasicHandler& h) { ASSERT_TRUE(CounterHandler(h).increment(1)); }, "2.5"},
  };
  const ContainerID map = root_id("m", ContainerType::Map);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDocs t(Between::Import);
    YerlDoc& a = t.a;
    const ContainerID child = ContainerID::new_mergeable(map, "a", c.kind);
    // What gets written under the key is a marker value; reading the key gives the child
    // container, as the checks after the undo show.
    ASSERT_TRUE(map_of(a).insert("a", mergeable_marker(map, "a", c.kind)));
    // The child is opened directly by its id. Both documents can do this, since the id is computed
    // from the parent, key and kind.
    c.fill(BasicHandler::new_attached(child, a));
    a.commit();
    ASSERT_EQ(content(a, child), c.want);
    TwoDocs::bring(a, t.b);
    // The other peer writes into the child while, concurrently, this one removes it.
    ASSERT_TRUE(map_of(a).del("a"));
    // Removal is committed before `b`'s changes arrive, and `b` has not seen it, which makes the
    // two changes concurrent.
    a.commit();
    c.other_peer(BasicHandler::new_attached(child, t.b));
    t.b.commit();
    TwoDocs::bring(t.b, a);
    // Shows that the peer's write did reach the child in `a` although the key is gone. Without
    // that, the undo would have nothing foreign to take out.
    ASSERT_NE(content(a, child), c.want);

    ASSERT_TRUE(*t.manager.undo());
    EXPECT_EQ(*map_of(a).get("a"), YerlValue::container(child));
    EXPECT_EQ(content(a, child), c.want);
    // Following the remap ends at the same id, so the undo reused the child and did not redirect
    // it to a new one.
    EXPECT_EQ(follow_remap(*t.manager.container_remap()->lock(), child), child);
    TwoDocs::bring(a, t.b);
    EXPECT_EQ(*map_of(t.b).get("a"), YerlValue::container(child));
    EXPECT_EQ(content(t.b, child), c.want);
    EXPECT_EQ(everything(t.b), everything(a));
  }
}

TEST(UndoDocument, StepsAreUndoneAroundChangesMadeSinceAndRedoneAfterThem) {
  for (Between between : {Between::Import, Between::Background}) {
    SCOPED_TRACE(between == Between::Import ? "import" : "background");
    TwoDocs t(between);
    YerlDoc& a = t.a;
    ASSERT_TRUE(text_of(a).insert_unicode(0, "hello"));
    ASSERT_TRUE(map_of(a).insert("k", YerlValue::i64(1)));
    a.commit();
    // Gives `b` the text and key first, so that its own edit lands in front of the same "hello".
    TwoDocs::bring(a, t.b);

    ASSERT_TRUE(text_of(a).insert_unicode(5, " world"));
    ASSERT_TRUE(map_of(a).insert("k", YerlValue::i64(2)));
    a.commit();
    // The change between puts text before the step's and writes a key of its own.
    t.change_between([](const YerlDoc& d) {
      ASSERT_TRUE(text_of(d).insert_unicode(0, ">> "));
      ASSERT_TRUE(map_of(d).insert("o", YerlValue::i64(3)));
    });
    ASSERT_EQ(*text_of(a).to_string(), ">> hello world");

    // The step inserted six characters at 5. The three characters put in front shift the deletion
    // to 8, which leaves ">> hello"; an unshifted deletion at 5 would cut into the word.
    ASSERT_TRUE(*t.manager.undo());
    EXPECT_EQ(*text_of(a).to_string(), ">> hello");
    EXPECT_EQ(*map_of(a).get("k"), YerlValue::i64(1));
    EXPECT_EQ(*map_of(a).get("o"), YerlValue::i64(3));
    ASSERT_TRUE(*t.manager.undo());
    EXPECT_EQ(*text_of(a).to_string(), ">> ");
    // Two steps existed and both are gone. The change in between was not recorded, so ">> " and
    // "o" stay in the document.
    EXPECT_FALSE(*t.manager.undo());

    // The redos are shifted as well: "hello" goes back in at 3 and " world" at 8, both behind the
    // foreign text.
    ASSERT_TRUE(*t.manager.redo());
    ASSERT_TRUE(*t.manager.redo());
    EXPECT_EQ(*text_of(a).to_string(), ">> hello world");
    EXPECT_EQ(*map_of(a).get("k"), YerlValue::i64(2));

    // The other document takes the undo and redo as ordinary changes.
    TwoDocs::bring(a, t.b);
    EXPECT_EQ(everything(t.b), everything(a));
  }
}

TEST(UndoDocument, SavedCursorsFollowTheChangesMadeSince) {
  for (Between between : {Between::Import, Between::Background}) {
    SCOPED_TRACE(between == Between::Import ? "import" : "background");
    TwoDocs t(between);
    YerlDoc& a = t.a;
    UndoManager& manager = t.manager;
    ASSERT_TRUE(text_of(a).insert_unicode(0, "hello world"));
    a.commit();
    TwoDocs::bring(a, t.b);

    // Each step keeps the caret on the "w".
    manager.set_on_push([&](UndoOrRedo, CounterSpan, const DocDiff*) {
      StackItemMeta meta;
      // In "hello world!" the "w" is at 6. The other call comes from the undo, when ">> " already
      // stands in front and the "w" is at 9.
      const uint64_t at = *text_of(a).to_string() == "hello world!" ? 6 : 9;
      auto cursor = *text_of(a).get_cursor(at, TextCursor::Side::Left);
      if (cursor) meta.saved_cursors.push_back(CursorWithPos{*cursor, at, TextCursor::Side::Left});
      return meta;
    });
    std::vector<CursorWithPos> restored;
    // Appends instead of assigning, so the size check below would also catch a second pop that
    // carries a cursor.
    manager.set_on_pop([&](UndoOrRedo, CounterSpan, const StackItemMeta& meta) {
      restored.insert(restored.end(), meta.saved_cursors.begin(), meta.saved_cursors.end());
    });
    ASSERT_TRUE(text_of(a).insert_unicode(11, "!"));
    a.commit();

    t.change_between([](const YerlDoc& d) { ASSERT_TRUE(text_of(d).insert_unicode(0, ">> ")); });

    ASSERT_TRUE(*manager.undo());
    ASSERT_EQ(restored.size(), 1u);
    // Saved at 6 and moved by the three characters inserted at 0, which gives 9. The undone "!"
    // lies behind the cursor and does not move it.
    EXPECT_EQ(restored[0].index, 9u);
    // The index alone is not enough: the cursor itself has to equal one taken afresh at that
    // place.
    EXPECT_EQ(restored[0].cursor, *text_of(a).get_cursor(9, TextCursor::Side::Left));
  }
}

TEST(UndoDocument, PublicConstructorKeepsAHundredSteps) {
  YerlDoc doc;
  doc.start_auto_commit();
  UndoManager manager = UndoManager::new_with_default_limit(doc);
  // Runs 101 times, from 0 to 100, one more than the limit, so the step that wrote 0 is dropped.
  for (int64_t i = 0; i <= 100; ++i) {
    ASSERT_TRUE(map_of(doc).insert("k", YerlValue::i64(i)));
    doc.commit();
  }
  EXPECT_EQ(manager.undo_count(), 100u);
  while (*manager.undo()) {
  }
  // Undoing the oldest step left restores the value before it, which is 0. Had the first step
  // survived, the key would be missing here.
  EXPECT_EQ(*map_of(doc).get("k"), YerlValue::i64(0));
}

TEST(UndoDocument, VersionDiffLeavesTheStateAtItsTargetAndRecordingOff) {
  YerlDoc doc;
  doc.start_auto_commit();
  ASSERT_TRUE(map_of(doc).insert("k", YerlValue::i64(1)));
  doc.commit();
  const Frontiers v1 = doc.oplog_frontiers();
  ASSERT_TRUE(map_of(doc).insert("k", YerlValue::i64(2)));
  ASSERT_TRUE(list_of(doc).insert(0, YerlValue::i64(5)));
  doc.commit();
  const Frontiers v2 = doc.oplog_frontiers();
  Subscription sub = doc.subscribe_root([](const DiffEvent&) {});  // recording on

  DocUndoHistory history(doc);
  // Comes before the diff because computing it moves the document's state to another version.
  auto [options, slot] = doc.commit_then_stop();
  // Goes backward, from the newer version to the older one, so the result describes how to take
  // the second commit back: "k" returns to 1 and the list loses its item.
  auto diff = history.version_diff(v2, v1);
  ASSERT_TRUE(diff) << diff.error().to_string();
  // The state stays at the target of the diff. Returning to the latest version is left to the
  // caller, as the checkout at the end does.
  EXPECT_EQ(doc.state_frontiers(), v1);
  // Recording is off even though a subscriber exists, so a caller that wants events again has to
  // turn it back on.
  EXPECT_FALSE(doc.with_state([](DocState& s) { return s.recording(); }));
  ASSERT_EQ(diff->containers.size(), 2u);
  const Diff& map = diff->diffs.at(root_id("m", ContainerType::Map));
  ASSERT_NE(map.as_map(), nullptr);
  EXPECT_EQ(map.as_map()->updated.at(InternalString("k")).value->to_value(), YerlValue::i64(1));
  ASSERT_NE(diff->diffs.at(root_id("l", ContainerType::List)).as_list(), nullptr);

  // A version the document does not hold is an error, not a stop.
  auto unknown = history.version_diff(v1, Frontiers(ID(123, 4)));
  // No change here was made by peer 123, so the lookup fails and the failure comes back in the
  // result.
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(doc.with_state([](DocState& s) { return s.recording(); }));
  ASSERT_TRUE(history.checkout(v2));
  EXPECT_EQ(doc.state_frontiers(), v2);
}

}  // namespace undo_doc_test
}  // namespace yerl
