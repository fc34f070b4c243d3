#include "check/acknowledge.h"

#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "history/history_store.h"

#include <algorithm>
#include <unordered_set>
#include <pwd.h>
#include <unistd.h>

namespace corvinax {

namespace {

// A change line of a report: under a computer, with the report's key before its '='. The run's
// own lines about a report that could not be read have none.
bool isChangeLine(const ResultNode& node)
{
    return node.level() >= 2 && !isReplacement(node) && node.text.find('=') != std::string::npos && isFinding(node);
}

// The report's name as its directory listed it: what the run looks acknowledgements up by.
std::string reportFileOf(const ResultNode& computer)
{
    const std::string& directory = computer.parent() ? computer.parent()->text : std::string();
    const std::string& path = reportPathOf(computer);
    if (!path.starts_with(directory) || path.size() <= directory.size())
        return path;
    std::size_t start = directory.size();
    if (path[start] == '/' || path[start] == '\\')
        ++start;
    return path.substr(start);
}

Acknowledgement acknowledgementOf(const ResultNode& line, const std::string& who, const std::string& at)
{
    const ResultNode& computer = *computerOf(line);
    const std::string_view reported = reportedText(line);
    const std::size_t equals = reported.find('=');
    const std::string text(reported.substr(equals + 1));
    return {computer.parent()->text,
            reportFileOf(computer),
            computer.text,
            std::string(lineKindOf(text)),
            text,
            who,
            at,
            std::string(reported.substr(0, equals))};
}

// A change line the administrator accepted, which may be taken back (planned work is not).
bool isAcceptedLine(const ResultNode& node)
{
    return node.level() >= 2 && !isReplacement(node) && node.text.find('=') != std::string::npos &&
           standingOf(node) == NodeStanding::Acknowledged;
}

// Node is ResultNode or const ResultNode. A computer's lines, a replacement's two, or the line;
// those that `wanted` takes.
template <typename Node> std::vector<Node*> linesOf(Node& node, bool (*wanted)(const ResultNode&))
{
    std::vector<Node*> lines;
    if (wanted(node))
        lines.push_back(&node);
    if (node.level() == 1 || isReplacement(node)) {
        for (const auto& child : node.children()) {
            if (wanted(*child))
                lines.push_back(child.get());
            if (isReplacement(*child)) {
                for (const auto& part : child->children()) {
                    if (wanted(*part))
                        lines.push_back(part.get());
                }
            }
        }
    }
    return lines;
}

template <typename Node> std::vector<Node*> linesToAccept(Node& node)
{
    return linesOf(node, isChangeLine);
}

std::vector<ResultNode*> rolloutLines(const ResultTree& tree, int rollout, bool (*wanted)(const ResultNode&))
{
    std::vector<ResultNode*> lines;
    if (rollout == 0)
        return lines;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        if (rolloutOf(node) == rollout && !isFleetView(node) && wanted(node))
            lines.push_back(&node);
    });
    return lines;
}

}  // namespace

std::vector<Acknowledgement> acknowledgementsOf(const ResultNode& node, const std::string& who, const std::string& at)
{
    std::vector<Acknowledgement> accepted;
    for (const ResultNode* line : linesToAccept(node))
        accepted.push_back(acknowledgementOf(*line, who, at));
    return accepted;
}

namespace {

std::size_t acknowledgeLines(const std::vector<ResultNode*>& lines, const std::string& historyFile,
                             const std::string& who, const std::string& at)
{
    if (lines.empty())
        return 0;
    std::vector<Acknowledgement> accepted;
    for (ResultNode* line : lines) {
        accepted.push_back(acknowledgementOf(*line, who, at));
        if (ensureNodeData(*line).earnedImage < 0)
            line->data->earnedImage = line->imageIndex;
    }
    // The person waits on it: a scheduled run that holds the file is not waited for long.
    constexpr int kPersonWaitsMs = 3000;
    HistoryStore store(historyFile);
    store.setBusyTimeout(kPersonWaitsMs);
    store.acknowledge(accepted);
    for (ResultNode* line : lines) {
        ensureNodeData(*line).standing = NodeStanding::Acknowledged;
        line->imageIndex = kImageAcknowledged;
    }
    // A replacement whose two lines are accepted is grey too, and so is a computer with no finding left.
    for (ResultNode* line : lines) {
        ResultNode* above = line->parent();
        if (isReplacement(*above) && std::none_of(above->children().begin(), above->children().end(),
                                                  [](const auto& part) { return isFinding(*part); })) {
            above->data->standing = NodeStanding::Acknowledged;
            if (above->data->earnedImage < 0)
                above->data->earnedImage = above->imageIndex;
            above->imageIndex = kImageAcknowledged;
        }
        ResultNode& computer = *computerOf(*line);
        if (std::none_of(computer.children().begin(), computer.children().end(),
                         [](const auto& part) { return isFinding(*part); }))
            ensureNodeData(computer).standing = NodeStanding::Acknowledged;
    }
    return lines.size();
}

}  // namespace

