#pragma once

// The result tree of the check runs, with its node data. It holds what the window's tree shows:
// level 0 message lines and directory nodes, level 1 computer nodes, level 2 line nodes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

// What the S.M.A.R.T. reading of a line says next to the disk's previous reading.
struct SmartNote {
    std::string disk;
    int attribute = 0;
    std::string name;  // the dictionary's name of the attribute, or empty
    long long value = 0;
    std::optional<long long> previous;
    std::string previousTime;  // "dd.MM.yyyy hh:mm:ss", with previous
    std::string severity;      // "critical", "warning" or empty
    std::string trend;         // what the line's text gained at its end: " (было 8 на 01.12.2026, +4)"
};

// Whether a line (or a computer with such lines only) counts among the findings: an accepted line
// and one that planned work expected are shown grey, and go to no table, JSON or notification.
enum class NodeStanding : unsigned char { Finding, Acknowledged, Expected };

class ResultNode;

struct NodeData {
    std::string mark;        // "<DIR>", "<!>" or ">>>"
    std::string macAddr;     // MAC_Addr of a computer node's report
    std::string reportPath;  // the report in its check directory, as listed and shown
    // The report's name exactly as its directory listing gave it, which the actions use to reach it
    // (on computer nodes; empty when the node was made without a listing).
    std::string reportName;
    std::unique_ptr<SmartNote> smart;  // on a line with a S.M.A.R.T. reading
    NodeStanding standing = NodeStanding::Finding;
    std::string expectedBy;  // the comment of the planned work that expected the line
    // A node of the window only, for a part replaced by another: its two lines, under it, are what
    // the log, the table and the JSON take.
    bool replacement = false;
    // The same change on many computers: the rollout's number on its lines and on its node (0: none).
    int rollout = 0;
    // «Массовые изменения» and the nodes under it: the window's view of the rollouts, which the log
    // and the table leave out (the lines are under their computers).
    bool fleetView = false;
    // A rollout's computer: the computer node of the same tree it stands for, whose report, MAC and
    // path it answers with (a rollout lists thousands: a copy of each would double the tree).
    const ResultNode* standsFor = nullptr;
    // A change line's place among its report's lines as the run judged them (-1: no report line):
    // what the log, the table and the JSON keep, whatever the window groups.
    int reportOrder = -1;
    // A line no grouping may hide: a critical or warning reading, a new or renamed computer, a broken
    // signature, a line a filter row marks.
    bool alarm = false;
    // The picture the line earned before it was greyed (accepted or expected), which taking an
    // acceptance back shows again (-1: none kept).
    int earnedImage = -1;
};


class ResultNode {
public:
    std::string text;
    int imageIndex = 0;
    int selectedIndex = 0;
    int stateIndex = -1;  // -1: no state picture
    bool expanded = false;
    std::unique_ptr<NodeData> data;

    ResultNode* parent() const { return m_parent; }
    int level() const { return m_parent ? m_parent->level() + 1 : 0; }
    // Position among the parent's children (or among the top-level nodes).
    std::size_t row() const { return m_row; }
    const std::vector<std::unique_ptr<ResultNode>>& children() const { return m_children; }
    bool hasChildren() const { return !m_children.empty(); }

private:
    friend class ResultTree;
    ResultNode* m_parent = nullptr;
    std::size_t m_row = 0;
    std::vector<std::unique_ptr<ResultNode>> m_children;
};

// A line's text as the report gave it, without the trend of its S.M.A.R.T. reading: what others'
// readers of the exported table expect.
std::string_view reportedText(const ResultNode& node);

// Asked of every node by the log, the table and the fleet view: inline.
inline NodeStanding standingOf(const ResultNode& node)
{
    return node.data ? node.data->standing : NodeStanding::Finding;
}
// A node's children with each replacement taken apart into its two lines; the lines that came from
// the report take their report's order among themselves, the others keep their places.
std::vector<ResultNode*> childrenInReportOrder(const ResultNode& node);

inline bool isReplacement(const ResultNode& node)
{
    return node.data && node.data->replacement;
}
inline int rolloutOf(const ResultNode& node)
{
    return node.data ? node.data->rollout : 0;
}
inline bool isFleetView(const ResultNode& node)
{
    return node.data && node.data->fleetView;
}
// The computer node a line (or a replacement's line) belongs to; null above the computers.
const ResultNode* computerOf(const ResultNode& node);
inline ResultNode* computerOf(ResultNode& node)
{
    return const_cast<ResultNode*>(computerOf(static_cast<const ResultNode&>(node)));
}
inline bool isFinding(const ResultNode& node)
{
    return standingOf(node) == NodeStanding::Finding;
}

// Learns of nodes coming and going, so that a view of the tree can follow it.
class ResultTreeObserver {
public:
    virtual ~ResultTreeObserver() = default;
    // parent is nullptr for the top level.
    virtual void nodeAboutToBeAdded(const ResultNode* parent, std::size_t row) = 0;
    virtual void nodeAdded() = 0;
    virtual void nodeAboutToBeRemoved(const ResultNode& node) = 0;
    virtual void nodeRemoved() = 0;
};

class ResultTree {
public:
    void setObserver(ResultTreeObserver* observer) { m_observer = observer; }

    ResultNode& addTopLevel(std::string text);
    ResultNode& addChild(ResultNode& parent, std::string text);
    // Deletes the node with its record and its descendants.
    void remove(ResultNode& node);

    const std::vector<std::unique_ptr<ResultNode>>& topLevel() const { return m_topLevel; }
    // Nodes of every level.
    std::size_t count() const { return m_count; }
    bool empty() const { return m_topLevel.empty(); }

    // Depth first from the first top-level node, collapsed nodes included.
    void forEachInDisplayOrder(const std::function<void(ResultNode&)>& visit) const;
    // As the outputs others read take the tree: in display order, but for the window's replacement
    // nodes, which are left out, their two lines visited among their computer's lines in the
    // report's order.
    void forEachInReportOrder(const std::function<void(ResultNode&)>& visit) const;
    // Expands every node with children from the top-level node at fromTopLevel on.
    void expandAll(std::size_t fromTopLevel = 0);

    ResultNode* selected() const { return m_selected; }
    // Selects the node (nullptr: none); a selected node keeps the picture it has unselected.
    void select(ResultNode* node);

private:
    ResultNode& append(std::vector<std::unique_ptr<ResultNode>>& siblings, ResultNode* parent, std::string text);
    static std::size_t countWithDescendants(const ResultNode& node);
    bool contains(const ResultNode& ancestor, const ResultNode* node) const;

    std::vector<std::unique_ptr<ResultNode>> m_topLevel;
    std::size_t m_count = 0;
    ResultNode* m_selected = nullptr;
    ResultTreeObserver* m_observer = nullptr;
};

// The node's data, created empty and attached when the node has none.
NodeData& ensureNodeData(ResultNode& node);
// The name of the node's report as its listing gave it, beside its ReportPath. Set on computer nodes
// only: a line node's report is its computer's.
void setReportName(ResultNode& node, std::string listedName);
// The data that names the node's report: its own, or its computer's for a line node or a rollout's
// computer.
const NodeData* reportDataOf(const ResultNode& node);

void setMacAddr(ResultNode& node, std::string macAddr);
void setMark(ResultNode& node, std::string mark);
void setReportPath(ResultNode& node, std::string reportPath);
// Empty for a node without data.
const std::string& macAddrOf(const ResultNode& node);
const std::string& markOf(const ResultNode& node);
const std::string& reportPathOf(const ResultNode& node);

}  // namespace corvinax
