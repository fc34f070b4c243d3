// The S.M.A.R.T. chart: built offscreen from readings the history keeps, compared with its data
// points (not with pixels); and the way to it from a S.M.A.R.T. line of the result tree.

#include "app/main_window.h"
#include "app/smart_chart.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/report_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QChart>
#include <QDateTime>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace corvinax;

namespace {

QList<QPointF> points(qint64 firstDay, std::initializer_list<qreal> values)
{
    QList<QPointF> list;
    qint64 day = firstDay;
    for (qreal value : values) {
        const QDateTime moment(QDate(2026, 12, static_cast<int>(day++)), QTime(9, 0));
        list.append(QPointF(static_cast<qreal>(moment.toMSecsSinceEpoch()), value));
    }
    return list;
}

QLineSeries* seriesNamed(QChart& chart, const QString& name)
{
    for (QAbstractSeries* series : chart.series()) {
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    }
    return nullptr;
}

}  // namespace

class SmartChartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A line per attribute of the disk with its values written at the points; the temperature's
    // limit as a line of its own; the other disk's readings elsewhere.
    void theChartHoldsEveryReadingOfTheDiskAndTheLimits()
    {
        const std::vector<DiskReading> readings = {
            {"Disk 0", 5, 8, "2026-12-01 09:00:00"},    {"Disk 0", 194, 41, "2026-12-01 09:00:00"},
            {"Disk 1", 5, 0, "2026-12-01 09:00:00"},    {"Disk 0", 5, 12, "2026-12-02 09:00:00"},
            {"Disk 0", 194, 43, "2026-12-02 09:00:00"}, {"Disk 0", 5, 40, "2026-12-03 09:00:00"},
        };
        const auto name = [](int attribute) { return "[" + std::to_string(attribute) + "]"; };
        const std::unique_ptr<QChart> chart = smartChart(readings, "Disk 0", SmartRules::defaults(), name);
        QCOMPARE(chart->series().size(), 3);
        QLineSeries* sectors = seriesNamed(*chart, u"[5]"_s);
        QVERIFY(sectors);
        QCOMPARE(sectors->points(), points(1, {8, 12, 40}));
        QVERIFY(sectors->pointLabelsVisible());
        QLineSeries* temperature = seriesNamed(*chart, u"[194]"_s);
        QVERIFY(temperature);
        QCOMPARE(temperature->points(), points(1, {41, 43}));
        QLineSeries* limit = seriesNamed(*chart, u"внимание: [194] > 55"_s);
        QVERIFY(limit);
        QCOMPARE(limit->points().size(), 2);
        QCOMPARE(limit->points()[0].y(), 55.0);
        QCOMPARE(limit->points()[1].y(), 55.0);
        QCOMPARE(limit->pen().style(), Qt::DashLine);
        QCOMPARE(disksOf(readings), (std::vector<std::string>{"Disk 0", "Disk 1"}));
    }

    // CORVINAX_CHART_PICTURE=file.png (run under Xvfb) draws the README's picture of a disk that is
    // failing next to a warm one.
    void theReadmesPicture()
    {
        const QString file = qEnvironmentVariable("CORVINAX_CHART_PICTURE");
        if (file.isEmpty())
            QSKIP("CORVINAX_CHART_PICTURE names no file");
        std::vector<DiskReading> readings;
        const long long sectors[] = {0, 0, 2, 8, 12, 40, 41};
        const long long temperature[] = {38, 41, 39, 44, 47, 52, 58};
        for (int day = 0; day < 7; ++day) {
            const std::string at = "2026-12-0" + std::to_string(day + 1) + " 09:00:00";
            readings.push_back({"Disk 0", 5, sectors[day], at});
            readings.push_back({"Disk 0", 194, temperature[day], at});
        }
        const auto name = [](int attribute) {
            return attribute == 5 ? std::string("[5] Reallocated Sectors Count") : std::string("[194] Temperature");
        };
        SmartChartDialog dialog(u"BUH-07"_s, readings, "Disk 0", SmartRules::defaults(), name);
        dialog.resize(900, 520);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(file));
    }

    // After a run the menu of a S.M.A.R.T. line opens the chart on the tab of the line's disk.
    void theResultTreesMenuOpensTheChartOfTheLinesDisk()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        const std::string cfg = dir.file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/PC.ini", test::report("PC", {"07.12.2026 08:00:00=Disk 1 SMART <5> : 3"}));
        test::writeFile(dir.file("corvinax.ini"), "[Config]\r\nHistoryFile=" + dir.file("history.sqlite") +
                                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        StartupOptions options{dir.file("corvinax.ini"),
                               "/opt/tools/corvinax",
                               DefaultPaths::forThisMachine("/opt/tools", dir.path()),
                               false,
                               {},
                               FailOnFindings::Never, {}};
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        const QModelIndex directory = tree->model()->index(1, 0);
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0, directory)));
        window.findChild<QAction*>(u"smartChartAction"_s)->trigger();
        auto* chartDialog = window.findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY(chartDialog);
        auto* tabs = chartDialog->findChild<QTabWidget*>(u"smartChartTabs"_s);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), u"Disk 1"_s);
        delete chartDialog;

        // The same chart from the history page, for the computer it shows.
        auto* button = window.findChild<QPushButton*>(u"historySmartChartButton"_s);
        QVERIFY(!button->isEnabled());
        window.findChild<QAction*>(u"historyAction"_s)->trigger();
        QVERIFY(button->isEnabled());
        button->click();
        chartDialog = window.findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY(chartDialog);
        QCOMPARE(chartDialog->findChild<QTabWidget*>(u"smartChartTabs"_s)->count(), 1);
        QVERIFY(dialogs.messages.empty());
    }
};

QTEST_MAIN(SmartChartTest)
#include "smart_chart_test.moc"
