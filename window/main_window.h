#pragma once

#include "window/computer_search.h"
#include "app/startup_options.h"
#include "check/check_run.h"
#include "check/smart_decoder.h"
#include "findings/result_tree.h"
#include "history/history_store.h"
#include "platform/drive_mapper.h"
#include "platform/smb_files.h"
#include "output/run_events.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QModelIndexList>
#include <QMainWindow>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace corvinax {

class Clock;
class DaySpinBox;
class DesktopServices;
class Dialogs;
class ExpectedPage;
class FilterGrid;
class FilterTableModel;
class HistoryPage;
class PathEdit;
class ResultTreeModel;
class ResultTreeView;
class ShownTreeModel;
class ViewerWindow;

// The main window: the results, the settings and the line filter table on three pages; it is
// also what a check run sees of the window.
class MainWindow : public QMainWindow, private RunEvents {
    Q_OBJECT

public:
    MainWindow(StartupOptions options, Dialogs& dialogs, DesktopServices& desktop, const Clock& clock,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    const Settings& settings() const { return m_settings; }
    ResultTree& resultTree() { return m_tree; }
    bool checkRunning() const { return m_runner.running(); }
    ViewerWindow* viewer() const { return m_viewer; }

    void startCheck();
    // Saves every setting and closes the window; a refused save is shown and the window stays.
    void saveAndExit();
    void saveResults();
    void addDirectory();
    void removeDirectory();
    void showReport();
    void copyLine();
    void askAndGrantAmnesty();
    // Keeps the selected line (or every finding line of the selected computer) in the history as
    // seen: grey from now on, the report untouched.
    void acceptSelectedLine();
    void acceptSelectedComputer();
    void acceptSelectedRollout();
    // The history page with the timeline of the selected node's computer.
    void showComputerHistory();
    void showSmartChart();
    void showSmartChartOf(qint64 computerId);
    // The chart of the computer's disks, the tab of disk first; false when the history keeps no
    // reading of them.
    bool openSmartChart(HistoryStore& store, const HistoryComputerRow& computer, const std::string& disk);
    // The selected node's report: the directory it was listed in and its name there; none for a
    // line of the run that belongs to no computer.
    std::optional<std::pair<std::string, std::string>> selectedReport() const;
    void openProductPage();
    void deleteOldToggled();
    void copyBeforeDeleteToggled();
    void mapDriveToggled();
    void autoRunToggled();

    // The person closes the window (its close box, Alt+F4): a run in progress is stopped only when
    // the person says so, and changed options are saved, dropped or kept as the person says.
    bool mayClose();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpFromSettings();
    void activated();
    void layOutBottomPanel();
    void passwordEdited();
    void currentNodeChanged(const QModelIndex& current);
    void nodeDoubleClicked(const QModelIndex& index);

    QWidget* createResultsPage();
    QHBoxLayout* createSearchRow(QWidget* page);
    void applySearch();
    void showWholeTree();
    void useModel(QAbstractItemModel* model);
    // The next (step 1) or previous (-1) computer found, from the selected one, round the list.
    void goToFound(int step);
    ResultNode* nodeAt(const QModelIndex& viewIndex) const;
    QModelIndex viewIndexOf(const ResultNode* node) const;
    void updateStatusLine();
    void addTooltips();
    void restorePlacement();
    void savePlacementIfChanged();
    QString placementText() const;
    QRect normalPlace() const;
    QWidget* createSettingsPage();
    QWidget* createOptionsColumn(QWidget* page);
    QWidget* createLinkBox(QWidget* page);
    QWidget* createAnalysisPage();
    QWidget* createBottomPanel();
    void loadControls();
    void bindControls();
    std::vector<std::pair<QWidget*, std::string_view>> optionControls() const;
    void applyExpansion();
    ResultNode* selectedNode() const;
    void accept(ResultNode& node);
    void acknowledgeAndShow(const std::function<void(const std::string&, const std::string&)>& acknowledge);
    void updateMenuActions();
    void withdrawSelected();
    void setEnabledAndColoured(QWidget* widget, bool enabled);
    void placeSaveButton();
    void saveAndClose(const StateValues& state);
    bool saveEverySetting(const StateValues& state);
    void expectActivationAfterBox();

    void showSaveButton();
    void showGauges(bool visible);
    // A question of the person's own action (the window's, not the run's).
    bool askPerson(const std::string& text, bool unattendedAnswer, Question kind);

    // RunEvents
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text, bool unattendedAnswer, Question kind) override;
    void runStarted() override;
    void readingStarted() override;
    void progressChanged(Gauge gauge, int maximum, int position) override;
    void stageChanged(const std::string& text) override;
    void pumpEvents() override;
    void filterTableInUse(bool inUse) override;
    void backgroundStarted() override;
    void backgroundEnded(bool showAgain) override;
    void resultsChanged() override;
    void endProgram() override;
    void saveAndExit(const StateValues& state) override;
    void runFinished() override;

