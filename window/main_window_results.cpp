// The results page: the result tree, its menu and the actions on the selected node.

#include "window/desktop_services.h"
#include "window/history_page.h"
#include "window/main_window.h"
#include "platform/paths.h"

#include "window/history_page.h"
#include "window/shown_tree_model.h"
#include "window/smart_chart.h"
#include "window/result_tree_model.h"
#include "window/result_tree_view.h"
#include "window/text_codec.h"
#include "window/viewer_window.h"
#include "check/acknowledge.h"
#include "output/result_actions.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/date_text.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QGuiApplication>
#include <QMenu>
#include <QVBoxLayout>

#include <unordered_set>

namespace corvinax {

using namespace Qt::StringLiterals;

// Shows the run's result tree in one view that switches between two models: the whole tree, and a
// searched or sorted selection of its computers. Both models hand out the same ResultNode objects,
// so selection and expansion carry over from one to the other as node pointers, while an index is
// good only for the model that made it. The menu's actions start from the selected node, and
// changes to acceptances go through acknowledgeAndShow, which writes the history and redraws.
// Searching, accepting and taking back are held off while a run is working on the tree.
QWidget* MainWindow::createResultsPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"resultsPage"_s);
    m_treeModel = new ResultTreeModel(m_tree, this);
    m_resultView = new ResultTreeView(page);
    m_resultView->setObjectName(u"resultView"_s);
    m_resultView->setModel(m_treeModel);
    // Connected after setModel, which gives the view a new selection model; useModel has to repeat
    // this connection for the same reason.
    connect(m_resultView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentNodeChanged(current); });
    connect(m_resultView, &QTreeView::doubleClicked, this, &MainWindow::nodeDoubleClicked);
    connect(m_resultView, &ResultTreeView::enterPressed, this, &MainWindow::showReport);
    // What the person opened or closed stays so after the next run, which shows its own nodes only
    // as the expand option says.
    const auto remember = [this](bool expanded) {
        // Returns the slot for one direction, so that both signals share the code. It writes the
        // flag into the node itself, which outlives a change of model and is what applyExpansion
        // reads later.
        return [this, expanded](const QModelIndex& index) {
            if (ResultNode* node = nodeAt(index))
                node->expanded = expanded;
        };
    };
    connect(m_resultView, &QTreeView::expanded, this, remember(true));
    connect(m_resultView, &QTreeView::collapsed, this, remember(false));

    m_resultMenu = new QMenu(this);
    m_resultMenu->setObjectName(u"resultMenu"_s);
    m_showReportAction = m_resultMenu->addAction(u"Просмотреть конфигурацию !"_s, this, &MainWindow::showReport);
    m_showReportAction->setShortcut(Qt::Key_F1);
    m_copyLineAction = m_resultMenu->addAction(u"Скопировать строку"_s, this, &MainWindow::copyLine);
    m_copyLineAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_amnestyAction = m_resultMenu->addAction(u"Амнистия !"_s, this, &MainWindow::askAndGrantAmnesty);
    m_historyAction = m_resultMenu->addAction(u"История компьютера"_s, this, &MainWindow::showComputerHistory);
    m_smartChartAction = m_resultMenu->addAction(u"График S.M.A.R.T."_s, this, &MainWindow::showSmartChart);
    m_acceptLineAction = m_resultMenu->addAction(u"Принять изменение"_s, this, &MainWindow::acceptSelectedLine);
    m_acceptComputerAction =
        m_resultMenu->addAction(u"Принять всё по компьютеру"_s, this, &MainWindow::acceptSelectedComputer);
    m_acceptRolloutAction =
        m_resultMenu->addAction(u"Принять массовое изменение"_s, this, &MainWindow::acceptSelectedRollout);
    m_withdrawAction = m_resultMenu->addAction(u"Отменить принятие"_s, this, &MainWindow::withdrawSelected);
    // The entries are judged just before the menu opens, since selection, settings and run may
    // have changed since the last time.
    connect(m_resultMenu, &QMenu::aboutToShow, this, &MainWindow::updateMenuActions);
    for (QAction* item : {m_showReportAction, m_copyLineAction, m_amnestyAction, m_historyAction, m_smartChartAction,
                          m_acceptLineAction, m_acceptComputerAction, m_acceptRolloutAction, m_withdrawAction}) {
        // The actions belong to the view as well, and their keys work only while it has the focus.
        // With a wider context Ctrl+C in the search field would compete with copying the result
        // line.
        item->setShortcutContext(Qt::WidgetShortcut);
        m_resultView->addAction(item);
    }
    m_showReportAction->setObjectName(u"showReportAction"_s);
    m_copyLineAction->setObjectName(u"copyLineAction"_s);
    m_amnestyAction->setObjectName(u"amnestyAction"_s);
    m_historyAction->setObjectName(u"historyAction"_s);
    m_smartChartAction->setObjectName(u"smartChartAction"_s);
    m_acceptLineAction->setObjectName(u"acceptLineAction"_s);
    m_acceptComputerAction->setObjectName(u"acceptComputerAction"_s);
    m_acceptRolloutAction->setObjectName(u"acceptRolloutAction"_s);
    m_withdrawAction->setObjectName(u"withdrawAction"_s);
    // A scroll area reports the point in its viewport's coordinates, so the viewport must do the
    // mapping; the view's own mapping would be off by its frame.
    connect(m_resultView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_resultMenu->popup(m_resultView->viewport()->mapToGlobal(at)); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Comes after m_treeModel is made, because the shown model is built on it.
    layout->addLayout(createSearchRow(page));
    layout->addWidget(m_resultView);
    return page;
}

