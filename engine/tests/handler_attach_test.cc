// Attaching detached containers of every kind, nested, when they are placed into attached ones.
#include <gtest/gtest.h>

#include <set>

#include "engine/codec/value_codec.h"

#include "engine/doc/yerl_doc.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {
namespace handler_attach_test {

// Gives a test its own document and the root map "nodes", into which the tests place detached or
// already attached containers. `root` is initialised from `doc`, so `doc` has to stay declared
// before it. Auto commit starts in the constructor body, so the inserts a test makes land in an
// open transaction, whose pending length the id and op count checks rely on.
struct Fixture {
  YerlDoc doc;
  MapHandler root = MapHandler::root(doc, "nodes");
  Fixture() { doc.start_auto_commit(); }
  // The id the next op of the open transaction gets.
  ContainerID next_id(ContainerType kind) const {
    // The pending length alone serves as the counter, with nothing added for ops committed
    // earlier. It therefore matches the real id only before the document's first commit, which is
    // when the tests here ask for it.
    return ContainerID::new_normal(ID(doc.peer_id(), static_cast<Counter>(doc.get_pending_txn_len())), kind);
  }
};

TEST(HandlerAttachTest, SheetNodeMapHoldingATextAndAMap) {
  Fixture f;
  MapHandler node = MapHandler::new_detached();
  ASSERT_TRUE(node.insert("kind", YerlValue::string("note")));
  // The test keeps its own pointer to the detached text, so that it can later read what attaching
  // recorded on that very object.
  auto text = std::make_shared<DetachedText>();
  ASSERT_TRUE(node.insert_container("text", Handler(text)));
  MapHandler style = MapHandler::new_detached();
  ASSERT_TRUE(style.insert("colour", YerlValue::string("red")));
  ASSERT_TRUE(node.insert_container("style", style.to_handler()));

  // Has to be taken before the insert, which adds ops to the transaction and moves the next
  // counter on.
  const ContainerID node_id = f.next_id(ContainerType::Map);
  auto attached = f.root.insert_container("n1", node.to_handler());
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->id(), node_id);
  f.doc.commit();

  auto node_attached = MapHandler::from_handler(*attached);
  ASSERT_TRUE(node_attached);
  auto text_entry = node_attached->get_("text");
  ASSERT_TRUE(text_entry && *text_entry && (*text_entry)->handler());
  const Handler& text_handler = *(*text_entry)->handler();
  EXPECT_TRUE(text_handler.is_attached());
  EXPECT_EQ(text_handler.kind(), ContainerType::Text);
  // A detached handler reports kPeerIdMax as its peer, so finding the document's peer here shows
  // that the child was given a real id and not just a changed flag.
  EXPECT_EQ(text_handler.id().peer(), f.doc.peer_id());
  EXPECT_EQ(*text_handler.get_value(), YerlValue::string(""));
  // Attaching leaves a link on the detached object to the container made from it, so whoever still
  // holds the source can find its attached counterpart.
  ASSERT_TRUE(text->attached().has_value());
  EXPECT_EQ(text->attached()->id, text_handler.id());

  // Edits go through the attached child handlers.
  auto style_entry = node_attached->get_("style");
  ASSERT_TRUE(style_entry && *style_entry && (*style_entry)->handler());
  auto style_attached = MapHandler::from_handler(*(*style_entry)->handler());
  ASSERT_TRUE(style_attached && style_attached->is_attached());
  ASSERT_TRUE(style_attached->insert("width", YerlValue::i64(2)));
  f.doc.commit();
  // "colour" was carried over from the detached map and "width" was added after attaching, so both
  // being present shows the edit landed on the copied content.
  EXPECT_EQ(*style_attached->get_value(),
            YerlValue::map({{"colour", YerlValue::string("red")}, {"width", YerlValue::i64(2)}}));
  // The detached sources keep their own content.
  EXPECT_EQ(*style.get_value(), YerlValue::map({{"colour", YerlValue::string("red")}}));
  EXPECT_EQ(*node.get("kind"), std::optional<YerlValue>(YerlValue::string("note")));
}

