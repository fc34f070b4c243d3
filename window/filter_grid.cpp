/*
 * Lets the person insert, append, delete and edit rows of the filter table, and leaves the data
 * itself to the model. The keys and the menu's actions end in insertAt() or deleteCurrentRow(),
 * which ask the model to change its rows. m_inserted follows the last row inserted:
 * currentChanged() takes that row away again when the cursor leaves it with both cells empty, and
 * keyPressEvent() uses it to hold back Down. The delegates supply the editors and keep the model's
 * row colours visible.
 */
#include "window/filter_grid.h"

#include "window/filter_table_model.h"
#include "window/text_codec.h"
#include "settings/filter_table.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace corvinax {

using namespace Qt::StringLiterals;

FilterGrid::FilterGrid(QWidget* parent) : QTableView(parent)
{
    setToolTip(u"Insert - для вставки строки\nCtrl+DEL - для удаления строки\n"
               u"Стрелка вниз на последней строке - новая строка в конце"_s);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* insert = new QAction(u"Вставить строку"_s, this);
    insert->setShortcut(Qt::Key_Insert);
    // Works only while the grid itself has the focus: in an open cell editor the key stays with
    // the editor.
    insert->setShortcutContext(Qt::WidgetShortcut);
    connect(insert, &QAction::triggered, this, &FilterGrid::insertRowBeforeCurrent);
    auto* append = new QAction(u"Добавить строку в конец"_s, this);
    connect(append, &QAction::triggered, this, &FilterGrid::appendRow);
    auto* remove = new QAction(u"Удалить строку"_s, this);
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &FilterGrid::deleteCurrentRow);
    addActions({insert, append, remove});
    setItemDelegate(new RowColourDelegate(this));
    // Both column delegates derive from RowColourDelegate, as a column's delegate replaces the
    // grid's one and would lose its painting otherwise.
    setItemDelegateForColumn(FilterTableModel::TextColumn, new TextColumnDelegate(this));
    setItemDelegateForColumn(FilterTableModel::ModeColumn, new ModePickListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

void FilterGrid::postEdit()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // Leaving the cell commits its editor, as moving to another row would.
    const QModelIndex current = currentIndex();
    setCurrentIndex(QModelIndex());
    setCurrentIndex(current);
}

void FilterGrid::insertAt(int row)
{
    if (!model() || !isEnabled())
        return;
    model()->insertRows(row, 1);
    // Kept as a persistent index, so it still points at this row after others are added or removed
    // above it.
    m_inserted = model()->index(row, FilterTableModel::TextColumn);
    setCurrentIndex(m_inserted);
}

void FilterGrid::insertRowBeforeCurrent()
{
    insertAt(currentIndex().isValid() ? currentIndex().row() : 0);
}

// A low-priority catch-all row belongs at the end, where rows are matched last.
void FilterGrid::appendRow()
{
    if (model())
        insertAt(model()->rowCount());
}

void FilterGrid::deleteCurrentRow()
{
    if (!model() || !isEnabled() || !currentIndex().isValid())
        return;
    const int row = currentIndex().row();
    const QString text = model()->index(row, FilterTableModel::TextColumn).data().toString();
    // A row with an empty text goes unasked, even when it has an action.
    if (!text.isEmpty() && m_confirmDeletion && !m_confirmDeletion(text))
        return;
    // Still set, it would make currentChanged() remove the row a second time while the model is
    // removing it.
    m_inserted = QPersistentModelIndex();  // the cursor leaves it by its removal
    model()->removeRows(row, 1);
}

void FilterGrid::keyPressEvent(QKeyEvent* event)
{
    if (!model() || !isEnabled()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        insertRowBeforeCurrent();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        deleteCurrentRow();
        return;
    }
    // No current cell counts as the last row, so Down in an empty grid adds its first row.
    const bool onLastRow = !currentIndex().isValid() || currentIndex().row() == model()->rowCount() - 1;
    // With five rows counted from 0, Down on row 4 appends row 5. When the last row is the one
    // m_inserted follows, the key goes to the view instead, so that holding Down does not pile up
    // empty rows.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && onLastRow &&
        !(m_inserted.isValid() && m_inserted.row() == model()->rowCount() - 1)) {
        appendRow();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Tab moves from cell to cell, and out of the grid past its first or last cell.
bool FilterGrid::focusNextPrevChild(bool next)
{
    const QModelIndex current = currentIndex();
    // With five rows of two columns Tab leaves from row 4, column 1, and Shift+Tab from row 0,
    // column 0. QWidget's version is called past the view's, which would move on to another cell.
    const bool atEnd = !model() || model()->rowCount() == 0 || !current.isValid() ||
                       (next ? current.row() == model()->rowCount() - 1 && current.column() == model()->columnCount() - 1
                             : current.row() == 0 && current.column() == 0);
    if (atEnd)
        return QWidget::focusNextPrevChild(next);
    return QTableView::focusNextPrevChild(next);
}

void FilterGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // This comes first, as the view commits an open editor here: checked before that, a row with
    // text just typed would still look empty and be removed.
    QTableView::currentChanged(current, previous);
    if (!m_inserted.isValid() || !previous.isValid() || previous.row() != m_inserted.row() ||
        (current.isValid() && current.row() == previous.row()))
        return;
    const int row = m_inserted.row();
    m_inserted = QPersistentModelIndex();
    const bool untouched = model()->index(row, FilterTableModel::TextColumn).data().toString().isEmpty() &&
                           model()->index(row, FilterTableModel::ModeColumn).data().toString().isEmpty();
    if (untouched)
        model()->removeRows(row, 1);
}

QWidget* TextColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = RowColourDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setMaxLength(static_cast<int>(FilterTable::kMaxTextLength));
    return editor;
}

void RowColourDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Without the selected state the style paints the model's background and not the highlight.
    option->state &= ~QStyle::State_Selected;
}

QWidget* ModePickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->lineEdit()->setMaxLength(static_cast<int>(FilterTable::kMaxModeLength));
    for (const std::string& caption : FilterTable::actionCaptions())
        box->addItem(fromCp1251(caption));
    return box;
}

// The list opens at the row's current action.
void ModePickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    const QString mode = index.data(Qt::EditRole).toString();
    // findText gives -1 for a typed action that is not on the list; the edit field is then filled
    // with it all the same.
    if (const int item = box->findText(mode); item >= 0)
        box->setCurrentIndex(item);
    box->setEditText(mode);
}

void ModePickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace corvinax
