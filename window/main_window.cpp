#include "window/main_window.h"

#include "window/expected_page.h"
#include "window/history_page.h"

#include "window/desktop_services.h"
#include "window/filter_grid.h"
#include "window/filter_table_model.h"
#include "window/path_edit.h"
#include "window/shown_tree_model.h"
#include "window/result_tree_model.h"
#include "window/result_tree_view.h"
#include "window/text_codec.h"
#include "app/version.h"
#include "window/viewer_window.h"
#include "window/window_placement.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "profile/profile_file.h"
#include "output/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QCloseEvent>
#include <QIcon>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <iostream>

namespace corvinax {

using namespace Qt::StringLiterals;

MainWindow::MainWindow(StartupOptions options, Dialogs& dialogs, DesktopServices& desktop, const Clock& clock,
                       QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)), m_dialogs(dialogs), m_desktop(desktop), m_clock(clock),
      m_smart([this] { return m_settings.smartFile; }, &m_network),
      m_network([this] { return SmbCredentials{m_settings.login, m_settings.password}; }),
      m_runner(m_settings, m_options.settingsPath, m_tree, m_smart, *this, m_clock, m_network, &m_network,
               LogHeader{windowCaption(), m_options.executablePath})
{
    setObjectName(u"mainWindow"_s);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QTabWidget(central);
    m_pages->setObjectName(u"pages"_s);
    m_resultsPage = createResultsPage();
    m_settingsPage = createSettingsPage();
    m_analysisPage = createAnalysisPage();
    m_pages->addTab(m_resultsPage, u"  &Результаты проверки  "_s);
    m_pages->addTab(m_settingsPage, u"  Ус&тановки  "_s);
    m_pages->addTab(m_analysisPage, u"  &Анализ строк   "_s);
    m_historyPage = new HistoryPage([this] { return m_settings.historyFile; }, m_pages,
                                    [this](const std::string& line) { return m_smart.decode(line); });
    m_historyPage->setObjectName(u"historyPage"_s);
    connect(m_historyPage, &HistoryPage::smartChartAsked, this, &MainWindow::showSmartChartOf);
    m_pages->addTab(m_historyPage, u"  &История  "_s);
    m_expectedPage = new ExpectedPage(m_settings.expectedEntries, m_pages);
    m_expectedPage->setObjectName(u"expectedPage"_s);
    m_expectedPage->setConfirmDeletion([this](const QString& name) {
        return askPerson(toCp1251(u"Удалить запись \u00AB"_s + name + u"\u00BB?"_s), false, Question::Confirmation);
    });
    m_pages->addTab(m_expectedPage, u"  &Ожидаемые изменения  "_s);
    layout->addWidget(m_pages, 1);
    layout->addWidget(createBottomPanel());
    setCentralWidget(central);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(u"statusText"_s);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->setSizeGripEnabled(true);
    setWindowIcon(QIcon(u":/images/01_emblem.xpm"_s));  // the desktop entry's icon
    fitIntoScreen(*this, QSize(835, 582));
    m_viewer = new ViewerWindow(&m_network, this);
    setUpFromSettings();
}

// The models follow the tree and the filter table, which go with the window's members before the
// child widgets do.
MainWindow::~MainWindow()
{
    delete m_resultView;
    delete m_treeModel;
    delete m_filterGrid;
    delete m_filterModel;
}

void MainWindow::setUpFromSettings()
{
    setWindowTitle(fromCp1251(windowCaption()));
    ProfileFile file = openSettingsFile(m_options.settingsPath, &m_network);
    loadSettings(file, m_settings, m_options.defaults);
    // Warehouse mode is the program's unattended run, which never opens the window; a file that
    // turned it on after the program read it still opens a window that runs as a window does.
    m_settings.warehouseMode = false;
    m_savedOptions = m_settings;
    loadControls();
    bindControls();
    addTooltips();
    m_pages->setCurrentWidget(m_settingsPage);
    m_directoryEdit->lineEdit()->setFocus();
    deleteOldToggled();
    autoRunToggled();
    mapDriveToggled();
    restorePlacement();
    updateStatusLine();
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        activated();
    return handled;
}

// The rule is about the main window becoming the program's active window: at start-up, or when one
// of the program's own boxes or windows closes. Coming back from another application starts nothing.
void MainWindow::activated()
{
    const Activation cause = std::exchange(m_nextActivation, Activation::FromElsewhere);
    if (cause != Activation::AtStartUp && cause != Activation::AfterOwnWindow)
        return;
    if (m_settings.checkDirs.empty())
        m_pages->setCurrentWidget(m_settingsPage);
    else if (m_settings.autoRun)
        startCheck();
}

// Only the exit button saves every setting; the close box asks first when the options changed, and
// the window's own place is kept either way.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closingByRun && !m_saved && !mayClose()) {
        event->ignore();
        return;
    }
    savePlacementIfChanged();
    event->accept();
}

bool MainWindow::mayClose()
{
    if (m_runner.running()) {
        // The run ends at its next report, and the window closes then (startCheck).
        if (askPerson(toCp1251(u"Прервать проверку?"_s), false, Question::Confirmation)) {
            m_closeAfterRun = true;
            m_runner.stopAtNextSafePoint();
        }
        return false;
    }
    m_filterGrid->postEdit();
    if (sameOptions(m_settings, m_savedOptions))
        return true;
    expectActivationAfterBox();
    switch (m_dialogs.askYesNoCancel(toCp1251(u"Сохранить изменения настроек?"_s))) {
    // The close goes on when the save went through; the place of the window is kept after it.
    case Answer::Yes: return saveEverySetting({});
    case Answer::No: return true;
    case Answer::Cancel: return false;
    }
    return false;
}

