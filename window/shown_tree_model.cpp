/*
 * Filters and reorders the result tree by keeping a list of chosen children for certain parents.
 * show() gathers these lists from the search and swaps them in under a model reset, but only if
 * they differ from the present ones. m_chosen tells which children a parent shows and m_rowOf at
 * which row each stands, so the two must change together. A node without a list, such as a
 * computer, shows its children as the tree has them. The lists hold plain node pointers, so
 * clear() must run before the nodes are deleted.
 */
#include "window/shown_tree_model.h"

#include "window/result_tree_model.h"
#include "window/text_codec.h"
#include "findings/result_tree.h"

namespace corvinax {

ShownTreeModel::ShownTreeModel(ResultTreeModel& source, QObject* parent)
    : QAbstractItemModel(parent), m_source(source)
{
}

void ShownTreeModel::clear()
{
    beginResetModel();
    m_chosen.clear();
    m_rowOf.clear();
    m_computersShown.clear();
    m_parentsShown.clear();
    // Switches off the comparison in show(), so that its next result is taken over in any case.
    m_shownOnce = false;
    endResetModel();
}

// What a search and an order show, gathered before the view hears of it: a key that leaves the same
// computers shown («PC» to «PC-») changes nothing in the view.
struct ShownTreeModel::Shown {
    // The key nullptr stands for the top level. A node missing here shows all its children, while
    // a node with an empty list shows none.
    std::unordered_map<const ResultNode*, std::vector<ResultNode*>> chosen;
    std::vector<const ResultNode*> computers;
    std::vector<const ResultNode*> parents;

    void choose(const ResultNode* parent, std::vector<ResultNode*> children)
    {
        chosen[parent] = std::move(children);
    }
};

// Goes over the top level once and treats each node as one of three kinds: the group of rollouts,
// a line without children, or a directory of computers. A group, rollout or directory left with
// nothing to list is dropped during a search but stays when there is none.
bool ShownTreeModel::show(ComputerSearch& search, const QString& text, ComputerOrder order)
{
    Shown shown;
    // One flag for each computer, indexed by the same place that placeOf() and ordered() give.
    const std::vector<bool>& found = search.find(text);
    // Text made of spaces alone counts as no search.
    const bool searching = !text.trimmed().isEmpty();
    const QString folded = text.trimmed().toCaseFolded();
    const auto isFound = [&](const ResultNode* computer) {
        const int place = search.placeOf(computer);
        // A negative place has no flag to look up and counts as not found.
        return place >= 0 && found[static_cast<std::size_t>(place)];
    };
    std::vector<ResultNode*> top;
    for (const auto& node : m_source.tree().topLevel()) {
        if (isFleetView(*node)) {
            // The rollouts, each listing only its computers that were found.
            std::vector<ResultNode*> rollouts;
            for (const auto& rollout : node->children()) {
                std::vector<ResultNode*> members;
                for (const auto& member : rollout->children()) {
                    // The member is a node of its own that points to the computer it stands for;
                    // one that points to none is left out of a search.
                    const ResultNode* computer = member->data ? member->data->standsFor : nullptr;
                    if (!searching || (computer && isFound(computer)))
                        members.push_back(member.get());
                }
                if (members.empty() && searching)
                    continue;
                if (searching)
                    shown.parents.push_back(rollout.get());
                rollouts.push_back(rollout.get());
                shown.choose(rollout.get(), std::move(members));
            }
            if (rollouts.empty() && searching)
                continue;
            if (searching)
                shown.parents.push_back(node.get());
            top.push_back(node.get());
            shown.choose(node.get(), std::move(rollouts));
            continue;
        }
        if (!node->hasChildren()) {
            // A line of the run: shown while it holds the text.
            if (!searching || fromCp1251(node->text).toCaseFolded().contains(folded))
                top.push_back(node.get());
            continue;
        }
        std::vector<ResultNode*> computers;
        // Skipping what was not found keeps the order: if the places come as 4, 1, 3 and 1 was not
        // found, 4 gets row 0 and 3 gets row 1.
        for (const std::uint32_t place : search.ordered(*node, order)) {
            if (found[place]) {
                const ResultNode* computer = search.computers()[place];
                computers.push_back(const_cast<ResultNode*>(computer));
                shown.computers.push_back(computer);
            }
        }
        if (computers.empty() && searching)
            continue;
        if (searching)
            shown.parents.push_back(node.get());
        top.push_back(node.get());
        shown.choose(node.get(), std::move(computers));
    }
    // Top-level nodes have a null parent, so rowOf() finds this list by the same lookup as the
    // others.
    shown.choose(nullptr, std::move(top));
    // The vectors compare element by element, so the same nodes in another order count as a
    // change.
    if (m_shownOnce && shown.chosen == m_chosen)
        return false;
    beginResetModel();
    m_chosen = std::move(shown.chosen);
    m_computersShown = std::move(shown.computers);
    m_parentsShown = std::move(shown.parents);
    m_rowOf.clear();
    // Turns the lists round: for a list of A and C, A maps to 0 and C to 1. A node has one parent
    // and so stands in one list at most.
    for (const auto& [parent, children] : m_chosen) {
        for (std::size_t row = 0; row < children.size(); ++row)
            m_rowOf[children[row]] = static_cast<int>(row);
    }
    m_shownOnce = true;
    endResetModel();
    return true;
}

const std::vector<ResultNode*>* ShownTreeModel::chosenChildren(const ResultNode* parent) const
{
    const auto found = m_chosen.find(parent);
    return found == m_chosen.end() ? nullptr : &found->second;
}

ResultNode* ShownTreeModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ResultNode*>(index.internalPointer()) : nullptr;
}

