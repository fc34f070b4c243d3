#pragma once

// The page of planned work: one row per entry (computer pattern, line pattern, first and last
// day, comment), edited in place and kept in the settings' [Expected] entries.

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

namespace corvinax {

class ExpectedPage : public QWidget {
    Q_OBJECT

public:
    // entries: the settings' list, which the page changes as the person edits.
    ExpectedPage(std::vector<std::string>& entries, QWidget* parent = nullptr);

    // Shows the entries as the settings hold them now.
    void reload();
    // The entries (by ExpectedChange::key) whose days are over without a line they expected, as the
    // last run found: their rows are marked until they are changed.
    void markUnmet(const std::vector<std::string>& keys);
    QTableWidget* table() const { return m_table; }
    // Asked before an entry is deleted, with its comment (or its line pattern).
    void setConfirmDeletion(std::function<bool(const QString&)> confirm) { m_confirmDeletion = std::move(confirm); }

private:
    void addRow();
    void removeRow();
    void storeRows();
    void markRow(int row);

    std::vector<std::string>& m_entries;
    QTableWidget* m_table = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    bool m_loading = false;
    std::set<std::string> m_unmet;
    std::function<bool(const QString&)> m_confirmDeletion;
};

}  // namespace corvinax