// Finding a computer among thousands: a search over names, users, MAC addresses and lines, and
// the order of the computers in each directory.
QHBoxLayout* MainWindow::createSearchRow(QWidget* page)
{
    m_shownModel = new ShownTreeModel(*m_treeModel, this);
    // A change in the tree is passed on as a change of all top rows of the shown model, without
    // working out which of them it touched. With no rows there is no last index to name, hence the
    // check.
    connect(m_treeModel, &QAbstractItemModel::dataChanged, m_shownModel, [this] {
        if (m_shownModel->rowCount() > 0)
            Q_EMIT m_shownModel->dataChanged(m_shownModel->index(0, 0),
                                             m_shownModel->index(m_shownModel->rowCount() - 1, 0));
    });
    m_searchField = new QLineEdit(page);
    m_searchField->setObjectName(u"searchField"_s);
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setPlaceholderText(u"Найти компьютер: имя, пользователь, MAC или строка (Ctrl+F, далее F3)"_s);
    m_searchField->setToolTip(u"Показывает только компьютеры, у которых имя, пользователь, MAC-адрес или\n"
                              u"одна из строк содержит этот текст (без учёта регистра);\n"
                              u"F3 - следующий найденный, Shift+F3 - предыдущий"_s);
    m_searchField->setMinimumWidth(m_searchField->fontMetrics().averageCharWidth() * 12);
    m_sortBox = new QComboBox(page);
    m_sortBox->setObjectName(u"sortBox"_s);
    // The order of these entries must follow ComputerOrder: applySearch casts the index of the
    // entry straight to it.
    m_sortBox->addItems(
        {u"По порядку каталогов"_s, u"По имени компьютера"_s, u"Сначала новые изменения"_s, u"По важности"_s});
    m_sortBox->setToolTip(u"Порядок компьютеров в каждом каталоге"_s);
    // The box is sized for 10 characters instead of its longest entry, which leaves the room to
    // the search field.
    m_sortBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_sortBox->setMinimumContentsLength(10);
    m_foundLabel = new QLabel(page);
    m_foundLabel->setObjectName(u"foundLabel"_s);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        // The page comes first, because a field on a hidden page cannot take the keyboard focus.
        m_pages->setCurrentWidget(m_resultsPage);
        m_searchField->setFocus();
        m_searchField->selectAll();
    });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, [this] { goToFound(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, [this] { goToFound(-1); });
    // Connected once the widgets are complete. Filling the sort box moves its index from -1 to 0,
    // which would otherwise run applySearch before m_foundLabel exists.
    connect(m_searchField, &QLineEdit::textChanged, this, &MainWindow::applySearch);
    connect(m_sortBox, &QComboBox::currentIndexChanged, this, &MainWindow::applySearch);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 0);
    row->addWidget(m_searchField, 1);
    row->addWidget(m_sortBox);
    row->addWidget(m_foundLabel);
    return row;
}

