// Where the program's small windows open: over the window they belong to,
// and always whole on its screen.
#pragma once

class QWidget;

namespace plenara {

// Moves `window` so that it is centred over `anchor` (over the centre of
// the screen `anchor` is on, or of the primary screen, when there is no
// anchor shown), then into that screen's free area where it would stick
// out.
void CentreOver(QWidget* window, const QWidget* anchor);

}  // namespace plenara