std::size_t acknowledgeNode(ResultNode& node, const std::string& historyFile, const std::string& who,
                            const std::string& at)
{
    return acknowledgeLines(linesToAccept(node), historyFile, who, at);
}

std::size_t acknowledgeRollout(ResultTree& tree, int rollout, const std::string& historyFile, const std::string& who,
                               const std::string& at)
{
    return acknowledgeLines(rolloutLines(tree, rollout, isChangeLine), historyFile, who, at);
}

namespace {

// The lines are findings again, each with the picture it earned, and so are the replacements and
// computers above them.
std::size_t withdrawLines(const std::vector<ResultNode*>& lines, const std::string& historyFile, const std::string& who,
                          const std::string& at)
{
    if (lines.empty())
        return 0;
    std::vector<Acknowledgement> taken;
    for (const ResultNode* line : lines)
        taken.push_back(acknowledgementOf(*line, {}, {}));
    // The other accepted lines of the same reports and texts stay accepted, whatever record covered
    // them (one kept without a key covers them all).
    const std::unordered_set<const ResultNode*> going(lines.begin(), lines.end());
    std::unordered_set<const ResultNode*> computers;
    std::vector<Acknowledgement> kept;
    for (const ResultNode* line : lines) {
        const ResultNode* computer = computerOf(*line);
        if (!computers.insert(computer).second)
            continue;
        for (const ResultNode* other : linesOf(*computer, isAcceptedLine)) {
            if (going.contains(other))
                continue;
            Acknowledgement still = acknowledgementOf(*other, who, at);
            const bool sameText = std::any_of(taken.begin(), taken.end(), [&](const Acknowledgement& withdrawn) {
                return withdrawn.text == still.text;
            });
            if (sameText)
                kept.push_back(std::move(still));
        }
    }
    constexpr int kPersonWaitsMs = 3000;
    HistoryStore store(historyFile);
    store.setBusyTimeout(kPersonWaitsMs);
    store.withdraw(taken, kept);
    for (ResultNode* line : lines) {
        line->data->standing = NodeStanding::Finding;
        if (line->data->earnedImage >= 0)
            line->imageIndex = line->data->earnedImage;
        ResultNode* above = line->parent();
        if (isReplacement(*above) && above->data->standing == NodeStanding::Acknowledged) {
            above->data->standing = NodeStanding::Finding;
            if (above->data->earnedImage >= 0)
                above->imageIndex = above->data->earnedImage;
        }
        ensureNodeData(*computerOf(*line)).standing = NodeStanding::Finding;
    }
    return lines.size();
}

}  // namespace

bool hasAcknowledged(const ResultNode& node)
{
    return !linesOf(node, isAcceptedLine).empty();
}

bool hasAcknowledged(const ResultTree& tree, int rollout)
{
    return !rolloutLines(tree, rollout, isAcceptedLine).empty();
}

std::size_t withdrawNode(ResultNode& node, const std::string& historyFile, const std::string& who, const std::string& at)
{
    return withdrawLines(linesOf(node, isAcceptedLine), historyFile, who, at);
}

std::size_t withdrawRollout(ResultTree& tree, int rollout, const std::string& historyFile, const std::string& who,
                            const std::string& at)
{
    return withdrawLines(rolloutLines(tree, rollout, isAcceptedLine), historyFile, who, at);
}

std::string localUserName()
{
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name)
        return user->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace corvinax
