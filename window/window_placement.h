#pragma once

class QSize;
class QWidget;

namespace corvinax {

// Puts a window in the middle of the screen it will show on (its available part).
void placeInTheMiddleOfTheScreen(QWidget& window);

// Gives a window the size it wants, or the available part of its screen where that is smaller, and
// puts it in the middle: a scaled or small screen never gets a window whose title or buttons lie
// beyond its edges.
void fitIntoScreen(QWidget& window, const QSize& wanted);

// Moves and shrinks a window that stands out of the available part of its screen back inside it.
void keepOnScreen(QWidget& window);

}  // namespace corvinax