void MainWindow::useModel(QAbstractItemModel* model)
{
    // Setting the same model again would throw away the selection and the opened nodes.
    if (m_resultView->model() == model)
        return;
    QItemSelectionModel* previous = m_resultView->selectionModel();
    m_resultView->setModel(model);
    // The view leaves its former selection model to whoever made it.
    if (previous)
        previous->deleteLater();
    // The former connection was to the former selection model; without a new one m_tree would stop
    // hearing of the selected node.
    connect(m_resultView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentNodeChanged(current); });
}

// The tree as the run left it, the selected node kept: an emptied search field shows it at once.
void MainWindow::showWholeTree()
{
    // Taken as a node before the switch, because the current index belongs to the model the view
    // is about to leave.
    ResultNode* selected = selectedNode();
    useModel(m_treeModel);
    // Emptied only after the view has left it.
    m_shownModel->clear();
    // A view forgets what was open when its model changes, so it is restored from the nodes' flags
    // before the selection is scrolled to.
    applyExpansion();
    if (const QModelIndex at = viewIndexOf(selected); at.isValid()) {
        m_resultView->setCurrentIndex(at);
        m_resultView->scrollTo(at);
    }
    m_foundLabel->clear();
    updateStatusLine();
}

// A search or an order puts the shown model between the tree and its view; each key asks the
// prepared search, which narrows from what the previous key found, and shows only what it found,
// the first computer selected and in sight. Never while a run adds nodes.
void MainWindow::applySearch()
{
    if (m_runner.running())
        return;
    const QString text = m_searchField->text().trimmed();
    // A box without a current entry gives -1, which is taken as the first order.
    const auto order = static_cast<ComputerOrder>(std::max(m_sortBox->currentIndex(), 0));
    if (text.isEmpty() && order == ComputerOrder::AsListed) {
        showWholeTree();
        return;
    }
    // Read before the models change; with an order alone, this node stays selected.
    ResultNode* selected = selectedNode();
    // Prepared on first use and kept, so that the following keys do not go through the whole tree
    // again.
    if (!m_search.prepared())
        m_search.prepare(m_tree);
    const bool changed = m_shownModel->show(m_search, text, order);
    m_foundLabel->setText(text.isEmpty() ? QString() : u"Найдено: %1"_s.arg(m_search.found()));
    // The same result in the same view leaves scrolling, selection and opened nodes as they are.
    // Both conditions are needed: an unchanged result must still be shown if the view is on the
    // whole tree.
    if (!changed && m_resultView->model() == m_shownModel)
        return;
    useModel(m_shownModel);
    applyExpansion();
    if (!text.isEmpty()) {
        // The directories of what was found are opened even if the person had closed them, or the
        // matches would stay out of sight.
        QModelIndexList parents;
        for (const ResultNode* parent : m_shownModel->parentsShown())
            parents << m_shownModel->indexOf(parent);
        m_resultView->expandAll(parents);
        const auto& found = m_shownModel->computersShown();
        // With nothing found there is no node to select. The cast only fits the type of selected;
        // the node is used for a lookup and not changed.
        selected = found.empty() ? nullptr : const_cast<ResultNode*>(found.front());
    }
    if (const QModelIndex at = viewIndexOf(selected); at.isValid()) {
        m_resultView->setCurrentIndex(at);
        m_resultView->scrollTo(at);
    }
    updateStatusLine();
}

