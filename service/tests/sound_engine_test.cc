/*
 * Exercises the engine through both its entry points: methods on the object, and the free render
 * function that finds the engine by a numeric handle. Both tests use a fresh engine, and the order
 * of calls matters because the current pack carries over from one call to the next.
 */
#include "service/sound_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace service {
namespace sound_engine_test {

TEST(SoundEngineDoor, RenderFunctionLeavesBuffersAloneWithoutAHandleOrLeftBuffer) {
  const auto engine = new_sound_engine();
  ASSERT_TRUE(engine->rub(0, {}, 2500, 0, 0));
  // Rendered samples are expected strictly between -1 and 1, so a fill of 7 reveals whether a
  // buffer was written.
  std::vector<float> left(256, 7), right(256, 7);
  sound_render(0, 256, left.data(), right.data());
  sound_render(engine->render_handle(), 256, nullptr, right.data());
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float y) { return y == 7; }));
  EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float y) { return y == 7; }));
  sound_render(engine->render_handle(), 256, left.data(), right.data());
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float y) { return y != 7 && y > -1 && y < 1; }));
  sound_render(engine->render_handle(), 256, left.data(), nullptr);  // mono
  EXPECT_TRUE(engine->is_sounding());
}

TEST(SoundEngineDoor, OrdinalsThatNameNothingPlayNothing) {
  const auto engine = new_sound_engine();
  engine->prepare_pack(2);
  EXPECT_EQ(engine->prepared_bytes(), 0u);
  EXPECT_FALSE(engine->has_pack(2));
  engine->prepare_pack(0);
  EXPECT_TRUE(engine->has_pack(0));
  engine->set_pack(9);  // ignored: the musical pack stays current
  EXPECT_TRUE(engine->play(8, 0, 1, 0));
  // Ordinal 8 still plays and 9 does not, so the pack's sounds end at 8.
  EXPECT_FALSE(engine->play(9, 0, 1, 0));
  EXPECT_FALSE(engine->play(0xFFFFFFFF, 1, 1, 0));
  ASSERT_TRUE(engine->rub(4, 0.5f, 1000, 0, 0));
  EXPECT_FALSE(engine->rub(5, 0.5f, 1000, 0, 0));
  EXPECT_TRUE(engine->drain());
  engine->set_pack(1);
  EXPECT_FALSE(engine->play(0, 0, 1, 0));
}

}  // namespace sound_engine_test
}  // namespace service
