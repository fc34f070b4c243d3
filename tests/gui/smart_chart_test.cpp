// The S.M.A.R.T. chart: built offscreen from readings the history keeps, compared with its data
// points (not with pixels); and the way to it from a S.M.A.R.T. line of the result tree.

#include "window/main_window.h"
#include "window/smart_chart.h"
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
#include <QValueAxis>

#include <cmath>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace corvinax;

namespace {

// Expected chart points, one a day at 09:00 from the given day of December 2026: points(7, {64})
// is a single point on the 7th. The days must stay within the month, since day 32 makes no valid
// date.
QList<QPointF> points(qint64 firstDay, std::initializer_list<qreal> values)
{
    QList<QPointF> list;
    qint64 day = firstDay;
    for (qreal value : values) {
        // Local time, matching how the chart is expected to read the stamps, so the comparison
        // holds in whatever time zone the test runs.
        const QDateTime moment(QDate(2026, 12, static_cast<int>(day++)), QTime(9, 0));
        list.append(QPointF(static_cast<qreal>(moment.toMSecsSinceEpoch()), value));
    }
    return list;
}

// The search stops at the first series with that name. Null means either that no series has it or
// that the one found is not an XY series.
QXYSeries* anySeriesNamed(QChart& chart, const QString& name)
{
    for (QAbstractSeries* series : chart.series()) {
        if (series->name() == name)
            return qobject_cast<QXYSeries*>(series);
    }
    return nullptr;
}

// The default asks for a line. Tests pass QXYSeries where the exact kind of series does not matter
// to them.
template <typename Series = QLineSeries>
Series* seriesNamed(QChart& chart, const QString& name)
{
    return qobject_cast<Series*>(anySeriesNamed(chart, name));
}

}  // namespace