void MainWindow::goToFound(int step)
{
    // Moves only through the results of a text search; a changed order alone gives nothing to step
    // through.
    if (m_resultView->model() != m_shownModel || m_searchField->text().trimmed().isEmpty())
        return;
    const auto& found = m_shownModel->computersShown();
    if (found.empty())
        return;
    const ResultNode* at = selectedNode();
    // From a line below a computer the step starts at that computer, since the list holds
    // computers only.
    if (at && at->level() >= 2)
        at = computerOf(*at);
    const auto here = std::find(found.begin(), found.end(), at);
    const auto size = static_cast<std::ptrdiff_t>(found.size());
    // Goes round at both ends. With 5 found, forward from place 4 gives (4 + 1 + 5) % 5 = 0, and
    // back from place 0 gives (0 - 1 + 5) % 5 = 4; without the added size that remainder would be
    // -1. If the selected node is not in the list, F3 starts at the first and Shift+F3 at the
    // last.
    const std::ptrdiff_t place =
        here == found.end() ? (step > 0 ? 0 : size - 1) : ((here - found.begin()) + step + size) % size;
    const QModelIndex index = m_shownModel->indexOf(found[static_cast<std::size_t>(place)]);
    m_resultView->setCurrentIndex(index);
    m_resultView->scrollTo(index);
}

// An index means something only to the model that made it, so the model now in the view is the one
// to ask. Use this for any index from the view, and viewIndexOf for the way back.
ResultNode* MainWindow::nodeAt(const QModelIndex& viewIndex) const
{
    return m_resultView->model() == m_shownModel ? m_shownModel->node(viewIndex) : m_treeModel->node(viewIndex);
}

QModelIndex MainWindow::viewIndexOf(const ResultNode* node) const
{
    return m_resultView->model() == m_shownModel ? m_shownModel->indexOf(node) : m_treeModel->indexOf(node);
}

ResultNode* MainWindow::selectedNode() const
{
    return nodeAt(m_resultView->currentIndex());
}

// The computer of the selected node is found by its report: the directory it was listed in and the
// report's name under it, as the history keeps them.
std::optional<std::pair<std::string, std::string>> MainWindow::selectedReport() const
{
    const ResultNode* node = selectedNode();
    // A computer listed under a rollout answers for the computer it stands for.
    if (node && node->data && node->data->standsFor)
        node = node->data->standsFor;
    // Climbs until the parent is a top node: from a line, however deep, to the computer under its
    // directory.
    while (node && node->parent() && node->parent()->parent())
        node = node->parent();
    if (!node || !node->parent())
        return std::nullopt;  // a line of the run, not of a computer
    const std::string& directory = node->parent()->text;
    const std::string& report = reportPathOf(*node);
    // As the run joined them: a directory that ends in a separator gets no second one.
    const std::string prefix = joinPath(directory, "");
    if (report.size() <= prefix.size() || !report.starts_with(prefix))
        return std::nullopt;
    return std::pair{directory, report.substr(prefix.size())};
}

void MainWindow::showComputerHistory()
{
    if (const auto report = selectedReport()) {
        // The page is switched only when there is a report, so a node without a computer leaves
        // the person where they were.
        m_pages->setCurrentWidget(m_historyPage);
        m_historyPage->showComputer(report->first, report->second);
    }
}

// The disks of the selected computer, the disk of a selected S.M.A.R.T. line shown first.
void MainWindow::showSmartChart()
{
    const auto report = selectedReport();
    if (!report)
        return;
    try {
        HistoryStore store(m_settings.historyFile, HistoryStore::Open::ExistingOnly);
        const std::optional<HistoryComputerRow> computer = store.computer(report->first, report->second);
        const ResultNode* line = selectedNode();
        // Empty for a selected node without S.M.A.R.T. data, which asks for no particular disk
        // first.
        const std::string disk = line && line->data && line->data->smart ? line->data->smart->disk : std::string();
        // A computer unknown to the history and one without readings get the same message; a store
        // that fails is reported with its own text below.
        if (!computer || !openSmartChart(store, *computer, disk))
            showMessage(toCp1251(u"В истории нет показаний S.M.A.R.T. этого компьютера"_s));
    } catch (const Error& error) {
        showMessage(error.what());
    }
}

