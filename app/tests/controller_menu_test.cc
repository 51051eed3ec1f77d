// What the controller gives the canvas's context menu.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/canvas/CanvasView.h"
#include "app/shell/OutsideHooks.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace controller_menu_test {

class ControllerMenu : public shelltest::ShellFixture {
 protected:
  ControllerMenu() {
    make();
    zazez->start();
  }
  ~ControllerMenu() override { openedOutsideHook = nullptr; }
};

TEST_F(ControllerMenu, ColourItemsGetSwatchesAndOpeningElsewhereTucksThePanel) {
  auto& view = zazez->canvas();
  ASSERT_TRUE(view.drawSwatch);
  for (bool chosen : {false, true}) {
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      view.drawSwatch(p, QRectF(0, 0, 14, 14), QColor(255, 0, 0), chosen);
    }
    EXPECT_EQ(image.pixelColor(7, 7), QColor(255, 0, 0)) << chosen;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "a circle inset from the corners";
  }

  // The delegate points the hook at the controller; the canvas calls it after opening elsewhere.
  openedOutsideHook = [this] { zazez->closeForOutside(); };
  open();
  ASSERT_TRUE(zazez->isOpen);
  view.model.afterOpenedOutside();
  clock.advance(2);
  EXPECT_FALSE(zazez->isOpen);
}

}  // namespace controller_menu_test
}  // namespace shell