void MainWindow::startCheck()
{
    if (m_runner.running())
        return;
    // A search would slow the run's additions to the tree: the run shows the tree as it is.
    {
        const QSignalBlocker quietSearch(m_searchField);
        const QSignalBlocker quietOrder(m_sortBox);
        m_searchField->clear();
        m_sortBox->setCurrentIndex(0);
        showWholeTree();
        // The run replaces the nodes the search prepared.
        m_search.clear();
    }
    m_searchField->setEnabled(false);
    m_sortBox->setEnabled(false);
    m_runner.runCheck();
    m_search.prepareInBackground(m_tree);
    m_expectedPage->markUnmet(m_runner.lastOutcome().unmetExpectedKeys);
    m_searchField->setEnabled(true);
    m_sortBox->setEnabled(true);
    updateStatusLine();
    if (std::exchange(m_closeAfterRun, false) && m_runner.lastOutcome().stoppedByPerson) {
        m_closingByRun = true;
        close();
        return;
    }
    // Nothing to check: the box said so, and the page to add a directory on comes next.
    if (!m_runner.lastOutcome().ran && m_settings.checkDirs.empty())
        m_pages->setCurrentWidget(m_settingsPage);
}

void MainWindow::saveAndExit()
{
    saveAndClose({});
}

void MainWindow::saveAndClose(const StateValues& state)
{
    if (saveEverySetting(state))
        close();
}

// A refused save is said, and nothing is taken as saved.
bool MainWindow::saveEverySetting(const StateValues& state)
{
    m_filterGrid->postEdit();
    ProfileFile file = openSettingsFile(m_options.settingsPath, &m_network);
    try {
        saveSettings(file, m_settings, m_clock, state);
    } catch (const ProfileWriteError& error) {
        showMessage(settingsNotWritten(error));
        return false;
    } catch (const Error& error) {
        showMessage(error.what());
        return false;
    }
    m_saved = true;
    m_savedOptions = m_settings;
    return true;
}

void MainWindow::showMessage(const std::string& text)
{
    expectActivationAfterBox();
    m_dialogs.showMessage(text);
}

// The activation that follows a box, however late the window manager gives it: after one of a run's
// boxes it never starts a run (it would bring the same box back for ever), after any other it
// applies the activation rule.
void MainWindow::expectActivationAfterBox()
{
    m_nextActivation = m_runner.running() ? Activation::AfterRunBox : Activation::AfterOwnWindow;
}

// A question of the run asked while it works in the background brings the window back for its
// answer, and sends it away again.
bool MainWindow::askYesNo(const std::string& text, bool unattendedAnswer, Question kind)
{
    if (!m_runInBackground)
        return askPerson(text, unattendedAnswer, kind);
    showNormal();
    const bool yes = askPerson(text, unattendedAnswer, kind);
    showMinimized();
    return yes;
}

bool MainWindow::askPerson(const std::string& text, bool unattendedAnswer, Question kind)
{
    expectActivationAfterBox();
    return m_dialogs.askYesNo(text, unattendedAnswer, kind);
}

// A run asks once per file; handling events every few milliseconds keeps the window as lively
// and leaves the time to the reports.
void MainWindow::pumpEvents()
{
    if (m_sincePump.isValid() && m_sincePump.elapsed() < 15)
        return;
    QCoreApplication::processEvents();
    m_sincePump.start();
}

// The exit button would save and close under the run: it waits for the run's end.
void MainWindow::runStarted()
{
    m_pages->setCurrentWidget(m_resultsPage);
    m_exitButton->setEnabled(false);
}

void MainWindow::readingStarted()
{
    showGauges(true);
    m_startButton->hide();
}

void MainWindow::runFinished()
{
    m_exitButton->setEnabled(true);
    showGauges(false);
    showSaveButton();
}

void MainWindow::stageChanged(const std::string& text)
{
    setWindowTitle(fromCp1251(text));
}

// The grid edits the table the run reads: it takes no edit until the run gives the table back.
void MainWindow::filterTableInUse(bool inUse)
{
    if (inUse)
        m_filterGrid->postEdit();
    m_filterGrid->setEnabled(!inUse);
}

// The progress takes the title while the window is minimised; the caption comes back afterwards.
void MainWindow::backgroundStarted()
{
    m_runInBackground = true;
    m_titleBeforeBackground = windowTitle();
    showMinimized();
}

void MainWindow::backgroundEnded(bool showAgain)
{
    m_runInBackground = false;
    setWindowTitle(m_titleBeforeBackground);
    if (showAgain)
        showNormal();
}

// The tree's nodes, expansion and selection changed: the results page shows them afresh.
void MainWindow::resultsChanged()
{
    m_pages->setCurrentWidget(m_settingsPage);
    m_pages->setCurrentWidget(m_resultsPage);
    m_resultView->setFocus();
    m_treeModel->refresh();
    applyExpansion();
    if (const ResultNode* selected = m_tree.selected())
        m_resultView->setCurrentIndex(m_treeModel->indexOf(selected));
}

void MainWindow::endProgram()
{
    m_closingByRun = true;
    close();
    m_closingByRun = false;
}

void MainWindow::saveAndExit(const StateValues& state)
{
    saveAndClose(state);
}

}  // namespace corvinax
