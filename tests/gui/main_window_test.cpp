/*
 * Drives the program's windows through their named widgets and checks what then stands in the
 * widgets, the settings file and the result tree. A test writes its settings file first, then lets
 * createWindow() build a window that reads it, with scripted dialogs, a scripted desktop and a
 * fake clock in place of the real ones. Answers to questions are queued before the action that
 * asks them. A check has ended when startCheck() returns, so its results are read right after the
 * call, and what happens during the run is seen through dialog callbacks or a timer. Texts for the
 * core are in code page 1251, while widgets hold QString.
 */
#include "window/main_window.h"
#include "window/qt_dialogs.h"
#include "window/translation.h"
#include "window/path_edit.h"
#include "window/viewer_window.h"
#include "window/text_codec.h"
#include "scripted_desktop.h"
#include "support/fake_clock.h"
#include "support/report_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>

#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvinax;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Replaced by init() for each test, so settings and reports written by one test are not found
    // by the next.
    std::unique_ptr<test::TempDir> m_dir;
    // The windows work with these members themselves, not with copies: a callback or answer set
    // after createWindow() still takes effect. They must therefore outlive every window built on
    // them.
    test::ScriptedDialogs m_dialogs;
    test::ScriptedDesktop m_desktop;
    test::FakeClock m_clock;

    // Only names the path. A test that writes nothing here gets the state of a first start.
    std::string settingsPath() const { return m_dir->file("corvinax.ini"); }

    // The settings file must be in place before this call, since the window has taken its values
    // by the time it returns. Calling it again within a test acts as the next start of the program
    // over the same file.
    std::unique_ptr<MainWindow> createWindow()
    {
        StartupOptions options{settingsPath(), "/opt/tools/corvinax",
                               DefaultPaths::forThisMachine("/opt/tools", m_dir->path()), {}, FailOnFindings::Never, {}};
        return std::make_unique<MainWindow>(options, m_dialogs, m_desktop, m_clock);
    }

    // QVERIFY leaves only this helper when the button is missing: the test is marked as failed,
    // but the caller goes on with its next statement. Looking for QAbstractButton lets one helper
    // serve tool buttons and check boxes alike.
    static void click(MainWindow& window, const QString& name)
    {
        auto* button = window.findChild<QAbstractButton*>(name);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A check directory with one report of one change, the only one of the settings file, which
    // also holds the [Config] lines given (each ended by CR LF) and the further directory lines.
    std::string oneChangeToFind(const std::string& config = {}, const std::string& moreDirectories = {},
                                const std::string& computer = "PC")
    {
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/PC.ini", test::report(computer, {"07.12.2026 08:00:00=ADDED Modem"}));
        // The [Config] header is written only when there are lines for it. The further directories
        // come last so that they continue the [CheckDirs] section, for example with a Path_1 line.
        test::writeFile(settingsPath(), (config.empty() ? std::string() : "[Config]\r\n" + config) +
                                            "[CheckDirs]\r\nPath_0=" + cfg + "\r\n" + moreDirectories);
        return cfg;
    }

    // Goes through the edit field and the button rather than the settings, so the window may
    // refuse the directory, as it does during a run.
    static void addDirectory(MainWindow& window, const QString& path)
    {
        window.findChild<PathEdit*>(u"directoryEdit"_s)->setText(path);
        click(window, u"addDirectoryButton"_s);
    }

private Q_SLOTS:
    // Fresh fakes also drop the callbacks of the test before. Those capture that test's local
    // variables by reference and must not be called once it has returned.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_dialogs = test::ScriptedDialogs();
        m_desktop = test::ScriptedDesktop();
    }

    void firstStartShowsTheSettingsPage()
    {
        auto window = createWindow();
        window->show();
        QCOMPARE(window->windowTitle(), u"Проверка изменений конфигураций компьютеров v.2.00"_s);
        auto* pages = window->findChild<QTabWidget*>(u"pages"_s);
        QCOMPARE(pages->currentWidget()->objectName(), u"settingsPage"_s);
        // The captions as they read; "&" only marks the letter of Alt.
        QCOMPARE(pages->tabText(0).remove(u'&'), u"  Результаты проверки  "_s);
        QCOMPARE(pages->tabText(1).remove(u'&'), u"  Установки  "_s);
        QCOMPARE(pages->tabText(2).remove(u'&'), u"  Анализ строк   "_s);
        QCOMPARE(window->findChild<QListWidget*>(u"directoryList"_s)->count(), 0);
        // Opening the window must not create the settings file; in these tests it is written on
        // leaving the program.
        QVERIFY(!test::fileExists(settingsPath()));
    }

    void exitButtonSavesEverythingAndCloses()
    {
        auto window = createWindow();
        window->show();
        addDirectory(*window, u"\\\\SERVER\\cfg"_s);
        click(*window, u"exitButton"_s);
        QVERIFY(!window->isVisible());
        const std::string saved = withoutWindowSection(test::readFile(settingsPath()));
        // The two checks pin down the first lines and the tail of the file, and with them the
        // order of the sections. The window's section is cut off first because it would otherwise
        // stand at the end.
        QVERIFY(saved.starts_with("[Config]\r\nCloseIfAllOk=0\r\n"));
        QVERIFY(saved.ends_with("LogFileSizeMB=10\r\n[CheckDirs]\r\nPath_0=\\\\SERVER\\cfg\r\nCount_0=0\r\n"));
    }

    void aRefusedSaveIsShownAndTheWindowStays()
    {
        // Mode 0444, set below, takes away the write permission, and that is what makes the save
        // fail. It binds ordinary users only: root may write regardless of the mode, and the test
        // would then see no error.
        test::writeFile(settingsPath(), "[Config]\r\nAutoRun=0\r\n");
        ::chmod(settingsPath().c_str(), 0444);
        auto window = createWindow();
        window->show();
        click(*window, u"exitButton"_s);
        QCOMPARE(m_dialogs.messages,
                 std::vector<std::string>{toCp1251(u"Не удалось записать файл настроек:\r\n"_s) + "Unable to write to " +
                                          settingsPath() + toCp1251(u"\r\nПричина: Permission denied"_s)});
        QVERIFY(window->isVisible());
        // A refused save must leave the old contents complete, byte for byte.
        QCOMPARE(test::readFile(settingsPath()), std::string("[Config]\r\nAutoRun=0\r\n"));
    }

    void removingADirectoryKeepsTheOthersWithTheirCounts()
    {
        // This file is compiled as UTF-8; the settings file holds code page 1251.
        test::writeFile(settingsPath(), toCp1251(u"[CheckDirs]\r\nPath_0=/data/a\r\nCount_0=1\r\nPath_1=/data/отдел\r\n"
                                                 "Count_1=2\r\nPath_2=/data/c\r\nCount_2=3\r\n"_s));
        auto window = createWindow();
        window->show();
        auto* list = window->findChild<QListWidget*>(u"directoryList"_s);
        QCOMPARE(list->item(1)->text(), u"/data/отдел"_s);
        click(*window, u"removeDirectoryButton"_s);  // nothing selected: nothing removed
        QCOMPARE(list->count(), 3);
        list->setCurrentRow(1);
        click(*window, u"removeDirectoryButton"_s);
        QCOMPARE(list->count(), 2);
        click(*window, u"exitButton"_s);
        // With row 1 gone, /data/c moves up from Path_2 to Path_1 and has to bring its own count
        // of 3 along. A count left behind at its old number would belong to the wrong directory.
        QVERIFY(withoutWindowSection(test::readFile(settingsPath()))
                    .ends_with("[CheckDirs]\r\nPath_0=/data/a\r\nCount_0=1\r\nPath_1=/data/c\r\nCount_1=3\r\n"));
    }

    void startButtonRunsACheckIntoTheTree()
    {
        oneChangeToFind();
        auto window = createWindow();
        window->show();
        click(*window, u"startButton"_s);

        auto* tree = window->findChild<QTreeView*>(u"resultView"_s);
        auto* model = tree->model();
        QCOMPARE(model->rowCount(), 4);  // start, directory, count line, end
        QCOMPARE(model->index(0, 0).data().toString(), u"Начало проверки 07.12.2026 09:00:05"_s);
        // The computer is the first child of the directory in row 1. The caption ends after the
        // colon because the report names no user.
        QCOMPARE(model->index(0, 0, model->index(1, 0)).data().toString(), u"Компьютер :PC, Пользователь :"_s);
        QCOMPARE(tree->currentIndex(), model->index(0, 0));
        QVERIFY(window->findChild<QToolButton*>(u"startButton"_s)->isHidden());
        QVERIFY(window->findChild<QToolButton*>(u"exitButton"_s)->isEnabled());
        QVERIFY(window->findChild<QProgressBar*>(u"reportGauge"_s)->isHidden());
    }

    // The window's place is kept however the window is closed: the exit button, the close box with
    // «Да», «Нет», or with nothing to ask.
    void everyWayOfClosingKeepsTheWindowsPlace()
    {
        // The name appears in the failure message, so that a failing round of the loop can be told
        // from the others.
        const struct {
            const char* name;
            bool optionChanged;
            Dialogs::Answer answer;
            bool exitButton;
        } ways[] = {
            {"exit button", true, Dialogs::Answer::Yes, true},
            {"close box, Yes", true, Dialogs::Answer::Yes, false},
            {"close box, No", true, Dialogs::Answer::No, false},
            {"close box, nothing changed", false, Dialogs::Answer::Yes, false},
        };
        for (const auto& way : ways) {
            // Written anew in each round because the round before has saved over it. ExpandTree=0
            // matters: only then does ticking the box below count as a changed option. Creating
            // the directory again is harmless, since create_directory reports no error for one
            // that exists.
            oneChangeToFind("AutoRun=0\r\nExpandTree=0\r\n");
            auto window = createWindow();
            window->show();
            window->resize(701, 433);
            if (way.optionChanged)
                window->findChild<QCheckBox*>(u"expandTreeBox"_s)->setChecked(true);
            // Queued in every round, also where nothing is asked. The fakes are therefore replaced
            // at the end of the round, so that an unused answer cannot reach the next one.
            m_dialogs.answerThreeWay(way.answer);
            if (way.exitButton)
                window->saveAndExit();
            else
                window->close();
            QVERIFY2(!window->isVisible(), way.name);
            const std::string saved = test::readFile(settingsPath());
            QVERIFY2(saved.find("[Window]\r\n") != std::string::npos && saved.find("Width=701\r\n") != std::string::npos,
                     way.name);
            m_dialogs = test::ScriptedDialogs();
        }
    }

    // While one directory of many reports is read, the status line counts the reports and says
    // «каталог 1 из 1», not the report's number as the directory's.
    void theStatusLineCountsTruly()
    {
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        // A single directory with this many reports keeps the run going long enough for the timer
        // to fire in the middle of it, and makes 3000 and 1 impossible to confuse in the status
        // text.
        for (int i = 0; i < 3000; ++i)
            test::writeFile(cfg + "/PC-" + std::to_string(i) + ".ini",
                            test::report("PC-" + std::to_string(i), {"07.12.2026 08:00:00=ADDED Modem"}));
        test::writeFile(settingsPath(), "[Config]\r\nAutoRun=0\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        auto window = createWindow();
        window->show();
        auto* status = window->findChild<QLabel*>(u"statusText"_s);
        QStringList seen;
        QTimer watch;
        // The timer can fire only when the run lets events through, so this samples the status
        // line from inside startCheck(). Texts from before or after the run are left out by the
        // condition.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (window->checkRunning() && status->text().startsWith(u"Проверка:"_s))
                seen << status->text();
        });
        watch.start(0);
        window->startCheck();
        watch.stop();
        // Without this check the loop below would pass over an empty list and prove nothing.
        QVERIFY(!seen.isEmpty());
        for (const QString& text : seen)
            QVERIFY2(text.endsWith(u", каталог 1 из 1"_s) && text.contains(u" из 3000"_s), qPrintable(text));
    }

    // In the background the window is out of the way, comes back for a question the run asks and
    // after the run; the progress takes its title meanwhile, and the caption comes back.
    void aBackgroundRunComesBackForItsQuestions()
    {
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(cfg + "/OLD.ini", "[Info]\r\nComputer_Name=OLD\r\n");
        test::setLastWrite(cfg + "/OLD.ini", 1'000'000'000);
        test::writeFile(settingsPath(), "[Config]\r\nLowPriority=1\r\nDeleteOld=1\r\n[CheckDirs]\r\nPath_0=" + cfg +
                                            "\r\n");
        auto window = createWindow();
        window->show();
        const QString caption = window->windowTitle();
        // Starts as true so that the test also fails when the question never comes. The state must
        // be taken inside the callback, because by the end of the run the window is back in either
        // case.
        bool minimisedAtTheQuestion = true;
        m_dialogs.onQuestion = [&](const std::string&) { minimisedAtTheQuestion = window->isMinimized(); };
        // The answer is no, and that one refusal settles the matter: exactly one question is
        // expected for the one old report.
        m_dialogs.answer(false);
        window->startCheck();
        QVERIFY(!minimisedAtTheQuestion);
        QCOMPARE(m_dialogs.questions.size(), std::size_t{1});
        QVERIFY(!window->isMinimized());
        QCOMPARE(window->windowTitle(), caption);
    }

    void automaticStartRunsOnActivationButNeverInsideARun()
    {
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        test::writeFile(settingsPath(), "[Config]\r\nAutoRun=1\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        auto window = createWindow();
        QVERIFY(window->findChild<QToolButton*>(u"startButton"_s)->isHidden());
        // The empty directory's message box is answered while the run is still in progress; the
        // window's activation then must not start a second run.
        m_dialogs.onMessage = [&](const std::string&) {
            // A failure here leaves only the callback, not the test. The three attempts that
            // follow, an activation, a direct start and a new directory, must all have no effect
            // while the run is in progress.
            QVERIFY(window->checkRunning());
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(window.get(), &activate);
            window->startCheck();
            addDirectory(*window, u"/data/added"_s);
        };
        // sendEvent() delivers the event at once, so the whole run, including its message box, is
        // over when it returns and the counts can be read.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        QCOMPARE(m_dialogs.messages.size(), std::size_t{1});
        QCOMPARE(window->resultTree().count(), std::size_t{3});  // start, invalid directory, end
        QCOMPARE(window->settings().checkDirs.size(), std::size_t{1});
    }

    // Automatic start: the activation at start-up and after the program's own boxes starts a run;
    // one after a run's box (however late it arrives) and one from another application never do.
    void activationStartsARunOnlyAfterTheProgramsOwnWindows()
    {
        // The second directory does not exist, so each run brings up a box of its own. The test
        // needs that box to tell an activation caused by a run from the others.
        oneChangeToFind("AutoRun=1\r\n", "Path_1=" + m_dir->file("unreachable") + "\r\n");
        auto window = createWindow();
        // Counts the start lines in the tree, one for each run. The comparison gives true or
        // false, which is added as 1 or 0.
        const auto runs = [&] {
            int count = 0;
            window->resultTree().forEachInDisplayOrder(
                [&](ResultNode& node) { count += node.text.starts_with(toCp1251(u"Начало проверки"_s)); });
            return count;
        };
        const auto activate = [&] {
            QEvent activation(QEvent::WindowActivate);
            QApplication::sendEvent(window.get(), &activation);
        };
        // The folder "missing" is never created, so saving to this path fails and shows a box
        // while no run is in progress.
        m_desktop.answers = {QString::fromStdString(m_dir->file("missing/results.txt"))};
        // The steps share one window and build on each other, so their order matters. The number
        // is the total of runs so far: three activations leave it at 1, and only the one after the
        // failed save brings it to 2.
        const struct {
            const char* what;
            std::function<void()> before;
            int runsAfter;
        } steps[] = {
            {"start-up", [] {}, 1},  // its run ends on the box of the unreachable directory
            {"the window manager's late activation after that box", [] {}, 1},
            {"coming back from another application", [] {}, 1},
            {"after a box outside a run (a save that fails)", [&] { window->saveResults(); }, 2},
        };
        for (const auto& step : steps) {
            step.before();
            activate();
            QVERIFY2(runs() == step.runsAfter, step.what);
        }
        QCOMPARE(m_dialogs.messages.size(), std::size_t{3});  // two runs' boxes and the save's
    }

    // After a run, clearing the automatic start brings the start button back at the left edge with
    // the save button right of it, and the start button starts a run.
    void startButtonComesBackAfterARun()
    {
        oneChangeToFind("AutoRun=1\r\n");
        auto window = createWindow();
        window->show();
        QEvent activation(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activation);
        auto* start = window->findChild<QToolButton*>(u"startButton"_s);
        auto* save = window->findChild<QToolButton*>(u"saveResultsButton"_s);
        QVERIFY(start->isHidden());
        // While the start button is hidden, the save button stands in its place, so both report
        // the same x.
        QCOMPARE(save->x(), start->x());

        click(*window, u"autoRunBox"_s);
        QVERIFY(!start->isHidden());
        QCOMPARE(start->x(), 2);
        QCOMPARE(save->x(), start->x() + start->width() + 2);
        // Asks the window which widget really lies at a point 5 pixels inside the start button.
        // Right coordinates alone would not show that the save button still covers it.
        QCOMPARE(window->childAt(start->mapTo(window.get(), QPoint(5, 5))), start);
        click(*window, u"startButton"_s);
        int starts = 0;
        window->resultTree().forEachInDisplayOrder(
            [&](ResultNode& node) { starts += node.text.starts_with(toCp1251(u"Начало проверки"_s)); });
        // One run came from the activation and one from the click.
        QCOMPARE(starts, 2);
    }

    // A stray Insert loses nothing: the untouched row goes when the cursor leaves it, and a save
    // never writes an empty text before later rows.
    void filterRowsSurviveAStrayInsert()
    {
        test::writeFile(settingsPath(), toCp1251(u"[Strings]\r\nText0=Printer\r\nMode0=1\r\nText1=Modem\r\nMode1=2\r\n"
                                                 u"Text2=Disk\r\nMode2=0\r\n"_s));
        const auto texts = [](QAbstractItemModel* model) {
            QStringList all;
            for (int row = 0; row < model->rowCount(); ++row)
                all << model->index(row, 0).data().toString();
            return all;
        };
        const QStringList rows{u"Printer"_s, u"Modem"_s, u"Disk"_s};
        // The two rounds cover both ways of losing the blank row: on leaving it, or, when the
        // cursor stays there, on saving. The second round starts from the file the first one
        // saved, which is expected to hold the same three rows.
        for (const bool leaveTheRow : {true, false}) {
            auto window = createWindow();
            window->show();
            auto* grid = window->findChild<QTableView*>(u"filterGrid"_s);
            // The tester follows the model's signals through every change and fails the test when
            // rows are inserted or removed without the proper notices.
            QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(1, 0));
            QTest::keyClick(grid, Qt::Key_Insert);
            QCOMPARE(grid->model()->rowCount(), 4);
            if (leaveTheRow) {
                QTest::keyClick(grid, Qt::Key_Down);
                QCOMPARE(texts(grid->model()), rows);
            }
            click(*window, u"exitButton"_s);
            // A second window over the same file shows what was really saved, not what the first
            // window still holds.
            auto again = createWindow();
            QCOMPARE(texts(again->findChild<QTableView*>(u"filterGrid"_s)->model()), rows);
        }
    }

    // The TEXT editor takes as many characters as the field holds; the pick list opens at the row's
    // action.
    void filterEditorsFitTheField()
    {
        test::writeFile(settingsPath(), toCp1251(u"[Strings]\r\nText0=Printer\r\nMode0=2\r\n"_s));
        auto window = createWindow();
        window->show();
        auto* grid = window->findChild<QTableView*>(u"filterGrid"_s);
        // Builds the editor through the delegate without opening it in the grid. The editor is a
        // child of the viewport and is also owned by the returned pointer, so that pointer must go
        // before the window does. Declaring it after the window ensures this, as locals are
        // destroyed in reverse order.
        const auto editorOf = [grid](int column) {
            const QModelIndex index = grid->model()->index(0, column);
            QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(index);
            QWidget* editor = delegate->createEditor(grid->viewport(), QStyleOptionViewItem(), index);
            delegate->setEditorData(editor, index);
            return std::unique_ptr<QWidget>(editor);
        };
        const auto text = editorOf(0);
        QCOMPARE(qobject_cast<QLineEdit*>(text.get())->maxLength(), 100);
        const auto pick = editorOf(1);
        // The row was stored with Mode0=2, so the list has to open at index 2 and not at its first
        // entry.
        QCOMPARE(qobject_cast<QComboBox*>(pick.get())->currentIndex(), 2);
    }

    // A long line is read to its end with the horizontal scroll bar, in the tree and in the viewer.
    void longLinesAreReadableToTheirEnd()
    {
        // 3 + 400 + 3 = 406 characters, meant to be wider than the view.
        const QString longText = u"PC-"_s + QString(400, u'X') + u"END"_s;
        oneChangeToFind("ExpandTree=1\r\n", {}, toCp1251(longText));
        MainWindow* window = createWindowAndKeep();
        window->show();
        click(*window, u"startButton"_s);
        auto* view = window->findChild<QTreeView*>(u"resultView"_s);
        const int needed = view->fontMetrics().horizontalAdvance(longText);
        QVERIFY(view->header()->sectionSize(0) >= needed);
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        // At the far right the visible part ends at the scroll bar's maximum plus the width of the
        // viewport. That sum has to reach the width of the text, or its last characters could not
        // be brought into view.
        QVERIFY(view->horizontalScrollBar()->maximum() + view->viewport()->width() >= needed);

        // Top-level row 1 is the directory, and its first child is the computer with the long
        // name. This node is the source the viewer gets.
        ResultNode& dir = *window->resultTree().topLevel()[1]->children()[0];
        ViewerWindow* viewer = window->viewer();
        viewer->setSource(&dir, true);
        viewer->show();
        viewer->reload();
        QTreeWidget* items = viewer->tree();
        QVERIFY(items->header()->sectionSize(0) >= items->fontMetrics().horizontalAdvance(u"Computer_Name : "_s + longText));
        QVERIFY(items->horizontalScrollBar()->maximum() > 0);
        viewer->hide();
    }

    void windowsAreCentredWithTheProgramsIcon()
    {
        auto window = createWindow();
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The centre of a QRect is rounded to whole pixels, so it may be off by one in each
        // direction. One pixel across and one down give a Manhattan length of 2, which still
        // passes.
        QVERIFY((window->geometry().center() - middle).manhattanLength() <= 2);
        QVERIFY((window->viewer()->geometry().center() - middle).manhattanLength() <= 2);
        QVERIFY(!window->windowIcon().isNull());
    }

    // Confirmations carry the question icon, the working directory question a warning, messages
    // the information icon.
    void boxesCarryTheIconOfWhatTheySay()
    {
        // The real message boxes are tested here, not the scripted ones, so something has to close
        // them while the call is waiting.
        QtDialogs dialogs;
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        // Must be called before the dialog, which returns only once its box is closed. The zero
        // timer then fires inside the box's own event loop, notes the icon and ends the box with
        // No.
        const auto answerNext = [&seen] {
            QTimer::singleShot(0, [&seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                seen = box->icon();
                box->done(QMessageBox::No);
            });
        };
        answerNext();
        dialogs.askYesNo("amnesty?", false, Dialogs::Question::Confirmation);
        QCOMPARE(seen, QMessageBox::Question);
        answerNext();
        dialogs.askYesNo("create?", true, Dialogs::Question::Warning);
        QCOMPARE(seen, QMessageBox::Warning);
        answerNext();
        dialogs.showMessage("done");
        QCOMPARE(seen, QMessageBox::Information);
    }

    void toolkitTextsAreRussianWhereTheSystemHasThem()
    {
        // A machine without the translation skips the test instead of failing it, as the texts
        // come from the system's Qt and not from the program.
        if (!installRussianTranslation())
            QSKIP("Qt's Russian translation (qt6-translations-l10n) is not installed");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), u"&Да"_s);
    }

    // With the expand option on, a later run opens its own nodes only: what the person closed after
    // an earlier run stays closed.
    void nodesThePersonClosedStayClosed()
    {
        const std::string cfg = oneChangeToFind("ExpandTree=1\r\n");
        auto window = createWindow();
        window->show();
        click(*window, u"startButton"_s);
        auto* view = window->findChild<QTreeView*>(u"resultView"_s);
        const QModelIndex first = view->model()->index(1, 0);  // the directory of the first run
        QVERIFY(view->isExpanded(first));
        view->collapse(first);

        // The report gets a different change, so that the second run has something new to show and
        // a node to open.
        test::writeFile(cfg + "/PC.ini", test::report("PC", {"08.12.2026 08:00:00=ADDED Printer"}));
        window->startCheck();
        QVERIFY(!view->isExpanded(view->model()->index(1, 0)));
        // The later run adds its rows below the earlier ones. The first directory therefore keeps
        // row 1, while the second is counted from the end.
        const int rows = view->model()->rowCount();
        QVERIFY(view->isExpanded(view->model()->index(rows - 2, 0)));  // the second run's directory
    }

    void firstStartTakesEveryDefault()
    {
        auto window = createWindow();
        window->show();
        QVERIFY(window->windowTitle().endsWith(u" v.2.00"_s));
        QVERIFY(window->findChild<QCheckBox*>(u"noSignatureCheckBox"_s)->isChecked());
        QVERIFY(window->findChild<QCheckBox*>(u"copyBeforeDeleteBox"_s)->isChecked());
        QVERIFY(!window->findChild<QCheckBox*>(u"closeIfAllOkBox"_s)->isChecked());
        QCOMPARE(window->findChild<QComboBox*>(u"driveBox"_s)->currentText(), u"F:"_s);
        QCOMPARE(window->findChild<QComboBox*>(u"driveBox"_s)->count(), 26);
        QCOMPARE(window->findChild<QSpinBox*>(u"deleteAgeBox"_s)->value(), 77);
        // The default paths come from the two folders createWindow() passes in: the work directory
        // and the log lie under the temporary directory, the Smart file under /opt/tools.
        QCOMPARE(window->findChild<PathEdit*>(u"workDirEdit"_s)->text(),
                 QString::fromStdString(m_dir->file(".cache/corvinax/work")));
        QCOMPARE(window->findChild<PathEdit*>(u"logFileEdit"_s)->text(), QString::fromStdString(m_dir->file("corvinax.log")));
        QCOMPARE(window->findChild<PathEdit*>(u"smartFileEdit"_s)->text(), u"/opt/tools/BASE/Smart"_s);
        // The account for UNC directories is there to be filled in, its password masked.
        auto* login = window->findChild<QLineEdit*>(u"loginEdit"_s);
        // isHidden() tells whether the widget itself has been hidden, whereas isVisible() would
        // also depend on its page and its window being shown.
        QVERIFY(!login->isHidden() && login->isEnabled());
        QVERIFY(login->toolTip().contains(u"Kerberos"_s));
        QCOMPARE(window->findChild<QLineEdit*>(u"passwordEdit"_s)->echoMode(), QLineEdit::Password);
        QVERIFY(window->findChild<QToolButton*>(u"saveResultsButton"_s)->isHidden());
    }

    void enablingRulesFollowTheBoxes()
    {
        auto window = createWindow();
        window->show();
        auto* deleteOld = window->findChild<QCheckBox*>(u"deleteOldBox"_s);
        auto* copyBox = window->findChild<QCheckBox*>(u"copyBeforeDeleteBox"_s);
        auto* spin = window->findChild<QSpinBox*>(u"deleteAgeBox"_s);
        auto* copyDir = window->findChild<PathEdit*>(u"copyAsideEdit"_s);
        QVERIFY(!deleteOld->isChecked());
        QVERIFY(!spin->isEnabled() && !copyBox->isEnabled() && !copyDir->isEnabled());
        // While disabled, the field takes the colour of a button as its background; once enabled,
        // it has the normal input colour again.
        QCOMPARE(spin->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));

        // The box is still disabled here and would not react to a click, so it is cleared from
        // code. That separates the two conditions: the folder field stays disabled after deleting
        // is switched on and opens only when copying is ticked as well.
        copyBox->setChecked(false);
        deleteOld->click();
        QVERIFY(spin->isEnabled() && copyBox->isEnabled());
        QVERIFY(window->findChild<QCheckBox*>(u"deleteSilentlyBox"_s)->isEnabled());
        QVERIFY(!copyDir->isEnabled());
        QCOMPARE(spin->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        copyBox->click();
        QVERIFY(copyDir->isEnabled());

        auto* mapping = window->findChild<QCheckBox*>(u"mapDriveBox"_s);
        QVERIFY(!window->findChild<QComboBox*>(u"driveBox"_s)->isEnabled());
        mapping->click();
        QVERIFY(window->findChild<QComboBox*>(u"driveBox"_s)->isEnabled());
        // The settings follow the click at once, before anything is saved.
        QVERIFY(window->settings().mapWorkDrive);

        auto* autoRun = window->findChild<QCheckBox*>(u"autoRunBox"_s);
        auto* start = window->findChild<QToolButton*>(u"startButton"_s);
        autoRun->click();
        QVERIFY(start->isHidden());
        autoRun->click();
        QVERIFY(!start->isHidden());
    }

    // Covers two limits at different moments. A 5 is accepted while typing and raised to 10 on
    // Enter, in the box and in the settings. Of 12345 the fifth digit is refused as it is typed,
    // leaving 1234.
    void dayBoxBringsTypedDaysIntoItsLimits()
    {
        auto window = createWindow();
        window->show();
        auto* deleteOld = window->findChild<QCheckBox*>(u"deleteOldBox"_s);
        deleteOld->click();
        auto* spin = window->findChild<QSpinBox*>(u"deleteAgeBox"_s);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, u"5"_s);
        QTest::keyClick(spin, Qt::Key_Enter);
        QCOMPARE(spin->value(), 10);
        QCOMPARE(window->settings().deleteOldValue, 10);
        spin->selectAll();
        QTest::keyClicks(spin, u"12345"_s);
        QCOMPARE(spin->text(), u"1234"_s);
    }

    void passwordBecomesReadableOnTheFirstKey()
    {
        auto window = createWindow();
        window->findChild<QCheckBox*>(u"mapDriveBox"_s)->click();  // the login fields take input then
        auto* password = window->findChild<QLineEdit*>(u"passwordEdit"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The key that switches the masking off must not be lost: it still arrives as the first
        // character of the password.
        QTest::keyClick(password, Qt::Key_A);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(window->settings().password, std::string("a"));
    }

    void exitButtonKeepsFivePixelsFromTheRightEdge()
    {
        auto window = createWindow();
        window->show();
        for (int width : {835, 600, 1200}) {
            window->resize(width, 582);
            // Lets the pending resize and layout events take effect before the positions are read.
            QApplication::processEvents();
            auto* panel = window->findChild<QWidget*>(u"bottomPanel"_s);
            auto* exit = window->findChild<QToolButton*>(u"exitButton"_s);
            // QRect::right() is the last pixel inside the widget, one less than its edge. In a
            // panel 600 wide it has to be 594, and 594 + 1 = 600 - 5.
            QCOMPARE(exit->geometry().right() + 1, panel->width() - 5);
        }
    }

    void saveButtonTakesTheStartButtonsPlaceAfterARun()
    {
        const std::string cfg = m_dir->file("cfg");
        std::filesystem::create_directory(cfg);
        // The work directory is named but not created, which is why starting a check first asks a
        // question.
        test::writeFile(settingsPath(), "[Config]\r\nUseWorkDir=1\r\nWorkDir=" + m_dir->file("work") +
                                            "\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
        auto window = createWindow();
        window->show();
        auto* start = window->findChild<QToolButton*>(u"startButton"_s);
        auto* save = window->findChild<QToolButton*>(u"saveResultsButton"_s);

        m_dialogs.answer(false);  // no working directory: nothing runs
        click(*window, u"startButton"_s);
        QVERIFY(!save->isHidden());
        // The refused start still brings up the save button, but beside the start button, with a
        // gap of 2 pixels.
        QCOMPARE(save->x(), start->x() + start->width() + 2);

        // With the question granted the run takes place. Only then does the start button disappear
        // and the save button move to its x.
        m_dialogs.answer(true);
        click(*window, u"startButton"_s);
        QVERIFY(start->isHidden());
        QCOMPARE(save->x(), start->x());
    }

    void filterGridEditsTheTableWithColoursAndKeys()
    {
        test::writeFile(settingsPath(), toCp1251(u"[Strings]\r\nText0=Printer\r\nMode0=1\r\nText1=Modem\r\nMode1=0\r\n"_s));
        auto window = createWindow();
        window->show();
        auto* grid = window->findChild<QTableView*>(u"filterGrid"_s);
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* model = grid->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Строки, содержащие текст :"_s);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Действие"_s);
        QCOMPARE(model->index(0, 1).data().toString(), u"Отмечать (!)"_s);
        // The colour belongs to the action and covers the whole row: it is read from column 0 here
        // and from column 1 in the next row.
        QCOMPARE(model->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFD, 0xD5, 0xCC));
        QCOMPARE(model->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xBD, 0xFD, 0xEA));

        // The cell is set by the caption of the action, while the settings keep its number, here
        // 2. The row's colour has to change with it.
        model->setData(model->index(1, 1), u"Разв"_s);
        QCOMPARE(window->settings().filters.rows()[1].action, 2);
        QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFD, 0xD7, 0xF4));

        grid->setFocus();
        grid->setCurrentIndex(model->index(1, 0));
        // The new row goes in above the current one, so Modem moves from row 1 to row 2, and the
        // blank row has the colour of action 0. Ctrl+Delete then removes that blank row and Modem
        // is back at row 1.
        QTest::keyClick(grid, Qt::Key_Insert);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(2, 0).data().toString(), u"Modem"_s);
        QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xBD, 0xFD, 0xEA));
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(1, 0).data().toString(), u"Modem"_s);
        QVERIFY(grid->toolTip().contains(u"Ctrl+DEL - для удаления строки"_s));
    }

    void viewerShowsTheReportSectionBySection()
    {
        const std::string report = m_dir->file("PC.ini");
        // Holds the awkward cases on purpose: a key without a value, a key that occurs twice and a
        // key with a space in it.
        test::writeFile(report, toCp1251(u"[Info]\r\nComputer_Name=PC-07\r\nEmpty=\r\nTwice=1\r\nTwice=2\r\n[Config_changes]\r\na b=ADDED x\r\n"_s));
        ResultTree& tree = const_cast<ResultTree&>(createWindowAndKeep()->resultTree());
        ResultNode& dir = tree.addTopLevel("dir");
        ResultNode& pc = tree.addChild(dir, toCp1251(u"Компьютер :PC-07"_s));
        pc.imageIndex = 2;
        ResultNode& line = tree.addChild(pc, "a b=ADDED x");
        setReportPath(line, report);

        ViewerWindow* viewer = m_kept->viewer();
        viewer->setSource(&line, false);
        viewer->reload();
        // The source is the change line, yet the title is the caption of the computer above it.
        QCOMPARE(viewer->windowTitle(), u"Компьютер :PC-07"_s);
        QTreeWidget* items = viewer->tree();
        // The path of the report is the first item, followed by one item for each of the two
        // sections.
        QCOMPARE(items->topLevelItemCount(), 3);
        QCOMPARE(items->topLevelItem(0)->text(0), QString::fromStdString(report));
        QCOMPARE(items->topLevelItem(1)->text(0), u"Info"_s);
        QCOMPARE(items->topLevelItem(1)->child(0)->text(0), u"Computer_Name : PC-07"_s);
        QCOMPARE(items->topLevelItem(1)->child(1)->text(0), u"Empty : "_s);
        // The key Twice fills children 2 and 3. The second one also shows 1, the value of the
        // first occurrence, although its own line says 2.
        QCOMPARE(items->topLevelItem(1)->child(3)->text(0), u"Twice : 1"_s);
        QVERIFY(!items->topLevelItem(1)->isExpanded());
        QCOMPARE(items->currentItem(), items->topLevelItem(0));

        // The viewer reads the file again on each reload, so once the report is gone the sections
        // disappear and a single item is left.
        std::filesystem::remove(report);
        viewer->reload();
        QCOMPARE(items->topLevelItemCount(), 1);

        // This node was given no report path, and the viewer says so instead of keeping the
        // earlier contents.
        viewer->setSource(&dir, true);
        viewer->reload();
        QCOMPARE(items->topLevelItem(0)->text(0), u"Файл не найден"_s);
    }

    void amnestyAsksAndErasesTheChangeSections()
    {
        const std::string report = m_dir->file("PC.ini");
        const std::string text = "[Info]\r\nComputer_Name=PC\r\n[Config_changes]\r\na=1\r\n[Remote_Access]\r\nb=2\r\n";
        test::writeFile(report, text);
        MainWindow* window = createWindowAndKeep();
        ResultTree& tree = window->resultTree();
        // Takes up row 0, so that the directory stands at row 1 as it does after a real run. The
        // last part of the test needs this first node, too.
        tree.addTopLevel("start");
        ResultNode& dir = tree.addTopLevel("dir");
        ResultNode& pc = tree.addChild(dir, "pc");
        setReportPath(pc, report);
        auto* view = window->findChild<QTreeView*>(u"resultView"_s);
        view->setCurrentIndex(view->model()->index(0, 0, view->model()->index(1, 0)));

        // A refusal must leave the report as it was and show no closing message.
        m_dialogs.answer(false);
        window->askAndGrantAmnesty();
        QCOMPARE(m_dialogs.questions, std::vector<std::string>{toCp1251(u"Удалить секции [Config changes],[Post_Accounts] и [Remote Access] ?"_s)});
        QCOMPARE(test::readFile(report), text);
        QVERIFY(m_dialogs.messages.empty());

        m_dialogs.answer(true);
        window->askAndGrantAmnesty();
        // Both change sections are gone with their keys, while [Info] is kept unchanged.
        QCOMPARE(test::readFile(report), std::string("[Info]\r\nComputer_Name=PC\r\n"));
        QCOMPARE(m_dialogs.messages, std::vector<std::string>{toCp1251(u"Готово!"_s)});

        view->setCurrentIndex(view->model()->index(0, 0));  // the first node: never
        window->askAndGrantAmnesty();
        // Still the two questions from before: on the first node the command ends without asking.
        QCOMPARE(m_dialogs.questions.size(), std::size_t{2});
    }

    void copySaveAndLinkActOnTheTree()
    {
        MainWindow* window = createWindowAndKeep();
        ResultTree& tree = window->resultTree();
        ResultNode& dir = tree.addTopLevel(toCp1251(u"/data/отдел"_s));
        // Three levels deep, so that the saved text shows the indentation: no tab for the
        // directory, one for the computer and two for the line.
        ResultNode& line = tree.addChild(tree.addChild(dir, "pc"), "k=v");
        // The mark belongs to the display only. The saved text below has to read "k=v" without it.
        setMark(line, ">>>");
        auto* view = window->findChild<QTreeView*>(u"resultView"_s);
        view->setCurrentIndex(view->model()->index(0, 0));
        window->copyLine();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"/data/отдел"_s);

        const std::string saved = m_dir->file("results.txt");
        // Queued before saving, because saveResults() asks the desktop for the file name.
        m_desktop.answers << QString::fromStdString(saved);
        window->saveResults();
        QCOMPARE(test::readFile(saved), toCp1251(u"/data/отдел\r\n\tpc\r\n\t\tk=v\r\n"_s));
        // The fake desktop notes each request as one string with its parts joined by "|". The
        // suggested name contains the date of the fake clock, so it does not depend on the day the
        // test runs.
        QCOMPARE(m_desktop.asked, QStringList{u"save.txt|Результаты проверки (*.txt);;Результаты проверки в UTF-8 "
                                              u"(*.utf8.txt);;Все файлы (*)|corvinax-07.12.2026.txt"_s});

        window->openProductPage();
        QCOMPARE(m_desktop.opened.size(), 1);
        QVERIFY(m_desktop.opened.front().isLocalFile());
    }

private:
    // The window's place is kept in a section of its own at the end of the file.
    static std::string withoutWindowSection(std::string text)
    {
        // Cuts from the section's header to the end of the text, which is right only as long as
        // the section is the last one. Text without the section comes back unchanged.
        if (const std::size_t window = text.find("[Window]\r\n"); window != std::string::npos)
            text.erase(window);
        return text;
    }

    // Owns a window that may live on after the test that made it, until the next one replaces it.
    // Being declared after the fakes, it is destroyed before them.
    std::unique_ptr<MainWindow> m_kept;

    // The caller gets a borrowed pointer, valid until the next call. The new window is built
    // before the old one is destroyed, so both exist for a moment.
    MainWindow* createWindowAndKeep()
    {
        m_kept = createWindow();
        return m_kept.get();
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