// The class has no fields: each slot builds its own readings, so a slot can be run alone or in
// another order.
class SmartChartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whole steps over the span of the values and the limit: an all-zero disk reads 0 and 1.
    void theScaleHoldsEveryValueInWholeSteps_data()
    {
        QTest::addColumn<qlonglong>("lowest");
        QTest::addColumn<qlonglong>("highest");
        QTest::addColumn<qlonglong>("low");
        QTest::addColumn<qlonglong>("high");
        QTest::addColumn<qlonglong>("step");
        // Equal ends would give an axis without height, so the top goes up by one step.
        QTest::newRow("all zero") << 0LL << 0LL << 0LL << 1LL << 1LL;
        // With a step of 20, 64 is rounded up to the next multiple, 80.
        QTest::newRow("sectors grown") << 0LL << 64LL << 0LL << 80LL << 20LL;
        // Both ends are already multiples of 5, so no spare step is added.
        QTest::newRow("warm disk to its limit") << 35LL << 55LL << 35LL << 55LL << 5LL;
        QTest::newRow("power-on hours") << 21000LL << 21006LL << 21000LL << 21006LL << 2LL;
        // The low end is rounded down and not towards zero: -3 becomes -4 with a step of 2.
        QTest::newRow("below zero") << -3LL << 4LL << -4LL << 4LL << 2LL;
        // Ends given in the wrong order are taken as 1 to 9, which widens to 0 to 10.
        QTest::newRow("turned round") << 9LL << 1LL << 0LL << 10LL << 2LL;
    }
    void theScaleHoldsEveryValueInWholeSteps()
    {
        QFETCH(qlonglong, lowest);
        QFETCH(qlonglong, highest);
        const SmartScale scale = smartScale(lowest, highest);
        QFETCH(qlonglong, low);
        QFETCH(qlonglong, high);
        QFETCH(qlonglong, step);
        QCOMPARE(scale.low, low);
        QCOMPARE(scale.high, high);
        QCOMPARE(scale.step, step);
    }

    // A chart per attribute, each on its own scale: the critical growth first and filling its chart
    // beside 21,000 power-on hours; the warm disk's limit in sight; only the newest value written.
    void eachAttributeHasAChartOnItsOwnScale()
    {
        std::vector<DiskReading> readings;
        const long long sectors[] = {0, 0, 2, 8, 12, 40, 64};
        for (int day = 0; day < 7; ++day) {
            const std::string at = "2026-12-0" + std::to_string(day + 1) + " 09:00:00";
            // The comparison adds 1 on the last day, so the temperature stays at 35 and ends at
            // 36, well under its limit.
            readings.push_back({"Disk 0", 194, 35 + (day == 6), at});
            readings.push_back({"Disk 0", 9, 21000 + day, at});
            readings.push_back({"Disk 0", 5, sectors[day], at});
            readings.push_back({"Disk 1", 5, 0, at});
        }
        const auto name = [](int attribute) { return "[" + std::to_string(attribute) + "]"; };
        const auto charts = smartCharts(readings, "Disk 0", SmartRules::defaults(), name);
        // The readings arrive as 194, 9, 5 each day, so charts that merely followed the order of
        // arrival would fail here.
        QCOMPARE(charts.size(), std::size_t{3});
        QCOMPARE(charts[0]->title(), u"[5]"_s);
        QCOMPARE(charts[1]->title(), u"[9]"_s);
        QCOMPARE(charts[2]->title(), u"[194]"_s);

        QLineSeries* sectorLine = seriesNamed(*charts[0], u"[5]"_s);
        QVERIFY(sectorLine);
        QCOMPARE(sectorLine->points(), points(1, {0, 0, 2, 8, 12, 40, 64}));
        QVERIFY(!sectorLine->pointLabelsVisible());
        const auto* sectorAxis = qobject_cast<QValueAxis*>(charts[0]->axes(Qt::Vertical).front());
        QCOMPARE(sectorAxis->min(), 0.0);
        // A range instead of an exact top: 64 has to fit, and it has to fill at least 64 percent
        // of the height.
        QVERIFY2(sectorAxis->max() >= 64 && sectorAxis->max() <= 100, qPrintable(QString::number(sectorAxis->max())));
        // QValueAxis ignores the tick interval unless its ticks are dynamic.
        QCOMPARE(sectorAxis->tickType(), QValueAxis::TicksDynamic);
        QCOMPARE(sectorAxis->tickInterval(), std::round(sectorAxis->tickInterval()));
        // The newest reading is a series of its own, so its label can be shown while those of the
        // line stay off.
        auto* newest = seriesNamed<QXYSeries>(*charts[0], u"[5]: последнее значение"_s);
        QVERIFY(newest);
        QCOMPARE(newest->points(), points(7, {64}));
        QVERIFY(newest->pointLabelsVisible());

        const auto* hoursAxis = qobject_cast<QValueAxis*>(charts[1]->axes(Qt::Vertical).front());
        // An axis starting at 0 would flatten the growth of six hours into a level line.
        QVERIFY(hoursAxis->min() >= 20990 && hoursAxis->max() <= 21010);

        const auto* warmAxis = qobject_cast<QValueAxis*>(charts[2]->axes(Qt::Vertical).front());
        QVERIFY(warmAxis->min() <= 35 && warmAxis->min() >= 30);
        // The values end at 36, so it is the limit of 55 that pushes the top this high.
        QVERIFY(warmAxis->max() >= 55 && warmAxis->max() <= 60);
        // The name spells out the rule, so a changed default limit for attribute 194 has to be
        // changed here as well.
        QXYSeries* limit = seriesNamed<QXYSeries>(*charts[2], u"внимание: [194] > 55"_s);
        QVERIFY(limit);
        QCOMPARE(limit->points()[0].y(), 55.0);
        QCOMPARE(limit->pen().style(), Qt::DashLine);

        const auto zero = smartCharts(readings, "Disk 1", SmartRules::defaults(), name);
        QCOMPARE(zero.size(), std::size_t{1});
        const auto* zeroAxis = qobject_cast<QValueAxis*>(zero[0]->axes(Qt::Vertical).front());
        QCOMPARE(zeroAxis->min(), 0.0);
        QCOMPARE(zeroAxis->max(), 1.0);
        QCOMPARE(zeroAxis->tickInterval(), 1.0);
        // Disk 0 has 21 readings and Disk 1 has 7, yet each is listed once.
        QCOMPARE(disksOf(readings), (std::vector<std::string>{"Disk 0", "Disk 1"}));

        // Hovering tells the reading nearest to the pointer.
        const qreal nearDaySix = sectorLine->points()[5].x() + 3600.0 * 1000;
        QCOMPARE(smartReadingAt(*sectorLine, nearDaySix), u"06.12.2026 09:00 — 40"_s);
    }

    // Two years of daily readings: no label but the newest, no dots.
    void twoYearsStayReadable()
    {
        std::vector<DiskReading> readings;
        const QDate first(2025, 1, 1);
        // Integer division gives a slow staircase from 0 to 7.
        for (int day = 0; day < 730; ++day)
            readings.push_back({"Disk 0", 5, day / 100, first.addDays(day).toString(u"yyyy-MM-dd"_s).toStdString() + " 09:00:00"});
        const auto charts = smartCharts(readings, "Disk 0", SmartRules::defaults(), [](int) { return std::string("[5]"); });
        QLineSeries* line = seriesNamed(*charts[0], u"[5]"_s);
        // All the readings stay in the line; none are thinned out to make it readable.
        QCOMPARE(line->count(), 730);
        QVERIFY(!line->pointsVisible());
        QVERIFY(!line->pointLabelsVisible());
    }

    // CORVINAX_CHART_PICTURE=file.png (run under Xvfb) draws the README's picture of a disk that is
    // failing next to a warm one.
    void theReadmesPicture()
    {
        const QString file = qEnvironmentVariable("CORVINAX_CHART_PICTURE");
        // Without the variable the slot counts as skipped, not failed, so ordinary runs write no
        // picture.
        if (file.isEmpty())
            QSKIP("CORVINAX_CHART_PICTURE names no file");
        std::vector<DiskReading> readings;
        const long long sectors[] = {0, 0, 2, 8, 12, 40, 41};
        // The last value, 58, crosses the default limit of 55; the day before, at 52, is still
        // under it.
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
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The picture format follows from the suffix of the file name.
        QVERIFY(dialog.grab().save(file));
    }

    // After a run the menu of a S.M.A.R.T. line opens the chart on the tab of the line's disk.
    void theResultTreesMenuOpensTheChartOfTheLinesDisk()
    {
        // These four are declared before the window so that they are destroyed after it and
        // outlive whatever the window still uses of them.
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        const std::string cfg = dir.file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/PC.ini", test::report("PC", {"07.12.2026 08:00:00=Disk 1 SMART <5> : 3"}));
        // The history lies in the temporary directory too, so the chart finds no readings but
        // those of this run.
        test::writeFile(dir.file("corvinax.ini"), "[Config]\r\nHistoryFile=" + dir.file("history.sqlite") +
                                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        StartupOptions options{dir.file("corvinax.ini"),
                               "/opt/tools/corvinax",
                               DefaultPaths::forThisMachine("/opt/tools", dir.path()),
                               {},
                               FailOnFindings::Never, {}};
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        // The tree is read right after this call with no waiting, so the check has to be finished
        // when it returns.
        window.startCheck();
        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        const QModelIndex directory = tree->model()->index(1, 0);
        // Goes down from the directory to its first computer and that computer's first line. The
        // line must be current before the action is triggered, as that is how the action learns
        // which disk is meant.
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0, directory)));
        window.findChild<QAction*>(u"smartChartAction"_s)->trigger();
        // The dialog is looked up after trigger() has returned, so it must not be opened with a
        // blocking exec().
        auto* chartDialog = window.findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY(chartDialog);
        auto* tabs = chartDialog->findChild<QTabWidget*>(u"smartChartTabs"_s);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), u"Disk 1"_s);
        // The second dialog has the same object name; with the first one still alive, the later
        // search could find the old one and prove nothing.
        delete chartDialog;

        // The same chart from the history page, for the computer it shows.
        auto* button = window.findChild<QPushButton*>(u"historySmartChartButton"_s);
        QVERIFY(!button->isEnabled());
        window.findChild<QAction*>(u"historyAction"_s)->trigger();
        // Checked before the click because click() does nothing on a disabled button.
        QVERIFY(button->isEnabled());
        button->click();
        chartDialog = window.findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY(chartDialog);
        QCOMPARE(chartDialog->findChild<QTabWidget*>(u"smartChartTabs"_s)->count(), 1);
        // Neither the run nor the two ways to the chart may have raised a message.
        QVERIFY(dialogs.messages.empty());
    }
};

// Widgets and charts need a full QApplication, which this macro creates.
QTEST_MAIN(SmartChartTest)
#include "smart_chart_test.moc"
