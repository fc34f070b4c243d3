// Accepting findings from the result tree's menu, and planned work entered on its page: what the
// person sees (grey lines, the pictures, the menu's choices) and what reaches the settings file.

#include "window/main_window.h"
#include "window/result_tree_model.h"
#include "window/text_codec.h"
#include "findings/node_images.h"
#include "history/history_store.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/report_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace corvinax;

// Drives the real main window over reports in a temporary directory, with dialogs, desktop and
// clock replaced by scripted ones. A test writes settings and reports, builds the window, mostly
// starts a check, and then finds widgets and actions by their object names. Menu actions get their
// enabled state from the menu's aboutToShow signal, so the tests emit it after a change of
// selection or state. Answers to questions must be scripted before the action that asks. Results
// are read back from the tree and from the history or settings file itself.
class AcknowledgeTest : public QObject {
    Q_OBJECT

private:
    // Writes the report and the settings file as well as returning the options, so it must run
    // before the window is built; a test that wants other reports or settings changes the files
    // afterwards.
    StartupOptions optionsFor(const test::TempDir& dir, const std::string& history)
    {
        const std::string cfg = dir.file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/PC.ini", test::report("PC", {"07.12.2026 08:00:00=ADDED Printer : HP 1020",
                                                             "07.12.2026 08:00:01=ADDED Modem"}));
        test::writeFile(dir.file("corvinax.ini"), "[Config]\r\nExpandTree=1\r\nHistoryFile=" + history +
                                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        return {dir.file("corvinax.ini"),
                "/opt/tools/corvinax",
                DefaultPaths::forThisMachine("/opt/tools", dir.path()),
                {},
                FailOnFindings::Never,
                {}};
    }

