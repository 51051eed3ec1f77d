// Whether the desktop asks for less motion: GNOME's "enable-animations" through the settings
// portal; off when no portal answers.
#pragma once

class QVariant;

namespace platform {

// Asks the portal once (a short blocking call) and keeps the answer for the run.
bool reduceMotion();
// The answer from the portal's reply value, which may come wrapped in variants.
bool reduceMotionFrom(const QVariant& animationsEnabled);

}  // namespace platform
