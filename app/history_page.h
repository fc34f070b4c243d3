#pragma once

// The page «История»: one computer's changes, newest first and grouped by day, and a search of the
// whole fleet's changes by words, dates and directory. It reads the history file at the moment of
// use, so that the runs of the window and of the schedulers show as soon as they are kept.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QDateEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QPushButton;
class QTreeWidgetItem;

namespace corvinax {

class ElidedLabel;

class HistoryStore;

class HistoryPage : public QWidget {
    Q_OBJECT

public:
    // historyFile gives the file at the moment of use (empty: no history is kept).
    HistoryPage(std::function<std::string()> historyFile, QWidget* parent = nullptr);

    // The computer of that report (check directory as listed, report name as shown); false when
    // the history does not know it.
    bool showComputer(const std::string& directory, const std::string& listedName);
    void showComputer(std::int64_t id);
    // The fleet-wide search with the words, dates and directory of the page.
    void search();

Q_SIGNALS:
    // The person asked for the S.M.A.R.T. chart of the computer shown.
    void smartChartAsked(qint64 computerId);

private:
    void findComputers();
    void fillDirectories(HistoryStore& store);
    void hitActivated(QTreeWidgetItem* item);
    // The history, or nullptr with the reason shown on the page.
    std::unique_ptr<HistoryStore> open();

    std::function<std::string()> m_historyFile;
    QLineEdit* m_computerField = nullptr;
    QListWidget* m_computerList = nullptr;
    QLineEdit* m_wordsField = nullptr;
    QCheckBox* m_sinceBox = nullptr;
    QDateEdit* m_sinceEdit = nullptr;
    QCheckBox* m_untilBox = nullptr;
    QDateEdit* m_untilEdit = nullptr;
    QComboBox* m_directoryBox = nullptr;
    ElidedLabel* m_summary = nullptr;
    QTreeWidget* m_lines = nullptr;
    QPushButton* m_chartButton = nullptr;
    std::int64_t m_shownComputer = 0;
};

}  // namespace corvinax
