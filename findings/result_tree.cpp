/*
 * Holds the result lines as a tree in which each parent owns its children, and answers questions
 * about single nodes. append and remove keep the row numbers, the node count and the selection in
 * step with the child lists, and tell the observer before and after each change. Two walks visit
 * the nodes, in stored order or in report order. The free functions read and fill a node's
 * optional data, and some of them pass the question on to the node it stands for.
 */
#include "findings/result_tree.h"

#include <algorithm>

namespace corvinax {

// siblings must be the list that belongs to parent (the top level for null), since the row and the
// observer's notice rest on it. The returned reference outlives later additions, because the list
// holds pointers and the node itself does not move.
ResultNode& ResultTree::append(std::vector<std::unique_ptr<ResultNode>>& siblings, ResultNode* parent, std::string text)
{
    if (m_observer)
        m_observer->nodeAboutToBeAdded(parent, siblings.size());
    auto node = std::make_unique<ResultNode>();
    node->text = std::move(text);
    node->m_parent = parent;
    node->m_row = siblings.size();
    siblings.push_back(std::move(node));
    ++m_count;
    if (m_observer)
        m_observer->nodeAdded();
    return *siblings.back();
}

// The text without the trend at its end, so "12 (было 8 на 01.12.2026, +4)" gives "12". The view
// points into node.text and is void once that changes.
std::string_view reportedText(const ResultNode& node)
{
    std::string_view text = node.text;
    if (node.data && node.data->smart && text.ends_with(node.data->smart->trend))
        text.remove_suffix(node.data->smart->trend.size());
    return text;
}

ResultNode& ResultTree::addTopLevel(std::string text)
{
    return append(m_topLevel, nullptr, std::move(text));
}

ResultNode& ResultTree::addChild(ResultNode& parent, std::string text)
{
    return append(parent.m_children, &parent, std::move(text));
}

std::size_t ResultTree::countWithDescendants(const ResultNode& node)
{
    std::size_t total = 1;
    for (const auto& child : node.m_children)
        total += countWithDescendants(*child);
    return total;
}

// A node contains itself, and a null node is in nothing, so remove can pass an empty selection.
bool ResultTree::contains(const ResultNode& ancestor, const ResultNode* node) const
{
    for (; node; node = node->m_parent) {
        if (node == &ancestor)
            return true;
    }
    return false;
}

void ResultTree::remove(ResultNode& node)
{
    if (m_observer)
        m_observer->nodeAboutToBeRemoved(node);
    // Must come before the erase: contains climbs the parent pointers, and a selection inside the
    // removed branch would be left dangling.
    if (contains(node, m_selected))
        m_selected = nullptr;
    m_count -= countWithDescendants(node);
    auto& siblings = node.m_parent ? node.m_parent->m_children : m_topLevel;
    // Copied because the erase destroys node. The later siblings then move up: without row 1 of
    // four, rows 2 and 3 become 1 and 2.
    const std::size_t row = node.m_row;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(row));
    for (std::size_t i = row; i < siblings.size(); ++i)
        siblings[i]->m_row = i;
    if (m_observer)
        m_observer->nodeRemoved();
}

namespace {

// An explicit stack: the walk must not depend on the depth the tree may reach. pushChildren puts a
// node's children on the stack, the last one first.
template <typename PushChildren>
void walkDepthFirst(const std::vector<std::unique_ptr<ResultNode>>& topLevel,
                    const std::function<void(ResultNode&)>& visit, PushChildren pushChildren)
{
    std::vector<ResultNode*> pending;
    for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        ResultNode* node = pending.back();
        pending.pop_back();
        // Children are pushed after the visit, so those that visit adds to this node are walked
        // too. visit must not remove this node or one still waiting, as the stack holds plain
        // pointers.
        visit(*node);
        pushChildren(*node, pending);
    }
}

void pushAsTheyStand(const ResultNode& node, std::vector<ResultNode*>& pending)
{
    for (auto it = node.children().rbegin(); it != node.children().rend(); ++it)
        pending.push_back(it->get());
}

}  // namespace

void ResultTree::forEachInDisplayOrder(const std::function<void(ResultNode&)>& visit) const
{
    walkDepthFirst(m_topLevel, visit, pushAsTheyStand);
}

