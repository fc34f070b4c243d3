#pragma once

// Finding a computer among tens of thousands while the person types: every computer of the tree's
// directories is prepared once after a run (its name, user, MAC address, the MAC's hex digits alone
// and every line, letter case folded), and each key searches only the computers the previous text
// found when the new text holds it. The computers of each directory in the orders the window
// offers are sorted once per order, not per key.

#include <QString>

#include <cstdint>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvinax {

class ResultNode;
class ResultTree;

enum class ComputerOrder { AsListed, ByComputerName, NewestChangeFirst, BySeverity };

class ComputerSearch {
public:
    ComputerSearch() = default;
    ComputerSearch(const ComputerSearch&) = delete;
    ComputerSearch& operator=(const ComputerSearch&) = delete;
    ~ComputerSearch();

    // The computers of the tree as a run left it; what was prepared before is dropped.
    void prepare(const ResultTree& tree);
    // The same on a thread of its own, right after a run, so that the first key does not wait for
    // it; the tree's texts and nodes must stay as they are until clear(). Every other call waits for
    // it to end.
    void prepareInBackground(const ResultTree& tree);
    // Before the tree's nodes go (a new run).
    void clear();
    bool prepared();

    // Whether each computer holds the text (all, for an empty text), by its place in computers().
    const std::vector<bool>& find(const QString& text);
    std::size_t found() const { return m_found; }

    const std::vector<const ResultNode*>& computers() const { return m_computers; }
    // The place of a computer node in computers(), or -1.
    int placeOf(const ResultNode* computer) const;
    // The places of one directory's computers in that order.
    const std::vector<std::uint32_t>& ordered(const ResultNode& directory, ComputerOrder order);
    // The standing of lines changed (an acceptance): the order by severity is sorted again.
    void standingChanged();

private:
    struct Directory {
        std::vector<std::uint32_t> byOrder[4];
        bool sorted[4] = {true, false, false, false};
    };
    bool matches(std::uint32_t computer) const;
    void fill(const ResultTree& tree);
    void waitForPreparation();
    void sort(Directory& directory, ComputerOrder order) const;

    std::thread m_preparation;
    bool m_prepared = false;
    std::vector<const ResultNode*> m_computers;
    std::vector<QString> m_folded;      // of each computer, lines joined by '\n'
    std::vector<QString> m_macDigits;   // the MAC's hex digits alone, folded
    std::unordered_map<const ResultNode*, std::uint32_t> m_placeOf;
    std::unordered_map<const ResultNode*, Directory> m_directories;
    QString m_text;
    QString m_digits;  // the text's hex digits when it could be part of a MAC address, else empty
    std::vector<bool> m_matches;
    std::size_t m_found = 0;
};

// The computer's name as its node shows it ("Компьютер :NAME, ..."), and the newest change of its
// lines as sortable text (yyyymmddhhmmss); both empty when there is none.
QString computerNameOf(const ResultNode& computer);
QString newestChangeOf(const ResultNode& computer);
// Below 0, 0 or above 0 as a comes before, with or after b: letter case aside, numbers by value.
int compareNames(const QString& a, const QString& b);
// What comes first when the person asks for the most important: 0 a critical reading or another
// alarm (broken signature, new or renamed computer, a marked line), 1 a removed part or another
// change outside the rollouts, 2 a warning reading, 3 the rest (readings within their limits, lines
// of rollouts, lines accepted or expected).
int severityRank(const ResultNode& computer);

}  // namespace corvinax
