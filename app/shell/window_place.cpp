/*
 * Places a window centred over its anchor or screen, then clamps it into that screen's free area.
 */
#include "app/shell/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace plenara {

void CentreOver(QWidget* window, const QWidget* anchor) {
  if (!window) return;
  const bool shown = anchor && anchor->isVisible();
  QScreen* screen = shown ? anchor->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveCenter(shown ? anchor->frameGeometry().center() : free.center());
  // Whole on the screen: the title bar and the buttons at the bottom too.
  frame.moveLeft(std::clamp(frame.left(), free.left(),
                            std::max(free.left(), free.right() - frame.width() + 1)));
  // Here and above, max keeps the upper bound at least the lower one, so an oversized window is
  // pinned to the left or top edge; with free x from 0 to 1919 and width 800, left is at most
  // 1120.
  frame.moveTop(std::clamp(frame.top(), free.top(),
                           std::max(free.top(), free.bottom() - frame.height() + 1)));
  window->move(frame.topLeft());
}

}  // namespace plenara