private Q_SLOTS:
    void acceptingALineThenTheComputerGreysThem()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        clock.set({2026, 12, 7, 9, 0, 0});
        MainWindow window(optionsFor(dir, dir.file("history.sqlite")), dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        auto* menu = window.findChild<QMenu*>(u"resultMenu"_s);
        auto* acceptLine = window.findChild<QAction*>(u"acceptLineAction"_s);
        auto* acceptComputer = window.findChild<QAction*>(u"acceptComputerAction"_s);
        // The second top-level row is the checked directory, its first child the computer, and the
        // computer's children the change lines in the order of the report.
        const QModelIndex computer = tree->model()->index(0, 0, tree->model()->index(1, 0));
        const QModelIndex printer = tree->model()->index(0, 0, computer);
        const QModelIndex modem = tree->model()->index(1, 0, computer);

        tree->setCurrentIndex(computer);
        // Emitted by hand, so the actions are brought up to date without a menu popping up.
        Q_EMIT menu->aboutToShow();
        QVERIFY(!acceptLine->isEnabled());  // a computer is no line
        QVERIFY(acceptComputer->isEnabled());

        // Kept from before the acceptance, to compare with the picture after the withdrawal.
        const int printerImage = printer.data(ResultTreeModel::ImageRole).toInt();
        tree->setCurrentIndex(printer);
        Q_EMIT menu->aboutToShow();
        QVERIFY(acceptLine->isEnabled());
        // A disabled QAction ignores trigger(), so the check above also makes sure that this call
        // does something.
        acceptLine->trigger();
        QCOMPARE(printer.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
        QCOMPARE(printer.data(ResultTreeModel::ImageRole).toInt(), int(kImageAcknowledged));
        // The line beside it must stay a finding: no foreground is set for it.
        QVERIFY(!modem.data(Qt::ForegroundRole).isValid());
        Q_EMIT menu->aboutToShow();
        QVERIFY(!acceptLine->isEnabled());  // accepted already

        tree->setCurrentIndex(modem);
        // The printer is accepted already, so one line is left and no question is asked, unlike
        // further down where two are open.
        acceptComputer->trigger();
        QCOMPARE(modem.data(ResultTreeModel::ImageRole).toInt(), int(kImageAcknowledged));
        // The computer turns grey only now that both of its lines are accepted.
        QCOMPARE(computer.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
        // A second store opened on the same file sees what was really written, not what the window
        // holds in memory.
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{2});

        // Taken back: findings again, with the pictures they had, and out of the history.
        auto* withdraw = window.findChild<QAction*>(u"withdrawAction"_s);
        // Withdrawn from the computer's node, so both lines are taken back in one step.
        tree->setCurrentIndex(computer);
        Q_EMIT menu->aboutToShow();
        QVERIFY(withdraw->isEnabled());
        withdraw->trigger();
        QVERIFY(!printer.data(Qt::ForegroundRole).isValid());
        QCOMPARE(printer.data(ResultTreeModel::ImageRole).toInt(), printerImage);
        QVERIFY(!computer.data(Qt::ForegroundRole).isValid());
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{0});
        // This also refreshes acceptComputer, which is triggered next and would ignore that while
        // disabled.
        Q_EMIT menu->aboutToShow();
        QVERIFY(!withdraw->isEnabled());

        // Two lines at once are accepted only after a question, whose answer is No unless given.
        dialogs.answer(false);
        acceptComputer->trigger();
        // The scripted dialogs record their texts in cp1251, so the expected text is converted
        // first.
        QCOMPARE(dialogs.questions.back(), toCp1251(u"Принять все изменения компьютера (2)?"_s));
        // The refused question must leave the history empty.
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{0});
        dialogs.answer(true);
        acceptComputer->trigger();
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{2});
        QVERIFY(dialogs.messages.empty());
    }

    void withoutAHistoryThereIsNothingToAccept()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        MainWindow window(optionsFor(dir, ""), dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        // Directory, computer, line: the innermost index is a change line, which could be accepted
        // if there were a history.
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0, tree->model()->index(1, 0))));
        Q_EMIT window.findChild<QMenu*>(u"resultMenu"_s)->aboutToShow();
        QVERIFY(!window.findChild<QAction*>(u"acceptLineAction"_s)->isEnabled());
        QVERIFY(!window.findChild<QAction*>(u"acceptComputerAction"_s)->isEnabled());
    }

    // «По важности»: a failing disk first, then a removed memory module, then a disk over its
    // temperature limit, and a warm disk last; the status line counts each by its own noun.
    void theMostImportantComeFirst()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        clock.set({2026, 12, 6, 9, 0, 0});
        StartupOptions options = optionsFor(dir, dir.file("history.sqlite"));
        const std::string cfg = dir.file("cfg");
        // Replaces the report from optionsFor, so the directory holds just the four computers
        // written below.
        std::filesystem::remove(cfg + "/PC.ini");
        const auto write = [&](const std::string& name, const std::string& line) {
            test::writeFile(cfg + "/" + name + ".ini", test::report(name, {line}));
        };
        // The names run A to D while the expected order is D to A, so a list sorted by name cannot
        // pass.
        write("A-WARM", "06.12.2026 08:00:00=Disk 0 SMART <194> : 35");
        write("B-HOT", "06.12.2026 08:00:00=Disk 0 SMART <194> : 40");
        write("C-MEMORY", "06.12.2026 08:00:00=ADDED Mouse");
        write("D-FAILING", "06.12.2026 08:00:00=Disk 0 SMART <5> : 0");
        {
            // The first day's run puts the starting values into the history. Its window is closed
            // by the end of the block, before the second one opens the same file.
            MainWindow dayBefore(options, dialogs, desktop, clock);
            dayBefore.startCheck();
        }
        clock.set({2026, 12, 7, 9, 0, 0});
        // Against the day before, D-FAILING's attribute 5 goes from 0 to 40 and B-HOT's attribute
        // 194 from 40 to 70, while A-WARM's moves only from 35 to 36.
        write("A-WARM", "07.12.2026 08:00:00=Disk 0 SMART <194> : 36");
        write("B-HOT", "07.12.2026 08:00:00=Disk 0 SMART <194> : 70");
        write("C-MEMORY", "07.12.2026 08:00:00=REMOVED Memory : 4096 MB");
        write("D-FAILING", "07.12.2026 08:00:00=Disk 0 SMART <5> : 40");
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        // Index 3 is the order by importance.
        window.findChild<QComboBox*>(u"sortBox"_s)->setCurrentIndex(3);
        const QModelIndex directory = tree->model()->index(1, 0);
        QStringList order;
        // Cuts the node's text at the first comma and drops the 11 characters of "Компьютер :", so
        // that only the name, such as D-FAILING, is left to compare.
        for (int row = 0; row < tree->model()->rowCount(directory); ++row)
            order << tree->model()->index(row, 0, directory).data().toString().section(u',', 0, 0).mid(11);
        QCOMPARE(order, (QStringList{u"D-FAILING"_s, u"C-MEMORY"_s, u"B-HOT"_s, u"A-WARM"_s}));
        // All four computers have changes; the failing disk is the one critical count and the hot
        // one the one warning, while the warm disk adds to neither.
        QCOMPARE(window.findChild<QLabel*>(u"statusText"_s)->text(),
                 u"Компьютеров с изменениями: 4, нарушителей: 4, критических S.M.A.R.T.: 1, "
                 u"предупреждений S.M.A.R.T.: 1"_s);
    }

    // Ten computers with the same printer and one that lost memory: the odd one first by importance,
    // and the rollout accepted from its node in one step.
    void theOutlierComesFirstAndARolloutIsAcceptedAtOnce()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        clock.set({2026, 12, 7, 9, 0, 0});
        StartupOptions options = optionsFor(dir, dir.file("history.sqlite"));
        const std::string cfg = dir.file("cfg");
        std::filesystem::remove(cfg + "/PC.ini");
        // Only computers known before a run count toward a rollout: the day before, they are met.
        const auto writeReports = [&](const std::string& printer, const std::string& memory) {
            for (int i = 0; i < 10; ++i)
                test::writeFile(cfg + "/PC-" + std::to_string(i) + ".ini", test::report("PC-" + std::to_string(i), {printer}));
            // The name sorts after PC-0 to PC-9, so its first place below can only come from its
            // importance.
            test::writeFile(cfg + "/ZZ-ODD.ini", test::report("ZZ-ODD", {memory}));
        };
        writeReports("06.12.2026 08:00:00=ADDED Mouse", "06.12.2026 08:00:00=ADDED Mouse");
        {
            // This run makes the eleven computers known; without it the printers of the next day
            // would not count as a rollout.
            MainWindow dayBefore(options, dialogs, desktop, clock);
            dayBefore.startCheck();
        }
        writeReports("07.12.2026 08:00:00=ADDED Printer : HP 1020", "07.12.2026 08:00:00=REMOVED Memory : 4096 MB");
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        auto* sort = window.findChild<QComboBox*>(u"sortBox"_s);
        sort->setCurrentIndex(3);
        const QModelIndex directory = tree->model()->index(1, 0);
        QVERIFY(tree->model()->index(0, 0, directory).data().toString().contains(u"ZZ-ODD"_s));

        // Back to the first order before the rollout's node is looked up.
        sort->setCurrentIndex(0);
        // Stays invalid if the heading is not found, and the QVERIFY below then ends the test
        // before the index is used.
        QModelIndex rollout;
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            if (tree->model()->index(row, 0).data().toString() == u"Массовые изменения"_s)
                rollout = tree->model()->index(0, 0, tree->model()->index(row, 0));
        }
        QVERIFY(rollout.isValid());
        QVERIFY(rollout.data().toString().startsWith(u"ADDED Printer : HP 1020 — 10 компьютеров"_s));
        tree->setCurrentIndex(rollout);
        Q_EMIT window.findChild<QMenu*>(u"resultMenu"_s)->aboutToShow();
        auto* acceptRollout = window.findChild<QAction*>(u"acceptRolloutAction"_s);
        QVERIFY(acceptRollout->isEnabled());
        // A rollout's node has no report, amnesty or history of its own.
        for (const char* name : {"showReportAction", "amnestyAction", "historyAction", "smartChartAction"})
            QVERIFY2(!window.findChild<QAction*>(QString::fromLatin1(name))->isEnabled(), name);
        // Scripted before the trigger, because the question is asked while the action runs.
        dialogs.answer(true);
        acceptRollout->trigger();
        // Stored as one acknowledgement for each of the ten computers, not as one for the rollout.
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{10});
        QCOMPARE(dialogs.questions.back(), toCp1251(u"Принять массовое изменение на всех его компьютерах (10)?"_s));
        // Acceptance changed what may be withdrawn, so the actions have to be refreshed before
        // they are looked at.
        Q_EMIT window.findChild<QMenu*>(u"resultMenu"_s)->aboutToShow();
        auto* withdraw = window.findChild<QAction*>(u"withdrawAction"_s);
        QVERIFY(withdraw->isEnabled());
        withdraw->trigger();
        // One withdrawal from the rollout's node removes all ten again.
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{0});
        QVERIFY(dialogs.messages.empty());
    }

    void plannedWorkEnteredOnItsPageReachesTheSettingsFile()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        MainWindow window(optionsFor(dir, ""), dialogs, desktop, clock);
        window.show();
        auto* table = window.findChild<QTableWidget*>(u"expectedTable"_s);
        window.findChild<QPushButton*>(u"addExpectedButton"_s)->click();
        // The new row has its items at once, so the loop below can set their texts without
        // creating them.
        QCOMPARE(table->rowCount(), 1);
        const QStringList fields{u"БУХ-*"_s, u"ADDED Принтер*"_s, u"01.12.2026"_s, u"02.12.2026"_s,
                                 u"принтеры бухгалтерии"_s};
        for (int column = 0; column < fields.size(); ++column)
            table->item(0, column)->setText(fields[column]);
        // With valid fields the row keeps the table's normal text colour; red is for a mistake.
        QCOMPARE(table->item(0, 0)->foreground().color(), table->palette().text().color());
        table->item(0, 3)->setText(u"31.11.2026"_s);  // no such day: said on the row, kept as typed
        QCOMPARE(table->item(0, 3)->foreground().color(), QColor(Qt::red));
        // The valid date is put back, because the saved entry is compared with it.
        table->item(0, 3)->setText(u"02.12.2026"_s);
        window.saveAndExit();
        const std::string saved = test::readFile(dir.file("corvinax.ini"));
        // The file is in cp1251, so the Cyrillic letters are given as bytes. The text searched for
        // ends at the bar before the note, so the note itself is not compared.
        QVERIFY2(saved.find("[Expected]\r\nEntry_0=\xC1\xD3\xD5-*|ADDED \xCF\xF0\xE8\xED\xF2\xE5\xF0*|01.12.2026|"
                            "02.12.2026|") != std::string::npos,
                 saved.c_str());
    }

    // Planned work whose days ended without its line is said at every run and marked on its page;
    // deleting an entry asks first.
    void missedPlannedWorkIsMarkedAndDeletingAsks()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        // On 7 December the first entry, which ended on the 2nd, is over, while the second still
        // runs until the 8th.
        clock.set({2026, 12, 7, 9, 0, 0});
        StartupOptions options = optionsFor(dir, dir.file("history.sqlite"));
        // Appended to the file that optionsFor wrote, and before the window is built, which reads
        // it.
        test::writeFile(dir.file("corvinax.ini"), test::readFile(dir.file("corvinax.ini")) +
                                                      "[Expected]\r\nEntry_0=BUH-*|ADDED Scanner*|01.12.2026|02.12.2026|scanners\r\n"
                                                      "Entry_1=PC|ADDED Modem*|07.12.2026|08.12.2026|modems\r\n");
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        auto* table = window.findChild<QTableWidget*>(u"expectedTable"_s);
        QCOMPARE(table->rowCount(), 2);
        // Nothing is marked before a run, although the first entry is already over by the clock.
        QCOMPARE(table->item(0, 0)->background(), QBrush());
        // The second pass makes sure that the mark is still there after another run.
        for (int run = 0; run < 2; ++run) {
            window.startCheck();
            QVERIFY(table->item(0, 0)->background() != QBrush());
            QVERIFY(table->item(0, 4)->toolTip().contains(u"не произошло"_s));
            QCOMPARE(table->item(1, 0)->background(), QBrush());  // not over yet
        }

        // The current cell chooses the row to delete; its column does not matter.
        table->setCurrentCell(0, 1);
        dialogs.answer(false);
        window.findChild<QPushButton*>(u"removeExpectedButton"_s)->click();
        // A refusal leaves both rows in place.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(dialogs.questions.back(), toCp1251(u"Удалить запись «scanners»?"_s));
        dialogs.answer(true);
        window.findChild<QPushButton*>(u"removeExpectedButton"_s)->click();
        QCOMPARE(table->rowCount(), 1);
        // The second entry has moved up to row 0, so it was the selected row that went.
        QCOMPARE(table->item(0, 4)->text(), u"modems"_s);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AcknowledgeTest)
#include "acknowledge_test.moc"