    StartupOptions m_options;
    Dialogs& m_dialogs;
    DesktopServices& m_desktop;
    const Clock& m_clock;
    Settings m_settings;
    // What the next activation of the window follows.
    enum class Activation { AtStartUp, AfterOwnWindow, AfterRunBox, FromElsewhere };
    Activation m_nextActivation = Activation::AtStartUp;
    bool m_saved = false;
    bool m_closeAfterRun = false;   // the person stopped the run to close the window
    bool m_closingByRun = false;    // the run closes the window: nothing is asked
    bool m_runInBackground = false;  // the window is out of the way while the run works
    QString m_titleBeforeBackground;
    Settings m_savedOptions;        // the options as the settings file holds them
    QString m_loadedPlacement;      // the window's place as the settings file holds it
    QElapsedTimer m_sincePump;
    ResultTree m_tree;
    SmartDecoder m_smart;
    SmbFiles m_network;  // UNC check directories; the mapping step connects through it
    CheckRunner m_runner;

    ResultTreeModel* m_treeModel = nullptr;
    ShownTreeModel* m_shownModel = nullptr;
    ComputerSearch m_search;
    QLineEdit* m_searchField = nullptr;
    QComboBox* m_sortBox = nullptr;
    QLabel* m_foundLabel = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_addButton = nullptr;
    FilterTableModel* m_filterModel = nullptr;
    ViewerWindow* m_viewer = nullptr;

    QTabWidget* m_pages = nullptr;
    QWidget* m_resultsPage = nullptr;
    QWidget* m_settingsPage = nullptr;
    QWidget* m_analysisPage = nullptr;
    HistoryPage* m_historyPage = nullptr;
    ExpectedPage* m_expectedPage = nullptr;
    ResultTreeView* m_resultView = nullptr;
    QMenu* m_resultMenu = nullptr;
    QAction* m_showReportAction = nullptr;
    QAction* m_copyLineAction = nullptr;
    QAction* m_amnestyAction = nullptr;
    QAction* m_historyAction = nullptr;
    QAction* m_smartChartAction = nullptr;
    QAction* m_acceptLineAction = nullptr;
    QAction* m_acceptComputerAction = nullptr;
    QAction* m_acceptRolloutAction = nullptr;
    QAction* m_withdrawAction = nullptr;
    FilterGrid* m_filterGrid = nullptr;

    QListWidget* m_directoryList = nullptr;
    PathEdit* m_directoryEdit = nullptr;
    QCheckBox* m_closeIfAllOkBox = nullptr;
    QCheckBox* m_expandTreeBox = nullptr;
    QCheckBox* m_backgroundBox = nullptr;
    QCheckBox* m_useWorkDirBox = nullptr;
    QCheckBox* m_mapDriveBox = nullptr;
    QCheckBox* m_autoRunBox = nullptr;
    QCheckBox* m_noSignatureCheckBox = nullptr;
    QCheckBox* m_deleteOldBox = nullptr;
    QCheckBox* m_deleteSilentlyBox = nullptr;
    QCheckBox* m_copyBeforeDeleteBox = nullptr;
    DaySpinBox* m_deleteAgeBox = nullptr;
    QLabel* m_daysLabel = nullptr;
    PathEdit* m_copyAsideEdit = nullptr;
    PathEdit* m_logFileEdit = nullptr;
    PathEdit* m_smartFileEdit = nullptr;
    PathEdit* m_workDirEdit = nullptr;
    QComboBox* m_driveBox = nullptr;
    QLabel* m_loginLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_loginEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLabel* m_productLink = nullptr;

    QWidget* m_bottomPanel = nullptr;
    QToolButton* m_startButton = nullptr;
    QToolButton* m_saveResultsButton = nullptr;
    QToolButton* m_exitButton = nullptr;
    QProgressBar* m_reportGauge = nullptr;
    QProgressBar* m_directoryGauge = nullptr;
};

}  // namespace corvinax
