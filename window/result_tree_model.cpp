/*
 * Presents the core result tree to Qt as a model of one column, without copying it. Each index
 * carries the address of its ResultNode, so node() gets from an index to the node, and indexOf()
 * goes back by way of the node's row. The model is also the tree's observer: the notices before
 * and after a change become Qt's begin and end calls. Changes made inside a node do not come this
 * way and need refresh().
 */
#include "window/result_tree_model.h"

#include "window/image_list.h"
#include "window/text_codec.h"

#include <QColor>

namespace corvinax {

ResultTreeModel::ResultTreeModel(ResultTree& tree, QObject* parent) : QAbstractItemModel(parent), m_tree(tree)
{
    m_tree.setObserver(this);
}

ResultTreeModel::~ResultTreeModel()
{
    // The tree may outlive the model and would otherwise go on notifying a destroyed object.
    m_tree.setObserver(nullptr);
}

ResultNode* ResultTreeModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ResultNode*>(index.internalPointer()) : nullptr;
}

const std::vector<std::unique_ptr<ResultNode>>& ResultTreeModel::childrenOf(const QModelIndex& parent) const
{
    // The invalid index stands for the invisible root, whose children are the tree's top level.
    const ResultNode* parentNode = node(parent);
    return parentNode ? parentNode->children() : m_tree.topLevel();
}

QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const auto& children = childrenOf(parent);
    if (static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex ResultTreeModel::indexOf(const ResultNode* target) const
{
    return target ? createIndex(static_cast<int>(target->row()), 0, const_cast<ResultNode*>(target)) : QModelIndex();
}

QModelIndex ResultTreeModel::parent(const QModelIndex& child) const
{
    const ResultNode* childNode = node(child);
    return childNode ? indexOf(childNode->parent()) : QModelIndex();
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int ResultTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const
{
    const ResultNode* item = node(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole: return fromCp1251(item->text);
    case Qt::DecorationRole: return nodeDecoration(item->imageIndex, item->stateIndex);
    // An empty QVariant leaves the text in the view's normal colour. A finding with rolloutOf 0
    // gets that; with any other value it turns grey unless isFleetView holds for it. What is not a
    // finding is grey in either case.
    case Qt::ForegroundRole:
        // Accepted and expected: there, but not what the person has to look at.
        // A rollout's line under its computer too: the rollout is the finding.
        return isFinding(*item) && (rolloutOf(*item) == 0 || isFleetView(*item)) ? QVariant()
                                                                                   : QVariant(QColor(Qt::gray));
    case ImageRole: return item->imageIndex;
    case StateRole: return item->stateIndex;
    case LevelRole: return item->level();
    default: return {};
    }
}

Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultTreeModel::refresh()
{
    // An empty tree has no last row: rowCount() - 1 would be -1.
    if (!m_tree.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void ResultTreeModel::nodeAboutToBeAdded(const ResultNode* parent, std::size_t row)
{
    // Qt must hear of the row before the tree gains it; first and last are equal because nodes
    // come singly.
    beginInsertRows(indexOf(parent), static_cast<int>(row), static_cast<int>(row));
}

void ResultTreeModel::nodeAdded()
{
    endInsertRows();
}

void ResultTreeModel::nodeAboutToBeRemoved(const ResultNode& target)
{
    // Row and parent are read now, while the node still has its place in the tree.
    const int row = static_cast<int>(target.row());
    beginRemoveRows(indexOf(target.parent()), row, row);
}

void ResultTreeModel::nodeRemoved()
{
    endRemoveRows();
}

}  // namespace corvinax
