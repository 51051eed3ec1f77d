// Asking ahead for the maths pictures a sheet's notes need, before the sheet is drawn whole (an
// export): pictures are made one at a time, so those asked for early are there sooner.
#pragma once

#include <vector>

namespace sheets {
struct Stroke;
}

namespace cards {

// Lays out the text of every stroke that carries a sticky note and drops the layouts: laying out
// asks for the picture of each maths run, which queues those not made yet.
void prepareMaths(const std::vector<sheets::Stroke>& strokes);

}  // namespace cards