// Finds the computer by its id in the history instead of the selected node, so it works for one
// that the tree does not hold. No disk is named to come first.
void MainWindow::showSmartChartOf(qint64 computerId)
{
    try {
        HistoryStore store(m_settings.historyFile, HistoryStore::Open::ExistingOnly);
        const std::optional<HistoryComputerRow> computer = store.computerById(computerId);
        if (!computer || !openSmartChart(store, *computer, {}))
            showMessage(toCp1251(u"В истории нет показаний S.M.A.R.T. этого компьютера"_s));
    } catch (const Error& error) {
        showMessage(error.what());
    }
}

bool MainWindow::openSmartChart(HistoryStore& store, const HistoryComputerRow& computer, const std::string& disk)
{
    const std::vector<DiskReading> readings = store.readings(computer.id);
    // Told to the caller by false, so that no empty chart opens and the caller chooses the
    // message.
    if (readings.empty())
        return false;
    auto* dialog = new SmartChartDialog(fromCp1251(computer.computerName), readings, disk, m_smart.rules(),
                                        [this](int attribute) { return smartAttributeName(m_smart, attribute); },
                                        this);
    // open() returns at once and the dialog deletes itself when closed. The caller's store is gone
    // by then, which is why the readings are fetched beforehand; the attribute names come from
    // m_smart, which belongs to the window that owns the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return true;
}

void MainWindow::currentNodeChanged(const QModelIndex& current)
{
    // Hands the selection to the tree as a node, so that it does not depend on which model the
    // view shows.
    m_tree.select(nodeAt(current));
}

// What the person (or the expand option) opened, among the nodes the view shows.
void MainWindow::applyExpansion()
{
    QModelIndexList expanded;
    const QAbstractItemModel* model = m_resultView->model();
    // A list of nodes still to visit replaces recursion, starting at the invisible root. Only
    // children of open nodes are visited, so a node marked open inside a closed one is left for
    // later.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        const int rows = model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const ResultNode* node = nodeAt(index);
            if (node && node->expanded && node->hasChildren()) {
                expanded << index;
                pending.push_back(index);
            }
        }
    }
    // Opened in one call after the walk, so the view does not change while its rows are being
    // read.
    m_resultView->expandAll(expanded);
}

// A node with children only opens or closes on a double click, as the tree does by itself.
void MainWindow::nodeDoubleClicked(const QModelIndex& index)
{
    const ResultNode* node = nodeAt(index);
    if (node && !node->hasChildren())
        showReport();
}

void MainWindow::showReport()
{
    ResultNode* node = selectedNode();
    // A node without a report, such as a rollout, opens nothing, also when Enter or F1 was pressed
    // on it.
    if (!node || reportPathOf(*node).empty())
        return;
    m_viewer->setSource(node, m_settings.expandTree);
    // Set before exec(), which returns only when the viewer is closed: the main window can become
    // active again before the next statement would run.
    m_nextActivation = Activation::AfterOwnWindow;
    m_viewer->exec();
}

void MainWindow::copyLine()
{
    if (const ResultNode* node = selectedNode())
        QGuiApplication::clipboard()->setText(fromCp1251(node->text));
}

void MainWindow::askAndGrantAmnesty()
{
    ResultNode* node = selectedNode();
    if (!node)
        return;
    // The first top node is told apart by identity, not by its text. A selected node proves that
    // the list is not empty, so front() is valid.
    const bool first = node == m_tree.topLevel().front().get();
    const NodeData* report = reportDataOf(*node);
    if (!amnestyApplies(first ? 0 : 1, report, &m_network))
        return;
    // Asked only once the amnesty is known to apply. The unattended answer is false, so sections
    // are never removed without a person's consent.
    if (!askPerson(toCp1251(u"Удалить секции [Config changes],[Post_Accounts] и [Remote Access] ?"_s), false,
                  Question::Confirmation))
        return;
    try {
        grantAmnesty(*report, &m_network);
    } catch (const Error& error) {
        showMessage(error.what());
        // Leaves here, so that the message of success follows only an amnesty that went through.
        return;
    }
    showMessage(toCp1251(u"Готово!"_s));
}

