// The one gesture of the pointer (or the label being typed) under way on the canvas: a press makes
// it, it takes the drags and draws its own feedback, and its release ends it in at most one undo
// step; another press, a change of tool or Esc cancels it. Two at once cannot be held.
#pragma once

#include <variant>

#include "app/canvas/gestures/CommandPressGesture.h"
#include "app/canvas/gestures/DragOutGesture.h"
#include "app/canvas/gestures/EraseGesture.h"
#include "app/canvas/gestures/FocusGesture.h"
#include "app/canvas/gestures/GrabGesture.h"
#include "app/canvas/gestures/HandleGesture.h"
#include "app/canvas/gestures/InkGesture.h"
#include "app/canvas/gestures/LassoGesture.h"
#include "app/canvas/gestures/LetterSelectGesture.h"
#include "app/canvas/gestures/MoveGesture.h"
#include "app/canvas/gestures/NoteDragGesture.h"
#include "app/canvas/gestures/NoteResizeGesture.h"
#include "app/canvas/gestures/PanGesture.h"
#include "app/canvas/gestures/PinPressGesture.h"
#include "app/canvas/gestures/PinPullGesture.h"
#include "app/canvas/gestures/ReachGesture.h"
#include "app/canvas/gestures/StencilGesture.h"
#include "app/canvas/gestures/StretchGesture.h"
#include "app/canvas/gestures/ThreadLabelGesture.h"

namespace canvas {

using Gesture =
    std::variant<std::monostate, FocusGesture, ReachGesture, CommandPressGesture, PanGesture, NoteDragGesture,
                 NoteResizeGesture, LetterSelectGesture, GrabGesture, HandleGesture, StretchGesture,
                 PinPullGesture, PinPressGesture, ThreadLabelGesture, LassoGesture, MoveGesture, InkGesture,
                 EraseGesture, StencilGesture, DragOutGesture>;

}  // namespace canvas
