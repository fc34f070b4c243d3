// The history page over a prepared history file, and the way to it from the result tree's menu.

#include "window/history_page.h"
#include "window/main_window.h"
#include "window/text_codec.h"
#include "history/history_store.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/report_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using namespace corvinax;

// Qt Test runs the private slots as tests and calls init() before each, so a test starts with a
// directory of its own and no history file. The plain private members are helpers that the runner
// leaves alone.
class HistoryPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempDir> m_dir;

    std::string historyFile() const { return m_dir->file("history.sqlite"); }

    // Two runs two days apart over two directories; text goes in as the core holds it.
    void prepareHistory()
    {
        // The store is local and is destroyed when this helper returns, so the page is built only
        // after the writer has gone.
        HistoryStore store(historyFile());
        RunRecord first;
        first.run = {"2026-12-01 09:00:00", "2026-12-01 09:00:05", "/etc/corvinax.ini", 2, 3, 3, "completed"};
        first.computers = {{"/data/buh", "BUH-07.ini", "BUH-07", "00-0C-29-3A-5B-7C", toCp1251(u"Иванова"_s)},
                           {"/data/buh", "BUH-08.ini", "BUH-08", "00-0C-29-3A-5B-7D", "petrov"},
                           {"/data/it", "IT-01.ini", "IT-01", "", "admin"}};
        // The first number of a change is the position of its computer in the list above: 0 is
        // BUH-07, 1 is BUH-08 and 2 is IT-01. Reordering the computers would move the changes to
        // other machines.
        first.changes = {{0, "01.12.2026 08:00:00", toCp1251(u"ADDED Принтер : HP LaserJet 1020"_s), "", 11, false},
                         {1, "01.12.2026 08:00:01", "ADDED Printer : HP LaserJet", "", 11, false},
                         {2, "01.12.2026 08:00:02", "REMOVED Memory : 4096 MB", "", 10, false}};
        store.record(first);
        // The copy carries over the directory, file and computer list, so position 0 still means
        // BUH-07. Only the times and the changes are replaced.
        RunRecord second = first;
        second.run.started = "2026-12-03 09:00:00";
        second.run.ended = "2026-12-03 09:00:05";
        second.changes = {{0, "03.12.2026 08:00:00", toCp1251(u"REMOVED ПРИНТЕР : HP LaserJet 1020"_s), "", 10, false}};
        store.record(second);
    }

    // Reads the top level only and leaves the children out. The meaning of a column depends on
    // what the page shows: in a timeline column 0 holds the day, among search hits column 1 holds
    // the computer and column 2 the line.
    static QStringList topLevelTexts(QTreeWidget& lines, int column)
    {
        QStringList texts;
        for (int i = 0; i < lines.topLevelItemCount(); ++i)
            texts << lines.topLevelItem(i)->text(column);
        return texts;
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<test::TempDir>(); }

    void aComputerIsFoundByPartOfItsNameAndShowsItsDays()
    {
        prepareHistory();
        HistoryPage page([this] { return historyFile(); });
        auto* field = page.findChild<QLineEdit*>(u"historyComputerField"_s);
        auto* list = page.findChild<QListWidget*>(u"historyComputerList"_s);
        auto* lines = page.findChild<QTreeWidget*>(u"historyLines"_s);
        // The stored name is "Иванова" with a capital letter, so one match out of three computers
        // shows that the search takes a part of the user's name and ignores case in Cyrillic too.
        field->setText(u"иван"_s);  // typed: Qt Test types no Cyrillic
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"BUH-07, Иванова, 00-0C-29-3A-5B-7C"_s);
        list->setCurrentRow(0);
        // Newest day first, each day with its lines and the run that showed them.
        QCOMPARE(topLevelTexts(*lines, 0), (QStringList{u"03.12.2026"_s, u"01.12.2026"_s}));
        QTreeWidgetItem* newest = lines->topLevelItem(0)->child(0);
        QCOMPARE(newest->text(2), u"REMOVED ПРИНТЕР : HP LaserJet 1020"_s);
        QCOMPARE(newest->text(3), u"03.12.2026 09:00:00"_s);
        // BUH-07 has one change in each of the two runs, which makes the two lines.
        QVERIFY(page.findChild<QLabel*>(u"historySummary"_s)->toolTip().contains(u"строк 2"_s));

        field->clear();
        // The stored address has dashes and capitals, "5B-7D", so separators and case must not
        // matter. BUH-07 ends in 7C, which is why only BUH-08 remains.
        QTest::keyClicks(field, u"5b:7d"_s);  // a MAC address as a person types it
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().startsWith(u"BUH-08"_s));
    }

    // The timeline shows a reading as the result tree does, by its name and with its trend; the
    // fleet's search answers from a thread of its own, its hits newest change first.
    void linesShowAsTheTreeShowsThemAndHitsNewestFirst()
    {
        HistoryStore store(historyFile());
        RunRecord first;
        first.run = {"2026-12-01 09:00:00", "2026-12-01 09:00:05", "/etc/corvinax.ini", 1, 1, 1, "completed"};
        first.computers = {{"/data/buh", "BUH-07.ini", "BUH-07", "", "ivanova"}};
        first.changes = {{0, "01.12.2026 08:00:00", "Disk 0 SMART <5> : 8", "", 9, false},
                         {0, "01.12.2026 08:00:01", "ADDED Printer : HP", "", 11, false}};
        store.record(first);
        RunRecord second = first;
        second.run.started = "2026-12-03 09:00:00";
        second.run.ended = "2026-12-03 09:00:05";
        // The last change is dated 02.12 although the run of 03.12 recorded it. It must therefore
        // sort by its own date, between the mouse of 03.12 and the printer of 01.12.
        second.changes = {{0, "03.12.2026 08:00:00", "Disk 0 SMART <5> : 12", "", 9, false},
                          {0, "03.12.2026 08:00:01", "ADDED Mouse", "", 11, false},
                          {0, "02.12.2026 07:00:00", "ADDED Scanner", "", 11, false}};
        store.record(second);
        // The third argument rewrites a line for display. In "Disk 0 SMART <5> : 8" the mark is
        // found at 13, the first 13 characters stay, the name goes in, and the + 3 skips "<5>" so
        // that " : 8" follows. Lines without the mark come back unchanged.
        HistoryPage page([this] { return historyFile(); }, nullptr, [](const std::string& line) {
            const std::size_t at = line.find("<5>");
            return at == std::string::npos ? line : line.substr(0, at) + "[5] Reallocated Sectors Count" + line.substr(at + 3);
        });
        auto* lines = page.findChild<QTreeWidget*>(u"historyLines"_s);
        // The computer is addressed by the directory and file name it was recorded under, not by
        // its displayed name.
        page.showComputer("/data/buh", "BUH-07.ini");
        QStringList readings;
        for (int day = 0; day < lines->topLevelItemCount(); ++day) {
            for (int line = 0; line < lines->topLevelItem(day)->childCount(); ++line) {
                if (lines->topLevelItem(day)->child(line)->text(2).contains(u"SMART"_s))
                    readings << lines->topLevelItem(day)->child(line)->text(2);
            }
        }
        // The newer day comes first. Its reading is compared with the earlier one, 12 - 8 = +4,
        // while the oldest reading has nothing before it and so carries no trend.
        QCOMPARE(readings, (QStringList{u"Disk 0 SMART [5] Reallocated Sectors Count : 12 (было 8 на 01.12.2026, +4)"_s,
                                        u"Disk 0 SMART [5] Reallocated Sectors Count : 8"_s}));
        // Within a day the later line also comes first: 08:00:01 stands above the reading of
        // 08:00:00.
        QCOMPARE(lines->topLevelItem(0)->child(0)->text(0), u"03.12.2026 08:00:01"_s);
        QVERIFY(lines->columnWidth(0) > lines->fontMetrics().horizontalAdvance(u"03.12.2026 08:00:01"_s));

        QSignalSpy ended(&page, &HistoryPage::searchEnded);
        page.findChild<QLineEdit*>(u"historyWordsField"_s)->setText(u"added"_s);
        page.search();
        QCOMPARE(page.findChild<QLabel*>(u"historySummary"_s)->toolTip(), u"Поиск..."_s);
        // wait() runs the event loop and counts only a signal that arrives during the wait. The
        // "Поиск..." text has to be checked before it, because the answer replaces that text.
        QVERIFY(ended.wait());
        QCOMPARE(topLevelTexts(*lines, 2), (QStringList{u"ADDED Mouse"_s, u"ADDED Scanner"_s, u"ADDED Printer : HP"_s}));
    }

    void theFleetIsSearchedByWordsAndDirectoryAndAHitOpensItsComputer()
    {
        prepareHistory();
        HistoryPage page([this] { return historyFile(); });
        auto* lines = page.findChild<QTreeWidget*>(u"historyLines"_s);
        auto* summary = page.findChild<QLabel*>(u"historySummary"_s);
        QSignalSpy ended(&page, &HistoryPage::searchEnded);
        // Lower case must find both "Принтер" of the first run and "ПРИНТЕР" of the second. The
        // "Printer" of BUH-08 is in Latin letters and is no hit, so the count is 2.
        page.findChild<QLineEdit*>(u"historyWordsField"_s)->setText(u"принтер"_s);
        QTest::mouseClick(page.findChild<QPushButton*>(u"historySearchButton"_s), Qt::LeftButton);
        QVERIFY(ended.wait());
        QCOMPARE(summary->toolTip(), u"Найдено: 2"_s);
        QCOMPARE(topLevelTexts(*lines, 1),
                 (QStringList{u"BUH-07, Иванова, 00-0C-29-3A-5B-7C"_s, u"BUH-07, Иванова, 00-0C-29-3A-5B-7C"_s}));

        // With no words the directory alone selects. The box offers one entry besides the two
        // directories, and /data/it has a single change over both runs.
        page.findChild<QLineEdit*>(u"historyWordsField"_s)->clear();
        auto* directories = page.findChild<QComboBox*>(u"historyDirectoryBox"_s);
        QCOMPARE(directories->count(), 3);
        directories->setCurrentText(u"/data/it"_s);
        page.search();
        QVERIFY(ended.wait());
        QCOMPARE(summary->toolTip(), u"Найдено: 1"_s);
        QCOMPARE(lines->topLevelItem(0)->text(2), u"REMOVED Memory : 4096 MB"_s);

        // Emitting the tree's own signal stands in for a person activating the hit. The same tree
        // widget then holds the timeline, so column 0 changes its meaning to days.
        Q_EMIT lines->itemActivated(lines->topLevelItem(0), 0);
        QCOMPARE(topLevelTexts(*lines, 0), QStringList{u"01.12.2026"_s});
        QVERIFY(summary->toolTip().startsWith(u"IT-01, admin"_s));
    }

    // Three different messages are expected: the path of a file that does not exist, an error for
    // a file with other content, and a notice when the path is empty. Each is read straight after
    // search(), with no wait for a signal.
    void aMissingOrForeignFileIsSaidOnThePage()
    {
        HistoryPage page([this] { return historyFile(); });
        page.search();
        QVERIFY(page.findChild<QLabel*>(u"historySummary"_s)->toolTip().contains(fromCp1251(historyFile())));
        test::writeFile(historyFile(), "not a history");
        page.search();
        QVERIFY(page.findChild<QLabel*>(u"historySummary"_s)->toolTip().contains(u"Ошибка файла истории"_s));
        HistoryPage off([] { return std::string(); });
        off.search();
        QVERIFY(off.findChild<QLabel*>(u"historySummary"_s)->toolTip().contains(u"не ведётся"_s));
    }

    // After a run the menu of a line opens its computer's timeline on the page, also for a directory
    // listed with its closing separator.
    void theResultTreesMenuOpensTheComputersHistory()
    {
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/PC.ini", test::report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
        test::writeFile(m_dir->file("corvinax.ini"),
                        "[Config]\r\nHistoryFile=" + historyFile() + "\r\n[CheckDirs]\r\nPath_0=" + cfg + "/\r\n");
        StartupOptions options{m_dir->file("corvinax.ini"),
                               "/opt/tools/corvinax",
                               DefaultPaths::forThisMachine("/opt/tools", m_dir->path()),
                               {},
                               FailOnFindings::Never, {}};
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        // Row 0 is the start line and row 1 the directory. Below it come the computer and then its
        // change line, which is made current, so the menu action starts from a line and not from
        // the computer's node.
        const QModelIndex directory = tree->model()->index(1, 0);
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0, directory)));
        window.findChild<QAction*>(u"historyAction"_s)->trigger();
        QCOMPARE(window.findChild<QTabWidget*>(u"pages"_s)->currentWidget()->objectName(), u"historyPage"_s);
        auto* lines = window.findChild<QTreeWidget*>(u"historyLines"_s);
        QCOMPARE(topLevelTexts(*lines, 0), QStringList{u"07.12.2026"_s});
        QCOMPARE(lines->topLevelItem(0)->child(0)->text(2), u"ADDED Modem"_s);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it for the test to link.
QTEST_MAIN(HistoryPageTest)
#include "history_page_test.moc"
