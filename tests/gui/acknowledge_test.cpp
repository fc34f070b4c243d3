// Accepting findings from the result tree's menu, and planned work entered on its page: what the
// person sees (grey lines, the pictures, the menu's choices) and what reaches the settings file.

#include "app/main_window.h"
#include "app/result_tree_model.h"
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
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace corvinax;

class AcknowledgeTest : public QObject {
    Q_OBJECT

private:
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
                false,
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
        const QModelIndex computer = tree->model()->index(0, 0, tree->model()->index(1, 0));
        const QModelIndex printer = tree->model()->index(0, 0, computer);
        const QModelIndex modem = tree->model()->index(1, 0, computer);

        tree->setCurrentIndex(computer);
        Q_EMIT menu->aboutToShow();
        QVERIFY(!acceptLine->isEnabled());  // a computer is no line
        QVERIFY(acceptComputer->isEnabled());

        tree->setCurrentIndex(printer);
        Q_EMIT menu->aboutToShow();
        QVERIFY(acceptLine->isEnabled());
        acceptLine->trigger();
        QCOMPARE(printer.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
        QCOMPARE(printer.data(ResultTreeModel::ImageRole).toInt(), int(kImageAcknowledged));
        QVERIFY(!modem.data(Qt::ForegroundRole).isValid());
        Q_EMIT menu->aboutToShow();
        QVERIFY(!acceptLine->isEnabled());  // accepted already

        tree->setCurrentIndex(modem);
        acceptComputer->trigger();
        QCOMPARE(modem.data(ResultTreeModel::ImageRole).toInt(), int(kImageAcknowledged));
        QCOMPARE(computer.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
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
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0, tree->model()->index(1, 0))));
        Q_EMIT window.findChild<QMenu*>(u"resultMenu"_s)->aboutToShow();
        QVERIFY(!window.findChild<QAction*>(u"acceptLineAction"_s)->isEnabled());
        QVERIFY(!window.findChild<QAction*>(u"acceptComputerAction"_s)->isEnabled());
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
            test::writeFile(cfg + "/ZZ-ODD.ini", test::report("ZZ-ODD", {memory}));
        };
        writeReports("06.12.2026 08:00:00=ADDED Mouse", "06.12.2026 08:00:00=ADDED Mouse");
        {
            MainWindow dayBefore(options, dialogs, desktop, clock);
            dayBefore.startCheck();
        }
        writeReports("07.12.2026 08:00:00=ADDED Printer : HP 1020", "07.12.2026 08:00:00=REMOVED Memory : 4096 MB");
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        auto* sort = window.findChild<QComboBox*>(u"SortBox"_s);
        sort->setCurrentIndex(3);
        const QModelIndex directory = tree->model()->index(1, 0);
        QVERIFY(tree->model()->index(0, 0, directory).data().toString().contains(u"ZZ-ODD"_s));

        sort->setCurrentIndex(0);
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
        acceptRollout->trigger();
        QCOMPARE(HistoryStore(dir.file("history.sqlite")).acknowledgements().size(), std::size_t{10});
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
        QCOMPARE(table->rowCount(), 1);
        const QStringList fields{u"БУХ-*"_s, u"ADDED Принтер*"_s, u"01.12.2026"_s, u"02.12.2026"_s,
                                 u"принтеры бухгалтерии"_s};
        for (int column = 0; column < fields.size(); ++column)
            table->item(0, column)->setText(fields[column]);
        QCOMPARE(table->item(0, 0)->foreground().color(), table->palette().text().color());
        table->item(0, 3)->setText(u"31.11.2026"_s);  // no such day: said on the row, kept as typed
        QCOMPARE(table->item(0, 3)->foreground().color(), QColor(Qt::red));
        table->item(0, 3)->setText(u"02.12.2026"_s);
        window.saveAndExit();
        const std::string saved = test::readFile(dir.file("corvinax.ini"));
        QVERIFY2(saved.find("[Expected]\r\nEntry_0=\xC1\xD3\xD5-*|ADDED \xCF\xF0\xE8\xED\xF2\xE5\xF0*|01.12.2026|"
                            "02.12.2026|") != std::string::npos,
                 saved.c_str());
    }
};

QTEST_MAIN(AcknowledgeTest)
#include "acknowledge_test.moc"
