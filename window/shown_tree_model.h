#pragma once

// What the result tree shows while the person looks for a computer or asks for an order: only the
// computers found (each with all its lines) under their directories, in the order asked for, and
// under «Массовые изменения» only the rollouts with a computer found, listing those. Built from the
// search's answer in one pass over what is shown, so that a key costs what it shows, not the tree.
// The window puts it between the tree and its view only after a run, never while a run adds nodes.

#include "window/computer_search.h"

#include <QAbstractItemModel>

#include <unordered_map>
#include <vector>

namespace corvinax {

class ResultNode;
class ResultTreeModel;

class ShownTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit ShownTreeModel(ResultTreeModel& source, QObject* parent = nullptr);

    // Shows what `search` found for `text` (everything for an empty one) in that order; false when
    // that is what it showed already, and the view was left alone.
    bool show(ComputerSearch& search, const QString& text, ComputerOrder order);
    // Shows nothing (before the tree's nodes go).
    void clear();

    // The computers shown under the directories, in the order they are shown: what F3 steps through.
    const std::vector<const ResultNode*>& computersShown() const { return m_computersShown; }
    // The nodes a search opens so that each computer found is in sight: its directory, and the
    // group and rollouts that list it.
    const std::vector<const ResultNode*>& parentsShown() const { return m_parentsShown; }

    ResultNode* node(const QModelIndex& index) const;
    // Invalid when the node is not shown.
    QModelIndex indexOf(const ResultNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The children shown of a node whose children are chosen or ordered (nullptr: the top level).
    const std::vector<ResultNode*>* chosenChildren(const ResultNode* parent) const;
    int rowOf(const ResultNode& node) const;
    struct Shown;

    ResultTreeModel& m_source;
    std::unordered_map<const ResultNode*, std::vector<ResultNode*>> m_chosen;
    std::unordered_map<const ResultNode*, int> m_rowOf;  // of each node in a chosen list
    std::vector<const ResultNode*> m_computersShown;
    std::vector<const ResultNode*> m_parentsShown;
    bool m_shownOnce = false;  // since the last clear()
};

}  // namespace corvinax
