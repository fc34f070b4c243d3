/*
 * Sizes and places windows within the part of the screen left free by panels. Each function asks
 * availableFor first; an empty answer means no usable area is known, and then the window is not
 * moved. fitIntoScreen sizes before it centres, while keepOnScreen changes only a window that is
 * too large or sticks out.
 */
#include "window/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvinax {

namespace {

QRect availableFor(const QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void placeInTheMiddleOfTheScreen(QWidget& window)
{
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(available.center());
    window.move(frame.topLeft());
}

void fitIntoScreen(QWidget& window, const QSize& wanted)
{
    const QRect available = availableFor(window);
    if (available.isEmpty()) {
        window.resize(wanted);
        return;
    }
    // The manager's frame and title take some room of their own.
    const QSize room = available.size() - QSize(16, 40);
    // The minimum size is applied last, so it wins over a smaller room.
    window.resize(wanted.boundedTo(room).expandedTo(window.minimumSize()));
    placeInTheMiddleOfTheScreen(window);
}

void keepOnScreen(QWidget& window)
{
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return;
    const QSize room = available.size() - QSize(16, 40);
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    QRect frame = window.frameGeometry();
    if (available.contains(frame))
        return;
    // Left and top are settled last: a frame larger than the screen then keeps its upper left
    // corner in view.
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    window.move(frame.topLeft());
}

}  // namespace corvinax
