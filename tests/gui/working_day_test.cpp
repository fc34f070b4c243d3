// The window through an administrator's working day, under a real X server with a window manager:
// networks of thousands of changed computers, closing in the middle of a run, options changed and
// the window closed with its close box, a second start on the same settings file, small and scaled
// screens. Keys and clicks go through the X server (xdotool), the boxes are the program's own.
// Started by with_window_manager.sh, which provides Xvfb and openbox.

#include "window/main_window.h"
#include "window/qt_dialogs.h"
#include "window/text_codec.h"
#include "profile/profile_document.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QDialog>
#include <QTabWidget>
#include <QTreeView>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using namespace corvinax;

namespace {

std::string reportOf(int i)
{
    return "[Info]\r\nComputer_Name=PC-" + std::to_string(i) + "\r\nParam_1=user" + std::to_string(i) +
           "\r\nMAC_Addr=00-00-00-00-" + std::to_string(i) + "\r\n[Config_changes]\r\n07.12.2026 08:00:00=ADDED Modem " +
           std::to_string(i) + "\r\n";
}

}  // namespace

class WorkingDayTest : public QObject {
    Q_OBJECT

private:
    static bool underWindowManager() { return QGuiApplication::platformName() == u"xcb"_s; }

    // The program's environment with the test's own home folder (and so its own history of runs).
    QProcessEnvironment ownHome() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, QString::fromStdString(m_dir->path()));
        environment.remove(u"STATE_DIRECTORY"_s);
        return environment;
    }

    static void xdotool(const QStringList& arguments) { QProcess::execute(u"xdotool"_s, arguments); }
    // A key as the person presses it, to whatever window has the focus.
    static void pressKeys(const QString& keys) { xdotool({u"key"_s, u"--clearmodifiers"_s, keys}); }

    // A network of count changed computers in one check directory; the settings file lists it.
    std::string network(int count, const std::string& config)
    {
        m_dir = std::make_unique<test::TempDir>();
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        for (int i = 0; i < count; ++i)
            test::writeFile(cfg + "/PC-" + std::to_string(i) + ".ini", reportOf(i));
        const std::string settings = m_dir->file("corvinax.ini");
        test::writeFile(settings, "[Config]\r\n" + config + "LOG_FileName=" + m_dir->file("check.log") +
                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\nCount_0=" + std::to_string(count) + "\r\n");
        return settings;
    }

    std::unique_ptr<MainWindow> openWindow(const std::string& settings)
    {
        StartupOptions options{settings, "/opt/tools/corvinax", DefaultPaths::forThisMachine("/opt/tools", m_dir->path()),
                               {}, FailOnFindings::Never, {}};
        auto window = std::make_unique<MainWindow>(options, m_dialogs, m_desktop, m_clock);
        m_dialogs.setParent(window.get());
        return window;
    }

    // Presses the button of that text in the program's next box, once the manager has given the
    // box the focus, and keeps the box's text.
    void answerNextBox(QMessageBox::StandardButton answer)
    {
        auto* answerer = new QTimer(this);
        connect(answerer, &QTimer::timeout, this, [this, answer, answerer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isActiveWindow())
                return;
            m_boxes << box->text();
            m_defaults << box->standardButton(box->defaultButton());
            answerer->stop();
            answerer->deleteLater();
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        });
        answerer->start(50);
    }

    static std::string stateOf(const std::string& settings, const std::string& section)
    {
        const ProfileDocument document = ProfileDocument::parse(test::readFile(settings));
        return document.value(section, "PC-1.ini").value_or("<none>");
    }

    std::unique_ptr<test::TempDir> m_dir;
    QtDialogs m_dialogs;
    test::ScriptedDesktop m_desktop;
    test::FakeClock m_clock;
    QStringList m_boxes;
    QList<QMessageBox::StandardButton> m_defaults;

