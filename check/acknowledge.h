#pragma once

// Accepting a finding: the line (or every finding line of a computer) is kept in the history as
// seen, and shown grey from then on; the report itself is never touched.

#include "history/acknowledgement.h"

#include <string>
#include <vector>

namespace corvinax {

class ResultNode;
class ResultTree;

// What accepting the node records: its own change line, or each finding line of a computer node;
// nothing for other nodes and for lines that are no change of the report.
std::vector<Acknowledgement> acknowledgementsOf(const ResultNode& node, const std::string& who, const std::string& at);

// Records the node's acknowledgements in the history file and shows them grey with the tick, the
// computer too when none of its lines is a finding any more. Throws Error when the history cannot
// take them; the tree is then as it was. The number of lines accepted.
std::size_t acknowledgeNode(ResultNode& node, const std::string& historyFile, const std::string& who,
                            const std::string& at);

// Accepts every line of the rollout in the tree (its number: NodeData::rollout), as one step.
std::size_t acknowledgeRollout(ResultTree& tree, int rollout, const std::string& historyFile, const std::string& who,
                               const std::string& at);

// Whether the node holds an accepted line that taking back would make a finding again: the line
// itself, a line of the computer, or a line of the rollout (rollout != 0).
bool hasAcknowledged(const ResultNode& node);
bool hasAcknowledged(const ResultTree& tree, int rollout);

// Takes back the acceptance of the node's accepted lines (the line, or each of a computer's): they
// are removed from the history file and shown again as findings with the pictures they earned.
// Another accepted line of the same report and text stays accepted, recorded anew under its own
// key by who at that time when a record without a key covered it. Throws Error when the history
// cannot take it; the tree is then as it was. The number of lines.
std::size_t withdrawNode(ResultNode& node, const std::string& historyFile, const std::string& who,
                         const std::string& at);
std::size_t withdrawRollout(ResultTree& tree, int rollout, const std::string& historyFile, const std::string& who,
                            const std::string& at);

// The name of the user the program runs as.
std::string localUserName();

}  // namespace corvinax