// Children are put into their parents before the outermost map is attached, so one insert has to
// attach all four containers. Ids are handed out depth first: a container's own op comes before
// its contents, and the contents follow in index order. The movable list gets counter 3 because
// the value 7, at index 0 of the list, takes counter 2 first.
TEST(HandlerAttachTest, NestedKindsGetTheIdsOfTheOpsThatPlacedThem) {
  Fixture f;
  MapHandler outer = MapHandler::new_detached();
  ListHandler list = ListHandler::new_detached();
  MovableListHandler movable = MovableListHandler::new_detached();
  MapHandler inner = MapHandler::new_detached();
  ASSERT_TRUE(inner.insert("x", YerlValue::i64(1)));
  ASSERT_TRUE(movable.insert(0, YerlValue::string("m")));
  ASSERT_TRUE(movable.insert_container(1, inner.to_handler()));
  ASSERT_TRUE(list.insert(0, YerlValue::i64(7)));
  ASSERT_TRUE(list.insert_container(1, movable.to_handler()));
  ASSERT_TRUE(outer.insert_container("list", list.to_handler()));

  auto attached = f.root.insert_container("outer", outer.to_handler());
  ASSERT_TRUE(attached);
  f.doc.commit();

  // Ops in order: outer (0), list (1), 7 (2), movable (3), "m" (4), inner (5), x (6).
  const PeerID peer = f.doc.peer_id();
  // Counters can be written as plain numbers because the document is new and these are its first
  // ops.
  auto id = [&](Counter c, ContainerType k) { return ContainerID::new_normal(ID(peer, c), k); };
  EXPECT_EQ(attached->id(), id(0, ContainerType::Map));
  // The handlers filled at the start share their detached objects with the parents they were put
  // into, which is why the attached ids can be read back through them.
  ASSERT_TRUE(list.to_handler().detached()->attached());
  EXPECT_EQ(list.to_handler().detached()->attached()->id, id(1, ContainerType::List));
  EXPECT_EQ(movable.to_handler().detached()->attached()->id, id(3, ContainerType::MovableList));
  EXPECT_EQ(inner.to_handler().detached()->attached()->id, id(5, ContainerType::Map));

  // Builds the handler from the id alone, so the read goes to the document and not through
  // anything the insert returned.
  auto list_attached = ListHandler::from_handler(Handler::new_attached(id(1, ContainerType::List), f.doc));
  // A child shows up in its parent's value as a container id, not as the child's content, so each
  // level has to be read through a handler of its own.
  EXPECT_EQ(*list_attached->get_value(),
            YerlValue::list({YerlValue::i64(7), YerlValue::container(id(3, ContainerType::MovableList))}));
  auto movable_attached =
      MovableListHandler::from_handler(Handler::new_attached(id(3, ContainerType::MovableList), f.doc));
  EXPECT_EQ(*movable_attached->get_value(),
            YerlValue::list({YerlValue::string("m"), YerlValue::container(id(5, ContainerType::Map))}));
  EXPECT_EQ(*Handler::new_attached(id(5, ContainerType::Map), f.doc).get_value(),
            YerlValue::map({{"x", YerlValue::i64(1)}}));
}

TEST(HandlerAttachTest, AttachedSourcesAreDeepCopiedIntoNewContainers) {
  Fixture f;
  MapHandler source = MapHandler::new_detached();
  ListHandler items = ListHandler::new_detached();
  ASSERT_TRUE(items.insert(0, YerlValue::i64(1)));
  ASSERT_TRUE(source.insert_container("items", items.to_handler()));
  auto first = f.root.insert_container("a", source.to_handler());
  ASSERT_TRUE(first);
  // The source is now an attached handler and its ops are still uncommitted, so the copy has to
  // read the state of the open transaction.
  auto copy = f.root.insert_container("b", *first);
  ASSERT_TRUE(copy);
  f.doc.commit();

  EXPECT_NE(copy->id(), first->id());
  auto first_map = MapHandler::from_handler(*first);
  auto copy_map = MapHandler::from_handler(*copy);
  // The first dereference unwraps the result of the read, the second the optional that is empty
  // for a missing key.
  const YerlValue first_items = **first_map->get("items");
  const YerlValue copy_items = **copy_map->get("items");
  ASSERT_TRUE(first_items.as_container() && copy_items.as_container());
  EXPECT_NE(*first_items.as_container(), *copy_items.as_container());  // not shared
  auto copied_list = ListHandler::from_handler(Handler::new_attached(*copy_items.as_container(), f.doc));
  EXPECT_EQ(*copied_list->get_value(), YerlValue::list({YerlValue::i64(1)}));
  // Changing the copy leaves the original alone.
  ASSERT_TRUE(copied_list->insert(1, YerlValue::i64(2)));
  EXPECT_EQ(
      *ListHandler::from_handler(Handler::new_attached(*first_items.as_container(), f.doc))->get_value(),
      YerlValue::list({YerlValue::i64(1)}));
}