// A replacement child gives way to its own children. Lines with an order of 0 or more are then
// sorted among the places they hold, and the others stay put: A without order, a replacement of P
// (3) and Q (1), then B (2) come out as A, Q, B, P.
std::vector<ResultNode*> childrenInReportOrder(const ResultNode& node)
{
    std::vector<ResultNode*> children;
    bool grouped = false;
    for (const auto& child : node.children()) {
        if (!isReplacement(*child)) {
            children.push_back(child.get());
            continue;
        }
        grouped = true;
        for (const auto& part : child->children())
            children.push_back(part.get());
    }
    // Without a replacement the stored order stands, whatever reportOrder says.
    if (!grouped)
        return children;
    const auto order = [](const ResultNode* line) { return line->data ? line->data->reportOrder : -1; };
    std::vector<std::size_t> places;
    std::vector<ResultNode*> lines;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (order(children[i]) >= 0) {
            places.push_back(i);
            lines.push_back(children[i]);
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [&](const ResultNode* a, const ResultNode* b) { return order(a) < order(b); });
    for (std::size_t k = 0; k < places.size(); ++k)
        children[places[k]] = lines[k];
    return children;
}

void ResultTree::forEachInReportOrder(const std::function<void(ResultNode&)>& visit) const
{
    walkDepthFirst(m_topLevel, visit, [](const ResultNode& node, std::vector<ResultNode*>& pending) {
        const auto& children = node.children();
        if (std::none_of(children.begin(), children.end(), [](const auto& child) { return isReplacement(*child); }))
            return pushAsTheyStand(node, pending);
        const std::vector<ResultNode*> ordered = childrenInReportOrder(node);
        pending.insert(pending.end(), ordered.rbegin(), ordered.rend());
    });
}

// Top-level nodes before fromTopLevel keep their state, and so do nodes without children.
void ResultTree::expandAll(std::size_t fromTopLevel)
{
    const std::function<void(ResultNode&)> expand = [&expand](ResultNode& node) {
        if (!node.hasChildren())
            return;
        node.expanded = true;
        for (const auto& child : node.children())
            expand(*child);
    };
    for (std::size_t i = fromTopLevel; i < m_topLevel.size(); ++i)
        expand(*m_topLevel[i]);
}

void ResultTree::select(ResultNode* node)
{
    m_selected = node;
    if (node)
        node->selectedIndex = node->imageIndex;
}

NodeData& ensureNodeData(ResultNode& node)
{
    if (!node.data)
        node.data = std::make_unique<NodeData>();
    return *node.data;
}

// A name that is not empty makes this node the one reportDataOf finds for the nodes below it, down
// to the next named one.
void setReportName(ResultNode& node, std::string listedName)
{
    ensureNodeData(node).reportName = std::move(listedName);
}

// Looks at the node stood for, then the node's own name, then the nearest named ancestor. If none
// is named, the node's own data is returned, which may be null.
const NodeData* reportDataOf(const ResultNode& node)
{
    if (node.data && node.data->standsFor)
        return reportDataOf(*node.data->standsFor);
    if (node.data && !node.data->reportName.empty())
        return node.data.get();
    for (const ResultNode* above = node.parent(); above; above = above->parent()) {
        if (above->data && !above->data->reportName.empty())
            return above->data.get();
    }
    return node.data.get();
}

void setMacAddr(ResultNode& node, std::string macAddr)
{
    ensureNodeData(node).macAddr = std::move(macAddr);
}

void setMark(ResultNode& node, std::string mark)
{
    ensureNodeData(node).mark = std::move(mark);
}

void setReportPath(ResultNode& node, std::string reportPath)
{
    ensureNodeData(node).reportPath = std::move(reportPath);
}

namespace {

// The getters below return references, so the empty answer needs an object that outlives the call.
const std::string kNoValue;

}  // namespace

const std::string& macAddrOf(const ResultNode& node)
{
    if (node.data && node.data->standsFor)
        return macAddrOf(*node.data->standsFor);
    return node.data ? node.data->macAddr : kNoValue;
}

// Unlike the MAC address and the report path, the mark is read from the node itself even when it
// stands for another.
const std::string& markOf(const ResultNode& node)
{
    return node.data ? node.data->mark : kNoValue;
}

// Climbs to the ancestor at level 1, or the node itself there; a level 0 node gives null.
const ResultNode* computerOf(const ResultNode& node)
{
    const ResultNode* computer = &node;
    while (computer && computer->level() > 1)
        computer = computer->parent();
    return computer && computer->level() == 1 ? computer : nullptr;
}

const std::string& reportPathOf(const ResultNode& node)
{
    if (node.data && node.data->standsFor)
        return reportPathOf(*node.data->standsFor);
    return node.data ? node.data->reportPath : kNoValue;
}

}  // namespace corvinax