// Only a node of a chosen list may be left out; below, every node shows where the tree has it.
int ShownTreeModel::rowOf(const ResultNode& node) const
{
    if (!chosenChildren(node.parent()))
        return static_cast<int>(node.row());
    const auto found = m_rowOf.find(&node);
    return found == m_rowOf.end() ? -1 : found->second;
}

QModelIndex ShownTreeModel::indexOf(const ResultNode* target) const
{
    if (!target)
        return {};
    // A line below a computer that was left out still has a row of its own, so each node above it
    // has to be checked as well.
    for (const ResultNode* above = target; above; above = above->parent()) {
        if (rowOf(*above) < 0)
            return {};
    }
    return createIndex(rowOf(*target), 0, const_cast<ResultNode*>(target));
}

QModelIndex ShownTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const ResultNode* parentNode = node(parent);
    if (const auto* chosen = chosenChildren(parentNode)) {
        if (static_cast<std::size_t>(row) >= chosen->size())
            return {};
        return createIndex(row, 0, (*chosen)[static_cast<std::size_t>(row)]);
    }
    // The top level has no fallback: until show() has run, and again after clear(), the model is
    // empty.
    if (!parentNode || static_cast<std::size_t>(row) >= parentNode->children().size())
        return {};
    return createIndex(row, 0, parentNode->children()[static_cast<std::size_t>(row)].get());
}

QModelIndex ShownTreeModel::parent(const QModelIndex& child) const
{
    const ResultNode* childNode = node(child);
    if (!childNode || !childNode->parent())
        return {};
    // The row must be the one shown, not the one in the tree: a directory at tree row 3 may be
    // shown at row 0, and Qt compares indexes by row too.
    return createIndex(rowOf(*childNode->parent()), 0, childNode->parent());
}

int ShownTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const ResultNode* parentNode = node(parent);
    if (const auto* chosen = chosenChildren(parentNode))
        return static_cast<int>(chosen->size());
    return parentNode ? static_cast<int>(parentNode->children().size()) : 0;
}

int ShownTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ShownTreeModel::data(const QModelIndex& index, int role) const
{
    // The index is translated by its node, because the same node can have another row in the
    // source model.
    return m_source.data(m_source.indexOf(node(index)), role);
}

Qt::ItemFlags ShownTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace corvinax