// Each entry of the menu only where it can act: a rollout's node has no report to show, no
// amnesty and no history of its own. Accepting and taking back need the history, where the
// acceptance is kept, and a line to accept or take back; a run that writes the history and changes
// the tree makes them wait for its end.
void MainWindow::updateMenuActions()
{
    const ResultNode* node = selectedNode();
    // Covers the entries that write the history. Looking at the history and the chart tests the
    // file name alone and stays possible during a run.
    const bool history = !m_settings.historyFile.empty() && !m_runner.running();
    // The node whose acceptances count for the whole computer: the computer above a line, else the
    // node itself.
    const ResultNode* computer = node && node->level() >= 2 ? computerOf(*node) : node;
    const NodeData* report = node ? reportDataOf(*node) : nullptr;
    const bool ofComputer = selectedReport().has_value();
    m_showReportAction->setEnabled(node && !reportPathOf(*node).empty());
    m_copyLineAction->setEnabled(node != nullptr);
    m_amnestyAction->setEnabled(report && !report->reportPath.empty() && !m_runner.running());
    m_historyAction->setEnabled(ofComputer && !m_settings.historyFile.empty());
    m_smartChartAction->setEnabled(ofComputer && !m_settings.historyFile.empty());
    const bool fleet = node && isFleetView(*node);
    // The empty name and time are placeholders: the list is built only to see whether it holds
    // anything to accept.
    m_acceptLineAction->setEnabled(history && !fleet && node && node->level() >= 2 &&
                                   !acknowledgementsOf(*node, {}, {}).empty());
    // Also enabled on a single line, which then stands for its computer, as acceptSelectedComputer
    // reads it.
    m_acceptComputerAction->setEnabled(history && !fleet && computer && computer->level() == 1 &&
                                       !acknowledgementsOf(*computer, {}, {}).empty());
    // Not limited to fleet views: a line under a computer that belongs to a rollout can accept the
    // whole of it.
    m_acceptRolloutAction->setEnabled(history && node && rolloutOf(*node) != 0);
    const bool rolloutNode = fleet && rolloutOf(*node) != 0;
    // On a rollout's node the whole tree is searched for accepted lines of that rollout. Elsewhere
    // only the node is asked, and top nodes are left out, so one click cannot take back a whole
    // directory.
    m_withdrawAction->setEnabled(history && node &&
                                 (rolloutNode ? hasAcknowledged(m_tree, rolloutOf(*node))
                                              : !fleet && node->level() >= 1 && hasAcknowledged(*node)));
}

void MainWindow::withdrawSelected()
{
    ResultNode* node = selectedNode();
    // Tested again, because the menu judged its entries when it opened and a run may have begun
    // since.
    if (!node || m_runner.running() || m_settings.historyFile.empty())
        return;
    acknowledgeAndShow([&](const std::string& who, const std::string& when) {
        // A rollout's node takes back the acceptance on all computers of the rollout, another node
        // outside the fleet views only its own. A fleet node without a rollout changes nothing.
        if (isFleetView(*node) && rolloutOf(*node) != 0)
            withdrawRollout(m_tree, rolloutOf(*node), m_settings.historyFile, who, when);
        else if (!isFleetView(*node))
            withdrawNode(*node, m_settings.historyFile, who, when);
    });
}

void MainWindow::acceptSelectedLine()
{
    // Level 0 is a top node and level 1 a computer, so only lines from level 2 down are accepted
    // here.
    if (ResultNode* node = selectedNode(); node && node->level() >= 2)
        accept(*node);
}

