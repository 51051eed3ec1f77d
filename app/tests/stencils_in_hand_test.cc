/*
 * Checks how a sticker steps through the faces of its group and how the choices made on the shell
 * reach the pen of the canvas model. The fixture starts a shell and opens it before each test. The
 * tests then act through zazez or the model's hooks and read the outcome back from model().pen().
 */
#include <gtest/gtest.h>

#include "app/canvas/CanvasView.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace stencils_in_hand_test {

TEST(SteppedSticker, WrapsAndStartsOverOutsideTheGroup) {
  const std::vector<std::string> faces = {"smile", "wink", "frown"};
  struct Case {
    std::optional<std::string> from;
    int step;
    std::optional<std::string> to;
  };
  // Smile is index 0 of three, so a step of 4 lands on 4 mod 3 = 1, which is wink.
  const Case cases[] = {
      {"frown", 1, "smile"},  // past the last comes the first
      {"smile", -1, "frown"}, {"smile", 4, "wink"},
      {"gold", 1, "smile"},  // from another group: the first, whichever way
      {"gold", -1, "smile"},  {std::nullopt, -1, "smile"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(steppedSticker(faces, c.from, c.step), c.to) << c.from.value_or("none");
  EXPECT_EQ(steppedSticker({}, "smile", 1), std::nullopt);
}

class PenChoicesTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    make().start();
    open();
  }
  canvas::CanvasModel& model() { return zazez->canvas().model; }
};

TEST_F(PenChoicesTest, TheCanvasDrawsWithTheChoicesInHand) {
  zazez->setTool(DrawingTool::stencil);
  zazez->pickShape(StencilShape::star);
  zazez->setStencilFill(ShapeFill::wash);
  zazez->arrangePanels();
  EXPECT_EQ(model().pen().stencilShape, StencilShape::star);
  EXPECT_EQ(model().pen().stencilFill, ShapeFill::wash);
  EXPECT_TRUE(sheets::isPen(model().pen().stencilPen));
}

TEST_F(PenChoicesTest, TabStepsTheThreadColourWithThePin) {
  zazez->setTool(DrawingTool::pin);
  const auto& palette = sheets::Pin::colors();
  model().placeThreadColor(palette[4]);
  // Emptied so that the later comparison sees the one tick of the step and nothing from starting
  // up.
  sounds.clear();
  EXPECT_TRUE(model().hooks().onNextColour(false));
  // Index 4 steps on to 0 and back again, so the pair covers the wrap in both directions.
  EXPECT_EQ(model().pen().threadColor, palette[0]);
  EXPECT_EQ(sounds, std::vector<std::string>{"tick@1.0"});
  EXPECT_TRUE(model().hooks().onNextColour(true));
  EXPECT_EQ(model().pen().threadColor, palette[4]);
}

}  // namespace stencils_in_hand_test
}  // namespace shell
