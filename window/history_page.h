#pragma once

// The page «История»: one computer's changes, newest first and grouped by day, and a search of the
// whole fleet's changes by words, dates and directory. It reads the history file at the moment of
// use, so that the runs of the window and of the schedulers show as soon as they are kept.

#include <QWidget>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QPushButton;
class QThread;
class QTreeWidgetItem;

namespace corvinax {

class ElidedLabel;

class HistoryStore;

class HistoryPage : public QWidget {
    Q_OBJECT

public:
    // historyFile gives the file at the moment of use (empty: no history is kept); decodeLine shows
    // a line as the result tree does (S.M.A.R.T. readings by their names; none: as kept).
    HistoryPage(std::function<std::string()> historyFile, QWidget* parent = nullptr,
                std::function<std::string(const std::string&)> decodeLine = {});
    ~HistoryPage() override;

    // The computer of that report (check directory as listed, report name as shown); false when
    // the history does not know it.
    bool showComputer(const std::string& directory, const std::string& listedName);
    void showComputer(std::int64_t id);
    // The fleet-wide search with the words, dates and directory of the page, on a thread of its own:
    // the page shows its hits, newest first, when it ends (searchEnded).
    void search();

Q_SIGNALS:
    void searchEnded();
    // The person asked for the S.M.A.R.T. chart of the computer shown.
    void smartChartAsked(qint64 computerId);

private:
    struct Answer;
    void showAnswer(const Answer& answer);
    QString shownText(const std::string& text) const;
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
    std::function<std::string(const std::string&)> m_decodeLine;
    int m_searches = 0;  // the last search's number: an earlier one that ends later is not shown
    std::vector<QPointer<QThread>> m_workers;
    std::vector<std::shared_ptr<Answer>> m_answers;  // of the searches that may still run
};

}  // namespace corvinax
