// The window on the smallest screen it must serve: 1366x768 at twice the scale leaves 683x384
// logical pixels, less the manager's frame. No page, no timeline of a computer with a long name and
// no chart may ask for more than that: what does not fit elides, wraps or scrolls. (What the
// manager makes of it on a real screen is tried in the working-day test.)

#include "window/main_window.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QDialog>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace corvinax;

namespace {

// 683x384 less a frame of 8 pixels a side and a title of 32.
constexpr QSize kSmallestScreen(667, 344);

std::string longUserReport()
{
    return "[Info]\r\nComputer_Name=BUH-WORKSTATION-WITH-A-VERY-LONG-NAME-07\r\nParam_1=" + std::string(90, 'u') +
           "\r\nMAC_Addr=00-1A-2B-3C-4D-5E\r\n[Config_changes]\r\n07.12.2026 08:00:00=ADDED Printer : " +
           std::string(150, 'P') + "\r\n07.12.2026 08:00:01=Disk 0 SMART <5> : 8\r\n";
}

QString sizeText(QSize size)
{
    return u"%1x%2"_s.arg(size.width()).arg(size.height());
}

}  // namespace

class WindowSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPageAndTheChartFitTheSmallestScreen()
    {
        test::TempDir dir;
        test::ScriptedDialogs dialogs;
        test::ScriptedDesktop desktop;
        test::FakeClock clock;
        const std::string cfg = dir.file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/BUH-07.ini", longUserReport());
        test::writeFile(dir.file("corvinax.ini"), "[Config]\r\nAutoRun=0\r\nHistoryFile=" + dir.file("history.sqlite") +
                                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n[Expected]\r\n0=" +
                                                      std::string(200, '*') + "|ADDED*|01.12.2026|02.12.2026|" +
                                                      std::string(200, 'c') + "\r\n");
        StartupOptions options{dir.file("corvinax.ini"), "/opt/tools/corvinax",
                               DefaultPaths::forThisMachine("/opt/tools", dir.path()), {},
                               FailOnFindings::Never, {}};
        MainWindow window(options, dialogs, desktop, clock);
        window.show();
        window.startCheck();
        auto* pages = window.findChild<QTabWidget*>(u"pages"_s);
        const auto fits = [&](const QString& when) {
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                QApplication::processEvents();
                const QSize wanted = window.minimumSizeHint().expandedTo(window.minimumSize());
                QVERIFY2(wanted.width() <= kSmallestScreen.width() && wanted.height() <= kSmallestScreen.height(),
                         qPrintable(u"%1, page %2: at least %3"_s.arg(when).arg(page).arg(sizeText(wanted))));
            }
        };
        fits(u"after the run"_s);

        auto* tree = window.findChild<QTreeView*>(u"resultView"_s);
        const QModelIndex directory = tree->model()->index(1, 0);
        tree->setCurrentIndex(tree->model()->index(0, 0, directory));
        window.findChild<QAction*>(u"historyAction"_s)->trigger();
        fits(u"with a timeline"_s);

        window.findChild<QPushButton*>(u"historySmartChartButton"_s)->click();
        auto* chart = window.findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY2(chart, dialogs.messages.empty() ? "" : dialogs.messages.front().c_str());
        const QSize chartWants = chart->minimumSizeHint().expandedTo(chart->minimumSize());
        QVERIFY2(chartWants.width() <= kSmallestScreen.width() && chartWants.height() <= kSmallestScreen.height(),
                 qPrintable(sizeText(chartWants)));
        fits(u"with a chart"_s);
    }
};

QTEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
