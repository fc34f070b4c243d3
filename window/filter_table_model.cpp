/*
 * Shows the filter table to the grid as rows of two cells, text and action, and passes edits back.
 * The table is held by reference, so it must outlive the model, and no second copy of its rows is
 * kept: data() reads it anew for each request. Text is CP1251 in the table and QString towards the
 * view.
 */
#include "window/filter_table_model.h"

#include "window/text_codec.h"

#include <QGuiApplication>
#include <QPalette>

namespace corvinax {

using namespace Qt::StringLiterals;

// Red is in the lowest byte and blue in the third: 15400381 is 0xEAFDBD, which gives red 189,
// green 253 and blue 234.
QColor fromPlatformColour(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QColor FilterTableModel::rowColour(int action)
{
    switch (action) {
    case 0: return fromPlatformColour(15400381);
    case 1: return fromPlatformColour(13424125);
    case 2: return fromPlatformColour(16046077);
    default: return QGuiApplication::palette().color(QPalette::Base);
    }
}

FilterTableModel::FilterTableModel(FilterTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
}

int FilterTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_table.size());
}

int FilterTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant FilterTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const FilterRow& row = m_table.rows()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return fromCp1251(index.column() == TextColumn ? row.text : row.mode);
    // A row with no action set gets the colour of action 0, not the palette's base colour.
    case Qt::BackgroundRole: return rowColour(row.action.value_or(0));
    case Qt::ForegroundRole: return QGuiApplication::palette().color(QPalette::WindowText);
    default: return {};
    }
}

QVariant FilterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    return section == TextColumn ? u"Строки, содержащие текст :"_s : u"Действие"_s;
}

bool FilterTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() == TextColumn)
        m_table.setText(row, toCp1251(value.toString()));
    else
        m_table.setMode(row, toCp1251(value.toString()));
    // The action decides the colour of the whole row.
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), 1));
    return true;
}

Qt::ItemFlags FilterTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

bool FilterTableModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // row may equal the row count, which puts the new rows at the end.
    if (parent.isValid() || row < 0 || row > rowCount() || count < 1)
        return false;
    // Views and persistent indexes follow the rows through the begin and end calls, so the table
    // has to change between them. Inserting 3 rows at 2 announces rows 2 to 4.
    beginInsertRows({}, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_table.insertRow(static_cast<std::size_t>(row), FilterRow{});
    endInsertRows();
    return true;
}

bool FilterTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    // The place stays the same, as the rows below move up: with row 1 and count 2 the former rows
    // 1 and 2 go.
    for (int i = 0; i < count; ++i)
        m_table.removeRow(static_cast<std::size_t>(row));
    endRemoveRows();
    return true;
}

void FilterTableModel::reload()
{
    // Needed after the table was changed past the model. A reset makes views read everything again
    // and invalidates persistent indexes, FilterGrid's m_inserted among them.
    beginResetModel();
    endResetModel();
}

}  // namespace corvinax