private Q_SLOTS:
    void init()
    {
        if (!underWindowManager())
            QSKIP("needs an X server with a window manager (run through with_window_manager.sh)");
        m_boxes.clear();
        m_defaults.clear();
    }

    // A test that failed with a box still open must not leave it, or its answerer, to the next.
    void cleanup()
    {
        for (QTimer* answerer : findChildren<QTimer*>())
            answerer->deleteLater();
        for (int left = 10; left > 0 && QApplication::activeModalWidget(); --left)
            QApplication::activeModalWidget()->close();
    }

    // Alt+F4 in the middle of a run: the program asks, the person says Yes, the run stops at its next
    // report and the window closes; nothing was recorded as seen, so the next run shows everything.
    void closingInTheMiddleOfARunAsksAndKeepsTheFindings()
    {
        constexpr int kComputers = 20000;
        const std::string settings = network(kComputers, "AutoRun=0\r\n");
        const std::string cfg = m_dir->file("cfg");
        auto window = openWindow(settings);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // While the run is under way, the person presses Alt+F4 once.
        bool pressed = false;
        QTimer during;
        connect(&during, &QTimer::timeout, this, [&] {
            // A hundred reports into the run.
            if (!pressed && window->checkRunning() && window->findChild<QProgressBar*>(u"reportGauge"_s)->value() >= 100) {
                pressed = true;
                QProcess::startDetached(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"alt+F4"_s});
            }
        });
        during.start(20);
        answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(window->findChild<QToolButton*>(u"startButton"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QCOMPARE(m_boxes, QStringList{u"Прервать проверку?"_s});
        QCOMPARE(m_defaults, QList{QMessageBox::No});
        QVERIFY(test::readFile(m_dir->file("check.log")).find(toCp1251(u"Проверка прервана\r\n"_s)) != std::string::npos);
        QCOMPARE(stateOf(settings, cfg), std::string("<none>"));
        window.reset();

        auto again = openWindow(settings);
        again->show();
        QTest::mouseClick(again->findChild<QToolButton*>(u"startButton"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!again->checkRunning(), 20000);
        int computers = 0;
        again->resultTree().forEachInDisplayOrder([&](ResultNode& node) { computers += node.level() == 1; });
        QCOMPARE(computers, kComputers);
    }

    // An option changed and the window closed with Alt+F4: Cancel keeps the window, No drops the
    // change, Yes saves it.
    void closingWithChangedOptionsAsks()
    {
        const std::string settings = network(1, "AutoRun=0\r\nExpandTree=0\r\n");
        for (const auto answer : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
            const std::string before = test::readFile(settings);
            auto window = openWindow(settings);
            window->show();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            auto* expand = window->findChild<QCheckBox*>(u"expandTreeBox"_s);
            window->findChild<QTabWidget*>(u"pages"_s)->setCurrentIndex(1);
            QTest::mouseClick(expand, Qt::LeftButton, {}, QPoint(5, expand->height() / 2));
            QVERIFY(expand->isChecked());
            answerNextBox(answer);
            pressKeys(u"alt+F4"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 10000);
            QCOMPARE(m_boxes.front(), u"Сохранить изменения настроек?"_s);
            // The answer is taken before the box goes: the window is closed or kept by then.
            QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), answer == QMessageBox::Cancel, 10000);
            const ProfileDocument saved = ProfileDocument::parse(test::readFile(settings));
            QCOMPARE(saved.value("Config", "ExpandTree").value_or(""), answer == QMessageBox::Yes ? "1" : "0");
            if (answer == QMessageBox::Cancel)
                QCOMPARE(test::readFile(settings), before);
            m_boxes.clear();
            window.reset();
        }
    }

    // With the results expanded, 3,000 changed computers: the window takes a close request as soon
    // as the run has written its log, not after a minute and a half of opening nodes one by one.
    void aBigExpandedResultLeavesTheWindowResponsive()
    {
        const std::string settings = network(3000, "AutoRun=1\r\nExpandTree=1\r\n");
        QProcess program;
        program.setProcessEnvironment(ownHome());
        program.setProgram(QStringLiteral(CORVINAX_EXECUTABLE));
        program.setArguments({u"--settings"_s, QString::fromStdString(settings)});
        program.start();
        QVERIFY(program.waitForStarted());
        const std::string log = m_dir->file("check.log");
        QTRY_VERIFY_WITH_TIMEOUT(test::readFile(log).find(toCp1251(u"Окончание проверки"_s)) != std::string::npos, 20000);
        xdotool({u"search"_s, u"--sync"_s, u"--pid"_s, QString::number(program.processId()), u"windowactivate"_s,
                 u"--sync"_s});
        pressKeys(u"alt+F4"_s);
        QVERIFY2(program.waitForFinished(20000), "the window did not take the close request");
        QCOMPARE(program.exitCode(), 0);
    }

    // A second start on the same settings file brings the first window forward and ends.
    void aSecondStartOnTheSameSettingsBringsTheFirstForward()
    {
        const std::string settings = network(1, "AutoRun=0\r\n");
        QProcess first;
        first.setProcessEnvironment(ownHome());
        first.start(QStringLiteral(CORVINAX_EXECUTABLE), {u"--settings"_s, QString::fromStdString(settings)});
        QVERIFY(first.waitForStarted());
        QProcess search;
        search.start(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--pid"_s, QString::number(first.processId())});
        QVERIFY(search.waitForFinished(20000));
        const QString firstWindow = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').front();

        QProcess second;
        second.setProcessEnvironment(ownHome());
        second.start(QStringLiteral(CORVINAX_EXECUTABLE), {u"--settings"_s, QString::fromStdString(settings)});
        QVERIFY2(second.waitForFinished(20000), "the second start opened a window of its own");
        QCOMPARE(second.exitCode(), 0);
        QProcess active;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                active.start(u"xdotool"_s, {u"getactivewindow"_s});
                active.waitForFinished(5000);
                return QString::fromLatin1(active.readAllStandardOutput()).trimmed() == firstWindow;
            }(),
            10000);
        first.terminate();
        first.waitForFinished(5000);
        if (first.state() != QProcess::NotRunning)
            first.kill();
    }

    // Ctrl+F and typing over 30,000 changed computers, each of a rollout: every key is answered
    // (the window never goes 2 s without its events; the benchmark records the real figure), only
    // the computers found are shown, also under the rollouts, the first one selected and in sight,
    // F3 goes to the next, and an emptied field shows the whole tree again.
    void searchAnswersEveryKeyOnThirtyThousandComputers()
    {
        constexpr int kComputers = 30000;
        const std::string settings = network(kComputers, "AutoRun=0\r\nExpandTree=0\r\nHistoryFile=\r\n");
        const std::string cfg = m_dir->file("cfg");
        {
            auto before = openWindow(settings);
            before->startCheck();  // the computers are known from here on: their rollouts count
        }
        for (int i = 0; i < kComputers; ++i) {
            test::writeFile(cfg + "/PC-" + std::to_string(i) + ".ini",
                            reportOf(i) + "08.12.2026 08:00:00=ADDED Printer : Model " + std::to_string(i % 100) + "\r\n");
        }
        auto window = openWindow(settings);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->startCheck();
        auto* tree = window->findChild<QTreeView*>(u"resultView"_s);
        auto* field = window->findChild<QLineEdit*>(u"searchField"_s);
        auto* found = window->findChild<QLabel*>(u"foundLabel"_s);

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(5);
        pressKeys(u"ctrl+f"_s);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        xdotool({u"type"_s, u"--delay"_s, u"60"_s, u"PC-2"_s});
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), u"PC-2"_s, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(found->text(), u"Найдено: 11111"_s, 20000);
        QVERIFY2(longestGap < 2000, qPrintable(u"the window went %1 ms without its events"_s.arg(longestGap)));

        // Only what was found, under the directory and under the rollouts alike.
        QAbstractItemModel* model = tree->model();
        int computers = 0;
        int members = 0;
        for (int top = 0; top < model->rowCount(); ++top) {
            const QModelIndex node = model->index(top, 0);
            const bool rollouts = node.data().toString() == u"Массовые изменения"_s;
            for (int row = 0; row < model->rowCount(node); ++row) {
                const QModelIndex child = model->index(row, 0, node);
                if (!rollouts) {
                    QVERIFY2(child.data().toString().contains(u":PC-2"_s), qPrintable(child.data().toString()));
                    ++computers;
                    continue;
                }
                for (int member = 0; member < model->rowCount(child); ++member) {
                    const QString text = model->index(member, 0, child).data().toString();
                    QVERIFY2(text.contains(u":PC-2"_s), qPrintable(text));
                    ++members;
                }
            }
        }
        QCOMPARE(computers, 11111);
        QVERIFY(members > 0);
        // The computers of the directory in the order it listed them.
        QModelIndex directory;
        for (int top = 0; top < model->rowCount() && !directory.isValid(); ++top) {
            if (model->index(top, 0).data().toString() != u"Массовые изменения"_s && model->rowCount(model->index(top, 0)) > 0)
                directory = model->index(top, 0);
        }
        const QModelIndex first = tree->currentIndex();
        QCOMPARE(first, model->index(0, 0, directory));
        QVERIFY(tree->viewport()->rect().intersects(tree->visualRect(first)));

        pressKeys(u"F3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(tree->currentIndex(), model->index(1, 0, directory), 10000);
        QVERIFY(tree->viewport()->rect().intersects(tree->visualRect(tree->currentIndex())));
        pressKeys(u"shift+F3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(tree->currentIndex(), first, 10000);

        longestGap = 0;
        sinceTick.restart();
        field->setFocus();
        pressKeys(u"ctrl+a"_s);
        pressKeys(u"BackSpace"_s);
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QString(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tree->model()->rowCount(tree->model()->index(1, 0)), kComputers, 10000);
        QVERIFY2(longestGap < 2000, qPrintable(u"the window went %1 ms without its events"_s.arg(longestGap)));
    }

    // The frame of a window within the available screen; the manager's border, and the rounding at
    // twice the scale, may stand a pixel out.
    static void verifyOnScreen(const QWidget& window, const QString& when)
    {
        const QRect screen = window.screen()->availableGeometry();
        // A maximised window's border lies beyond the screen's edge by the manager's choice.
        const QRect frame = window.isMaximized() ? window.geometry() : window.frameGeometry();
        QVERIFY2(screen.adjusted(-2, -2, 2, 2).contains(frame),
                 qPrintable(u"%1: frame %2,%3 %4x%5 on %6x%7"_s.arg(when)
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    // On the screen this test runs on (1024x768, or 1366x768 at twice the scale), the window opens
    // inside the screen and stays there on every page, before and after the timeline of a computer
    // with a long user name and its S.M.A.R.T. chart; maximised, the bottom panel with the start
    // and exit buttons is on screen.
    void everyPageFitsTheScreen()
    {
        m_dir = std::make_unique<test::TempDir>();
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/BUH-07.ini", "[Info]\r\nComputer_Name=BUH-07\r\nParam_1=" + std::string(90, 'u') +
                                                 "\r\n[Config_changes]\r\n07.12.2026 08:00:00=ADDED Printer : " +
                                                 std::string(150, 'P') +
                                                 "\r\n07.12.2026 08:00:01=Disk 0 SMART <5> : 8\r\n");
        const std::string settings = m_dir->file("corvinax.ini");
        test::writeFile(settings, "[Config]\r\nAutoRun=0\r\nHistoryFile=" + m_dir->file("history.sqlite") +
                                      "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        auto window = openWindow(settings);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* pages = window->findChild<QTabWidget*>(u"pages"_s);
        auto* words = window->findChild<QLineEdit*>(u"historyWordsField"_s);
        const auto everyPage = [&](const QString& when) {
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                QApplication::processEvents();
                verifyOnScreen(*window, u"%1, page %2"_s.arg(when).arg(page));
            }
            // The fleet's search has room for 25 characters.
            pages->setCurrentWidget(window->findChild<QWidget*>(u"historyPage"_s));
            QApplication::processEvents();
            QVERIFY2(words->width() >= words->fontMetrics().horizontalAdvance(QString(25, u'0')),
                     qPrintable(u"%1: the words field is %2 pixels"_s.arg(when).arg(words->width())));
        };
        everyPage(u"opened"_s);
        window->startCheck();
        auto* tree = window->findChild<QTreeView*>(u"resultView"_s);
        tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(1, 0)));
        window->findChild<QAction*>(u"historyAction"_s)->trigger();
        everyPage(u"with a timeline"_s);
        window->findChild<QPushButton*>(u"historySmartChartButton"_s)->click();
        auto* chart = window->findChild<QDialog*>(u"smartChartDialog"_s);
        QVERIFY(chart);
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        verifyOnScreen(*chart, u"the chart"_s);
        chart->close();
        everyPage(u"after the chart"_s);

        // A box with a long path in it fits the screen too.
        QRect boxFrame;
        QTimer::singleShot(0, this, [&] {
            auto* answerer = new QTimer(this);
            connect(answerer, &QTimer::timeout, this, [&, answerer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible())
                    return;
                answerer->stop();
                answerer->deleteLater();
                QTimer::singleShot(300, box, [&, box] {  // the manager has placed it by then
                    boxFrame = box->frameGeometry();
                    box->accept();
                });
            });
            answerer->start(50);
        });
        m_dialogs.showMessage("\xCE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xE1\xE0\xE7\xFB : /srv/warehouse/" +
                              std::string(120, 'x') + "/" + std::string(150, 'y') + "/table.dbf");
        QVERIFY2(window->screen()->availableGeometry().adjusted(-2, -2, 2, 2).contains(boxFrame),
                 qPrintable(u"box %1x%2 at %3,%4"_s.arg(boxFrame.width()).arg(boxFrame.height()).arg(boxFrame.x()).arg(boxFrame.y())));

        window->showMaximized();
        const QRect screen = window->screen()->availableGeometry();
        // The manager maximises the window within the screen, whatever the window asked for (its
        // place may come a moment after its size on a busy machine).
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized() && screen.adjusted(-2, -2, 2, 2).contains(window->geometry()),
                                 10000);
        everyPage(u"maximised"_s);
        for (const char* name : {"exitButton", "startButton"}) {
            auto* button = window->findChild<QToolButton*>(QString::fromLatin1(name));
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(button->isVisible() || button->objectName() == u"startButton"_s, name);
            QVERIFY2(screen.contains(onScreen), name);
        }
    }
};

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    WorkingDayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "working_day_test.moc"
