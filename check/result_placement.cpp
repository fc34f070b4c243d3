/*
 * Turns the judged lines of each violator into nodes of the result tree and writes the node back
 * into each line shown. beginDirectory comes first, since the directory's name goes into the
 * report paths and into the directory's own lines. A violator gets a computer node, its lines are
 * paired into replacements where possible, then placed in order; the filter outcome and the
 * standing decide whether a line is dropped, a finding or grey. A computer left without a line is
 * removed again. The two counters run on across directories.
 */
#include "check/result_placement.h"

#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reports/change_line.h"
#include "reports/report.h"

#include <algorithm>

namespace corvinax {

namespace {

constexpr int kComputerMarked = kImageAlarm;
constexpr int kLineMatched = kImagePointer;

// Without '=' the whole text is returned, and only the first '=' counts: "A=b=c" gives "b=c". The
// view points into decoded and lives no longer than it.
std::string_view textAfterKey(std::string_view decoded)
{
    const std::size_t equals = decoded.find('=');
    return decoded.substr(equals == std::string_view::npos ? 0 : equals + 1);
}

}  // namespace

void ResultPlacement::beginDirectory(const std::string& listedPath)
{
    m_directory = listedPath;
    // The next directoryNode() then makes a new node instead of adding to the previous
    // directory's.
    m_directoryNode = nullptr;
}

ResultNode& ResultPlacement::directoryNode()
{
    if (!m_directoryNode) {
        m_directoryNode = &m_tree.addTopLevel(m_directory);
        m_directoryNode->imageIndex = m_directoryNode->selectedIndex = kImageDirectory;
        setMark(*m_directoryNode, "<DIR>");
    }
    return *m_directoryNode;
}

const std::string& ResultPlacement::addInterrupted(std::size_t lost, std::size_t total)
{
    ResultNode& node = m_tree.addTopLevel("Чтение прервано: сервер не отвечает, не прочитано " + std::to_string(lost) +
                                          " из " + std::to_string(total) + " в " + m_directory);
    node.imageIndex = node.selectedIndex = kImageAttention;
    return node.text;
}

const std::string& ResultPlacement::addFileCount(int expected, int found)
{
    return m_tree
        .addTopLevel("Число файлов в " + m_directory + (found > expected ? " увеличилось" : " уменьшилось") + " с " +
                     std::to_string(expected) + " до " + std::to_string(found))
        .text;
}

ResultNode& ResultPlacement::addComputer(const Violation& violation)
{
    ResultNode& directory = directoryNode();
    std::string computerText = violation.report.computerLine();
    // trimmed looks into computerText itself, so a separate string is built from it before the old
    // text is replaced.
    if (const std::string_view trimmed = trimControls(computerText); trimmed.size() != computerText.size())
        computerText = std::string(trimmed);
    ResultNode& computer = m_tree.addChild(directory, std::move(computerText));
    computer.imageIndex = computer.selectedIndex = kImageComputer;
    setMacAddr(computer, violation.report.info().macAddr);
    setReportPath(computer, joinPath(m_directory, violation.fileName));
    setReportName(computer, violation.listedName);
    return computer;
}

ResultPlacement::Placed ResultPlacement::place(const Violation& violation, std::vector<JudgedLine>& judged)
{
    ResultNode& computer = addComputer(violation);
    bool lineAdded = false;
    bool findingAdded = false;
    // The reason a report was not read counts as a finding, so the computer stays and is a
    // violator even when no judged line is shown.
    if (!violation.notRead.empty()) {
        ResultNode& node = m_tree.addChild(computer, violation.notRead);
        node.imageIndex = node.selectedIndex = kImageAttention;
        setReportPath(node, reportPathOf(computer));
        lineAdded = findingAdded = true;
    }
    placeLines(computer, judged, lineAdded, findingAdded);
    // Tested only after placeLines, since it is the judged lines that set the state; -1 means
    // unmarked.
    if (computer.stateIndex != -1)
        setMark(computer, "<!>");
    if (!lineAdded) {
        for (JudgedLine& line : judged)
            line.node = nullptr;  // nothing of it stays in the tree
        m_tree.remove(computer);
        return {};
    }
    if (!findingAdded) {
        // Shown with its grey lines, but no violator: nothing of it is a finding.
        const bool anyAccepted = std::any_of(computer.children().begin(), computer.children().end(), [](const auto& line) {
            return standingOf(*line) == NodeStanding::Acknowledged;
        });
        // The children are all grey here and sit directly under the computer, because only
        // findings are put under replacements. One accepted line is enough: one accepted and three
        // expected make the computer Acknowledged.
        ensureNodeData(computer).standing = anyAccepted ? NodeStanding::Acknowledged : NodeStanding::Expected;
    }
    return {&computer, findingAdded};
}

// The lines in their order; a part removed and one of its kind added are shown as one replacement
// with both lines under it.
void ResultPlacement::placeLines(ResultNode& computer, std::vector<JudgedLine>& judged, bool& lineAdded,
                                 bool& findingAdded)
{
    const auto added = [&](Shown shown) {
        lineAdded |= shown != Shown::No;
        findingAdded |= shown == Shown::Finding;
    };
    // Views into the decoded texts, which placeLine moves away later, so the pairing has to be
    // finished before the first line is placed.
    std::vector<std::string_view> texts;
    std::vector<std::size_t> candidates;  // shown findings, which alone are paired
    for (std::size_t i = 0; i < judged.size(); ++i) {
        const JudgedLine& line = judged[i];
        if (!line.outcome.shown() || line.standing.standing != NodeStanding::Finding)
            continue;
        texts.push_back(textAfterKey(line.decoded));
        candidates.push_back(i);
    }
    // Turns pair positions within candidates back into positions within judged, both ways. With
    // findings at 1, 3 and 4, the pair (0, 2) gives partner[1] = 4 and partner[4] = 1, and
    // removal[1] is set.
    std::vector<std::optional<std::size_t>> partner(judged.size());
    std::vector<bool> removal(judged.size(), false);
    for (const auto& [removed, addedLine] : replacementPairs(texts)) {
        partner[candidates[removed]] = candidates[addedLine];
        partner[candidates[addedLine]] = candidates[removed];
        removal[candidates[removed]] = true;
    }
    for (std::size_t i = 0; i < judged.size(); ++i) {
        // A pair is placed whole where its first line stands; when the loop reaches the second,
        // its partner lies behind it and nothing is done.
        if (!partner[i]) {
            added(placeLine(computer, computer, judged[i]));
        } else if (*partner[i] > i) {
            // Under the replacement too, the two lines keep the report's order.
            const JudgedLine& removed = removal[i] ? judged[i] : judged[*partner[i]];
            const JudgedLine& addedLine = removal[i] ? judged[*partner[i]] : judged[i];
            // Made before the two placeLine calls, which move away the decoded texts this label is
            // built from.
            ResultNode& replacement = addReplacement(computer, removed, addedLine);
            added(placeLine(computer, replacement, judged[i]));
            added(placeLine(computer, replacement, judged[*partner[i]]));
        }
    }
}

// «Заменено: OLD -> NEW», under the added line's key: a node of the window only, whose lines the
// log, the table and the JSON take as the report has them.
ResultNode& ResultPlacement::addReplacement(ResultNode& computer, const JudgedLine& removed, const JudgedLine& added)
{
    const auto shown = [](const ChangeParts& parts) { return parts.detail.empty() ? parts.kind : parts.detail; };
    const std::size_t equals = added.decoded.find('=');
    const std::string key = equals == std::string::npos ? std::string() : added.decoded.substr(0, equals + 1);
    ResultNode& node =
        m_tree.addChild(computer, key + "Заменено: " + std::string(shown(changeParts(textAfterKey(removed.decoded)))) +
                                      " -> " + std::string(shown(changeParts(textAfterKey(added.decoded)))));
    node.imageIndex = node.selectedIndex = kImageAdded;
    setReportPath(node, reportPathOf(computer));
    // Relies on setReportPath having given the node its data.
    node.data->replacement = true;
    node.expanded = true;
    return node;
}

// One judged line under parent (its computer, or the replacement it is part of), unless the filter
// table drops it. An accepted line, and one that planned work expected, is shown grey and makes
// nobody a violator.
ResultPlacement::Shown ResultPlacement::placeLine(ResultNode& computer, ResultNode& parent, JudgedLine& judged)
{
    const FilterOutcome& outcome = judged.outcome;
    const bool finding = judged.standing.standing == NodeStanding::Finding;
    // The effect on the computer is applied before the line is known to be shown. Expanding looks
    // for nodes already there, not this line's own: a first line changes nothing, while a line of
    // a replacement finds the replacement's node.
    if (outcome.effect == FilterOutcome::Effect::MarkComputer && finding)
        computer.stateIndex = kComputerMarked;
    else if (outcome.effect == FilterOutcome::Effect::ExpandComputer && computer.hasChildren())
        computer.expanded = true;
    if (!outcome.shown())
        return Shown::No;
    ResultNode& node = m_tree.addChild(parent, std::move(judged.decoded));
    node.imageIndex = judged.picture;
    node.stateIndex = outcome.lineState;
    if (node.stateIndex == kLineMatched)
        setMark(node, ">>>");
    setReportPath(node, reportPathOf(computer));
    node.data->reportOrder = judged.order;
    node.data->alarm = judged.alarm;
    if (std::optional<SmartJudgement>& smart = judged.smart) {
        // The severity's picture replaces the judged one for grey lines too, but only a finding
        // marks the computer and is counted as critical.
        if (smart->verdict.severity == SmartSeverity::Critical) {
            node.imageIndex = kImageSmartCritical;
            if (finding) {
                computer.stateIndex = kComputerMarked;
                ++m_criticalReadings;
            }
        } else if (smart->verdict.severity == SmartSeverity::Warning) {
            node.imageIndex = kImageSmartWarning;
        }
        // The trend is taken before the note is moved into the node.
        node.text += smart->note->trend;
        node.data->smart = std::move(smart->note);
    }
    judged.node = &node;
    // Kept before markQuiet puts a grey picture over it.
    judged.earnedPicture = node.imageIndex;
    if (finding)
        return Shown::Finding;
    markQuiet(node, judged.standing);
    return Shown::Quiet;
}

void ResultPlacement::markQuiet(ResultNode& node, const LineStandingOf& standing)
{
    NodeData& data = ensureNodeData(node);
    data.standing = standing.standing;
    data.earnedImage = node.imageIndex;
    node.imageIndex = standing.standing == NodeStanding::Acknowledged ? kImageAcknowledged : kImageExpected;
    if (standing.expectedBy)
        data.expectedBy = standing.expectedBy->comment;
    ++m_quietLines;
}

}  // namespace corvinax