TEST(HandlerAttachTest, EveryKindMadeEmptyAttachesAsItsKind) {
  Fixture f;
  for (ContainerType kind : {ContainerType::Text, ContainerType::Map, ContainerType::List,
                             ContainerType::MovableList, ContainerType::Tree, ContainerType::Counter}) {
    SCOPED_TRACE(to_string(kind));
    std::optional<Handler> detached = Handler::new_detached(kind);
    ASSERT_TRUE(detached && !detached->is_attached());
    // All detached containers of a kind report this same placeholder id, so it cannot be used to
    // tell two of them apart.
    EXPECT_EQ(detached->id(), ContainerID::new_normal(ID(kPeerIdMax, 0), kind));
    // Worked out anew on each pass, since the container placed on the pass before has already used
    // up counters.
    const ContainerID expected = f.next_id(kind);
    auto attached = f.root.insert_container(to_string(kind), *detached);
    ASSERT_TRUE(attached) << attached.error().to_string();
    EXPECT_EQ(attached->id(), expected);
    EXPECT_EQ(*attached->get_value(), container_default_value(kind));
  }
  // A kind the engine does not know gives an empty optional, not a handler.
  EXPECT_FALSE(Handler::new_detached(ContainerType::unknown(9)));
}

TEST(HandlerAttachTest, CountersRecordOneIncrementOfTheirWholeValue) {
  Fixture f;
  CounterHandler zero = CounterHandler::new_detached();
  // The count is compared as a difference, so the check does not depend on what the transaction
  // held before.
  const uint32_t before = f.doc.get_pending_txn_len();
  auto attached_zero = f.root.insert_container("zero", zero.to_handler());
  ASSERT_TRUE(attached_zero);
  EXPECT_EQ(f.doc.get_pending_txn_len(), before + 2);  // the key and an increment of 0

  CounterHandler counter = CounterHandler::new_detached();
  ASSERT_TRUE(counter.increment(2.5));
  ListHandler list = ListHandler::new_detached();
  ASSERT_TRUE(list.insert_container(0, counter.to_handler()));
  auto attached_list = f.root.insert_container("list", list.to_handler());
  ASSERT_TRUE(attached_list);
  // The list yields the counter's container id, not its number, so an attached handler has to be
  // built from that id before the counter can be changed.
  auto attached_counter = CounterHandler::from_handler(
      Handler::new_attached(*(*ListHandler::from_handler(*attached_list)->get(0))->as_container(), f.doc));
  ASSERT_TRUE(attached_counter->increment(1));
  auto copy = f.root.insert_container("copy", attached_counter->to_handler());
  ASSERT_TRUE(copy);
  f.doc.commit();
  // The attached counter starts from the 2.5 it was placed with and gains 1, giving 3.5. The copy
  // was taken after that increment and so also holds 3.5, while the detached source stays at 2.5.
  EXPECT_EQ(*attached_counter->get_value(), YerlValue::f64(3.5));
  EXPECT_EQ(*copy->get_value(), YerlValue::f64(3.5));
  EXPECT_EQ(*counter.get_value(), YerlValue::f64(2.5));
}

TEST(HandlerAttachTest, ATextWithCharactersKeepsThemWhenAttached) {
  Fixture f;
  TextHandler text = TextHandler::new_detached();
  ASSERT_TRUE(text.insert_unicode(0, "hi"));
  MapHandler node = MapHandler::new_detached();
  ASSERT_TRUE(node.insert_container("text", text.to_handler()));
  auto attached = f.root.insert_container("n", node.to_handler());
  ASSERT_TRUE(attached);
  f.doc.commit();
  auto node_attached = MapHandler::from_handler(*attached);
  ASSERT_TRUE(node_attached);
  auto text_entry = node_attached->get_("text");
  ASSERT_TRUE(text_entry && *text_entry && (*text_entry)->handler());
  EXPECT_EQ(*(*text_entry)->handler()->get_value(), YerlValue::string("hi"));
}

