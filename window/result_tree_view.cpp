/*
 * Sets up the view of the results and handles some input before QTreeView sees it. Right presses,
 * Enter and the menu keys stop here, and other keys and buttons go on to the base class. The menu
 * keys emit customContextMenuRequested, the signal a right click leads to under the custom menu
 * policy, so one handler can serve both.
 */
#include "window/result_tree_view.h"

#include "window/wide_lines.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace corvinax {

ResultTreeView::ResultTreeView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(19);
    setIconSize(QSize(34, 16));
    showLinesWhole(*this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
}

void ResultTreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ResultTreeView::expandAll(const QModelIndexList& indexes)
{
    // With a layout pending, an expansion is only recorded; the layout then comes once.
    scheduleDelayedItemsLayout();
    for (const QModelIndex& index : indexes)
        expand(index);
}

void ResultTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT enterPressed();
        return;
    }
    // The modifiers are compared exactly, so Ctrl+Shift+F10 goes on to the base class.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        // Without a current node the rectangle is invalid, and the menu is asked for at the top
        // left corner.
        const QRect at = visualRect(currentIndex());
        Q_EMIT customContextMenuRequested(at.isValid() ? at.center() : QPoint(0, 0));
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace corvinax
