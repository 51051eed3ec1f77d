// How a change written into a sheet document counts for the user's undo.
#pragma once

namespace core::doc {

enum class Step {
  New,         // starts a user undo step
  Continue,    // joins the newest step, unless the document is fresh (just opened, undone, redone)
  Background,  // commits with the origin "background": no step, and the redo steps stay
};

}  // namespace core::doc
