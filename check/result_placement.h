#pragma once

// Places what the run found in the result tree: a directory's node with its first violator, each
// violator with its judged lines in the report's order, a part removed and one of its kind added as
// one replacement (a node of the window only).

#include "check/judged_line.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvinax {

class ResultTree;

class ResultPlacement {
public:
    explicit ResultPlacement(ResultTree& tree) : m_tree(tree) {}

    // The directory whose violators follow; its node is made with the first of them.
    void beginDirectory(const std::string& listedPath);

    struct Placed {
        ResultNode* computer = nullptr;  // none when the filter table left nothing of it
        bool finding = false;            // false: shown with grey lines only, no violator
    };
    // The violator under its directory, each judged line given its node (or none when dropped).
    Placed place(const Violation& violation, std::vector<JudgedLine>& judged);

    // The directory's line after its computers: its server stopped answering, lost of total
    // reports not read. Its text.
    const std::string& addInterrupted(std::size_t lost, std::size_t total);
    // The directory's line when it holds another number of reports than the last run saw.
    const std::string& addFileCount(int expected, int found);

    // Shown findings that tell a failing disk, and grey lines, so far in the run.
    std::size_t criticalReadings() const { return m_criticalReadings; }
    std::size_t quietLines() const { return m_quietLines; }

private:
    enum class Shown { No, Finding, Quiet };
    ResultNode& directoryNode();
    ResultNode& addComputer(const Violation& violation);
    void placeLines(ResultNode& computer, std::vector<JudgedLine>& judged, bool& lineAdded, bool& findingAdded);
    ResultNode& addReplacement(ResultNode& computer, const JudgedLine& removed, const JudgedLine& added);
    Shown placeLine(ResultNode& computer, ResultNode& parent, JudgedLine& judged);
    void markQuiet(ResultNode& node, const LineStandingOf& standing);

    ResultTree& m_tree;
    std::string m_directory;
    ResultNode* m_directoryNode = nullptr;
    std::size_t m_criticalReadings = 0;
    std::size_t m_quietLines = 0;
};

}  // namespace corvinax