void MainWindow::acceptSelectedComputer()
{
    ResultNode* node = selectedNode();
    if (node && node->level() >= 2)
        node = computerOf(*node);
    if (!node || node->level() != 1 || isFleetView(*node))
        return;
    // Counted before anything is written, for the question. A single line is accepted without
    // asking; with 2 or more the person sees the number first.
    const std::size_t lines = acknowledgementsOf(*node, {}, {}).size();
    if (lines > 1 && !askPerson(toCp1251(u"Принять все изменения компьютера (%1)?"_s.arg(lines)), false,
                                Question::Confirmation))
        return;
    accept(*node);
}

void MainWindow::acceptSelectedRollout()
{
    const ResultNode* node = selectedNode();
    if (!node || rolloutOf(*node) == 0 || m_runner.running() || m_settings.historyFile.empty())
        return;
    const int rollout = rolloutOf(*node);
    // A set, so that a computer with several lines of the rollout counts once: two lines on one
    // computer and one on another make 2. Lines in fleet views are skipped, as they repeat
    // computers already listed in their directories.
    std::unordered_set<const ResultNode*> computers;
    m_tree.forEachInDisplayOrder([&](ResultNode& line) {
        if (rolloutOf(line) == rollout && !isFleetView(line) && isFinding(line) && line.level() >= 2)
            computers.insert(computerOf(line));
    });
    if (computers.size() > 1 && !askPerson(toCp1251(u"Принять массовое изменение на всех его компьютерах (%1)?"_s.arg(computers.size())),
                                    false, Question::Confirmation))
        return;
    acknowledgeAndShow([&](const std::string& who, const std::string& when) {
        acknowledgeRollout(m_tree, rollout, m_settings.historyFile, who, when);
    });
}

// Kept in the history by the local user at this moment; the tree shows it grey at once, or the
// reason it could not be kept is said.
void MainWindow::acknowledgeAndShow(const std::function<void(const std::string&, const std::string&)>& acknowledge)
{
    try {
        // Name and time are taken once, so all lines accepted in one action carry the same.
        acknowledge(localUserName(), sortableDateTime(m_clock.now()));
    } catch (const Error& error) {
        showMessage(error.what());
        // A failed write leaves before the redraw.
        return;
    }
    // The prepared search is told first, so that the next search or order goes by the new standing
    // of the lines.
    m_search.standingChanged();
    m_treeModel->refresh();
    // The shown model's rows may be one directory: the whole view is drawn again.
    m_resultView->viewport()->update();
    updateStatusLine();
}

void MainWindow::accept(ResultNode& node)
{
    if (m_runner.running())
        return;
    // Said aloud, since the person would otherwise take the line for accepted while nothing could
    // remember it.
    if (m_settings.historyFile.empty()) {
        showMessage(toCp1251(u"История не ведётся (HistoryFile= пуст): принятое изменение негде запомнить"_s));
        return;
    }
    acknowledgeAndShow([&](const std::string& who, const std::string& when) {
        acknowledgeNode(node, m_settings.historyFile, who, when);
    });
}

void MainWindow::saveResults()
{
    const QString suggested = u"corvinax-"_s + fromCp1251(formatDateTime(m_clock.now()).substr(0, 10)) + u".txt"_s;
    const QString chosen = m_desktop.chooseSaveFile(
        this, u"Результаты проверки (*.txt);;Результаты проверки в UTF-8 (*.utf8.txt);;Все файлы (*)"_s, u"txt"_s,
        suggested);
    // An empty name means the dialog was cancelled, and nothing is written.
    if (chosen.isEmpty())
        return;
    try {
        // A name that ends in ".utf8.txt" asks for the text as most tools read it today.
        const bool utf8 = chosen.endsWith(u".utf8.txt"_s, Qt::CaseInsensitive);
        // Only the end of the name decides, in any case of letters: out.UTF8.TXT is written in
        // UTF-8, out.txt in code page 1251. The filter picked in the dialog is not asked.
        saveResultTree(m_tree, toCp1251(chosen), &m_network, utf8 ? TextEncoding::Utf8 : TextEncoding::Cp1251);
    } catch (const Error& error) {
        showMessage(error.what());
    }
}

}  // namespace corvinax