// Maps, lists, movable lists and trees in one another, `levels` deep, each placed under the one
// before; the deepest holds "end": true. Answers the outermost.
Handler nest(Fixture& f, size_t levels) {
  // This map is level 1, so the loop adds `levels` - 1 containers. Their kinds repeat as list,
  // map, movable list: a call with 4 levels gives map, list, map, movable list.
  Handler top = *f.root.insert_container("chain", *Handler::new_detached(ContainerType::Map));
  Handler at = top;
  for (size_t i = 1; i < levels; ++i) {
    const ContainerType kind = i % 3 == 0   ? ContainerType::MovableList
                               : i % 3 == 1 ? ContainerType::List
                                            : ContainerType::Map;
    const Handler child = *Handler::new_detached(kind);
    if (auto map = MapHandler::from_handler(at)) {
      // Continues from the handler the insert returns, because `child` itself is still the
      // detached source and building on it would not deepen the chain in the document.
      at = *map->insert_container("c", child);
    } else if (auto list = ListHandler::from_handler(at)) {
      at = *list->insert_container(0, child);
    } else {
      at = *MovableListHandler::from_handler(at)->insert_container(0, child);
    }
  }
  // Only a map can take the "end" key. When the deepest level is a list or movable list it stays
  // empty, which ends the count in levels_of just as well.
  if (auto map = MapHandler::from_handler(at)) EXPECT_TRUE(map->insert("end", YerlValue::boolean(true)));
  return top;
}

// The levels below `top`, counted by reading each container's value.
size_t levels_of(const YerlDoc& doc, const Handler& top) {
  // Walks down in a loop holding one value at a time, so chains too deep to copy can still be
  // measured without using up the stack. It follows key "c" of a map or the sole item of a list,
  // the places where nest puts children, and stops at a value with no container there.
  size_t levels = 1;
  for (YerlValue v = *top.get_value();; ++levels) {
    const ContainerID* child = nullptr;
    if (const YerlMapValue* m = v.as_map()) {
      auto it = m->entries().find("c");
      if (it != m->entries().end()) child = it->second.as_container();
    } else if (const YerlListValue* l = v.as_list(); l && l->size() == 1) {
      child = l->items()[0].as_container();
    }
    if (!child) return levels;
    // `child` points into `v`. The new value is read in full before it replaces the old one, so
    // the id is still valid while it is used; the pointer is not used after that.
    v = *Handler::new_attached(*child, doc).get_value();
  }
}

// A copy walks the source's nesting, which a peer chooses: one deeper than the stack can take is
// refused with a message, and one within the bound is copied whole.
TEST(HandlerAttachTest, CopiesNestingWithinTheBoundAndRefusesDeeper) {
  const struct {
    // Counts the source itself as level 1. The second case depends on 1500 being greater than
    // kMaxValueDepth.
    size_t levels;
    bool copied;
  } cases[] = {{kMaxValueDepth, true}, {1500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    Fixture f;
    const Handler source = nest(f, c.levels);
    // Confirms the chain really has the wanted depth before copying. It is built one container at
    // a time, so the limit on copying does not stop it from growing past that depth.
    ASSERT_EQ(levels_of(f.doc, source), c.levels);
    auto copy = f.root.insert_container("copy", source);
    f.doc.commit();
    if (c.copied) {
      ASSERT_TRUE(copy) << copy.error().to_string();
      EXPECT_EQ(levels_of(f.doc, *copy), c.levels);
    } else {
      ASSERT_FALSE(copy);
      EXPECT_EQ(copy.error().to_string(), "Invalid argument (The container is nested too deeply to copy)");
    }
    // Checked for both outcomes: neither a finished copy nor a refused one may alter the source.
    EXPECT_EQ(levels_of(f.doc, source), c.levels);
  }
}

}  // namespace handler_attach_test
}  // namespace yerl
