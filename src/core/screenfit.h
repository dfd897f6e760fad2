// Every window opens wholly on the screen it is shown on. A small school PC screen (1280 × 800,
// with a panel or two) is smaller than some windows' natural place and size: the window's
// frame, title bar and borders included, is moved into the part of its screen that windows
// may use (the screen without its panels), and a window that may be made smaller is made
// smaller where it does not fit.
#pragma once

#include <QRect>

class QWidget;

namespace vododa {

// Where a window frame goes to lie wholly inside `available`: moved in by the least distance.
// Where the frame is larger than `available` in a direction, its size there is cut to that
// of `available` and it starts at `available`'s edge.
QRect fitframe(const QRect &frame, const QRect &available);

// Fits a top-level window onto the screen it is on now: made smaller as far as it may be
// (never below its minimum size), then moved; a window that still does not fit keeps its
// top left corner, and so its title bar, in view.
void fitonscreen(QWidget *window);

// Fits the window every time it is shown. Called once, when the window is made.
void keeponscreen(QWidget *window);

} // namespace vododa
