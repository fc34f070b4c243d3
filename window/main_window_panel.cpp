// The bottom panel with its buttons and gauges, and the string-analysis page.

#include "window/filter_grid.h"
#include "window/filter_table_model.h"
#include "window/main_window.h"
#include "window/text_codec.h"
#include "findings/node_images.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QHeaderView>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvinax {

using namespace Qt::StringLiterals;

namespace {

// Builds the bottom panel with fixed pixel positions instead of a layout, and the page that edits
// the line filters. createBottomPanel makes the buttons and the two gauges, and eventFilter has
// them placed again when the panel is resized. While a run works, progressChanged feeds the gauges
// and updateStatusLine reads its numbers back from them, so the gauges are also the state behind
// the status text. Without a run that text comes from the runner's last outcome and a fresh walk
// over the result tree.
constexpr int kPanelHeight = 33;
constexpr int kButtonSize = 29;
constexpr int kMargin = 2;
constexpr int kExitGap = 5;

QToolButton* panelButton(QWidget* panel, const QString& name, QStyle::StandardPixmap icon, const QString& hint)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(panel->style()->standardIcon(icon));
    button->setToolTip(hint);
    // A side of 29 in a panel 33 high leaves 2 pixels above and below, which is kMargin.
    button->setFixedSize(kButtonSize, kButtonSize);
    return button;
}

}  // namespace

QWidget* MainWindow::createBottomPanel()
{
    m_bottomPanel = new QWidget(this);
    m_bottomPanel->setObjectName(u"bottomPanel"_s);
    m_bottomPanel->setFixedHeight(kPanelHeight);
    m_startButton = panelButton(m_bottomPanel, u"startButton"_s, QStyle::SP_MediaPlay, u"Запустить проверку"_s);
    m_saveResultsButton = panelButton(m_bottomPanel, u"saveResultsButton"_s, QStyle::SP_DialogSaveButton, u"Сохранить... "_s);
    m_exitButton = panelButton(m_bottomPanel, u"exitButton"_s, QStyle::SP_DialogCloseButton, u"Сохранить и выйти"_s);
    m_saveResultsButton->hide();
    connect(m_startButton, &QToolButton::clicked, this, &MainWindow::startCheck);
    connect(m_saveResultsButton, &QToolButton::clicked, this, &MainWindow::saveResults);
    // A lambda, because saveAndExit is overloaded: the slot without arguments is meant here, not
    // the run's event that brings a state.
    connect(m_exitButton, &QToolButton::clicked, this, [this] { saveAndExit(); });
    // Walks the addresses of the two fields so that each new bar lands in its member. The range
    // starts at -1 because positions count from 0: position 0 with maximum 9 already fills a
    // tenth. It also keeps the bar from the range 0 to 0, which QProgressBar draws as an endless
    // busy sign.
    for (QProgressBar** gauge : {&m_reportGauge, &m_directoryGauge}) {
        *gauge = new QProgressBar(m_bottomPanel);
        (*gauge)->setObjectName(gauge == &m_reportGauge ? u"reportGauge"_s : u"directoryGauge"_s);
        (*gauge)->setRange(-1, 0);
        (*gauge)->setValue(0);
        (*gauge)->setTextVisible(false);
        QPalette colours = (*gauge)->palette();
        // setColor without a group sets all groups, so the bars keep the active highlight colour
        // while the window is inactive or disabled.
        colours.setColor(QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
        (*gauge)->setPalette(colours);
        (*gauge)->hide();
    }
    m_startButton->move(kMargin, kMargin);
    m_saveResultsButton->move(kMargin + kButtonSize + kMargin, kMargin);
    // Installed last: layOutBottomPanel uses the buttons and both gauges, which must exist by the
    // first resize.
    m_bottomPanel->installEventFilter(this);
    return m_bottomPanel;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bottomPanel && event->type() == QEvent::Resize)
        layOutBottomPanel();
    // The resize is only observed; the panel still gets the event itself.
    return QMainWindow::eventFilter(watched, event);
}

// The exit button keeps 5 pixels from the right edge; the gauges take the room between.
void MainWindow::layOutBottomPanel()
{
    // The exit button goes first, since the gauges' width is measured from its new x. In a panel
    // 600 wide it stands at 600 - 29 - 5 = 566.
    m_exitButton->move(m_bottomPanel->width() - m_exitButton->width() - kExitGap, kMargin);
    int left = kMargin + kButtonSize + kMargin;
    // isVisibleTo asks whether the button would show if the panel did, so the sum is right even
    // before the window is on screen. With the button at x = 33, left becomes 64 here and 72 after
    // the gap.
    if (m_saveResultsButton->isVisibleTo(m_bottomPanel))
        left = m_saveResultsButton->x() + kButtonSize + kMargin;
    left += 4 * kMargin;
    // With left at 41 and the exit button at 566 the gauges are 566 - 8 - 41 = 517 wide. The floor
    // of 10 keeps the width positive in a very narrow window.
    const int width = std::max(m_exitButton->x() - 4 * kMargin - left, 10);
    // (33 - 6) / 2 gives 13: one gauge runs from y = 2, the other from y = 17.
    const int height = (kPanelHeight - 3 * kMargin) / 2;
    m_reportGauge->setGeometry(left, kMargin, width, height);
    m_directoryGauge->setGeometry(left, 2 * kMargin + height, width, height);
}

// After a run the save button takes the start button's place.
void MainWindow::showSaveButton()
{
    // Placed before the layout call, which reads the button's x to find where the gauges begin.
    placeSaveButton();
    m_saveResultsButton->show();
    layOutBottomPanel();
}

// In the start button's place while that is hidden, else at its own place right of it.
void MainWindow::placeSaveButton()
{
    // Gives x = 33 beside a visible start button and x = 2 in its place.
    const int x = m_startButton->isVisibleTo(m_bottomPanel) ? m_startButton->x() + kButtonSize + kMargin
                                                         : m_startButton->x();
    m_saveResultsButton->move(x, kMargin);
}

void MainWindow::showGauges(bool visible)
{
    m_reportGauge->setVisible(visible);
    m_directoryGauge->setVisible(visible);
}

namespace {

struct FindingCounts {
    int computers = 0;  // with changes, in the directories
    int critical = 0;   // with a critical S.M.A.R.T. reading still to look at
    int warnings = 0;   // with a warning reading, and none critical
};

// Counts computers, not lines: each adds at most one to critical or warnings, whatever number of
// disks report. Fleet views are left out, so a computer that is also listed under a rollout is not
// counted twice.
FindingCounts countFindings(const ResultTree& tree)
{
    FindingCounts counts;
    for (const auto& top : tree.topLevel()) {
        if (isFleetView(*top))
            continue;
        for (const auto& child : top->children()) {
            if (child->imageIndex != kImageComputer)
                continue;
            ++counts.computers;
            // Once critical is found, later lines cannot replace it. A computer with a warning
            // line and a critical one therefore adds to critical alone.
            std::string worst;
            for (const auto& line : child->children()) {
                if (isFinding(*line) && line->data && line->data->smart && worst != "critical" &&
                    !line->data->smart->severity.empty())
                    worst = line->data->smart->severity;
            }
            counts.critical += worst == "critical";
            counts.warnings += worst == "warning";
        }
    }
    return counts;
}

}  // namespace

// During a run: how far it got; afterwards: what the tree holds, each kind with its own noun.
void MainWindow::updateStatusLine()
{
    if (m_runner.running()) {
        // With one directory the second gauge follows the reports, as the first one does.
        const int directories = std::max(static_cast<int>(m_settings.checkDirs.size()), 1);
        // The gauge holds a position from 0, so value 1 of 3 directories reads as directory 2. The
        // clamp keeps a value of -1 or one past the end within 1 to 3.
        const int directory = directories == 1 ? 1 : std::clamp(m_directoryGauge->value() + 1, 1, directories);
        m_statusText->setText(u"Проверка: отчёт %1 из %2, каталог %3 из %4"_s.arg(m_reportGauge->value() + 1)
                                  .arg(m_reportGauge->maximum() + 1)
                                  .arg(directory)
                                  .arg(directories));
        return;
    }
    // Counted anew at each call, so lines accepted or taken back since the run are looked at as
    // they stand now.
    const FindingCounts counts = countFindings(m_tree);
    const CheckRunner::Outcome& last = m_runner.lastOutcome();
    QString text = u"Компьютеров с изменениями: %1"_s.arg(counts.computers);
    if (last.ran)
        text += u", нарушителей: %1"_s.arg(last.violators);
    if (last.ran && last.rollouts > 0)
        text += u", вне массовых: %1, массовых изменений: %2"_s.arg(last.outliers).arg(last.rollouts);
    if (counts.critical > 0)
        text += u", критических S.M.A.R.T.: %1"_s.arg(counts.critical);
    if (counts.warnings > 0)
        text += u", предупреждений S.M.A.R.T.: %1"_s.arg(counts.warnings);
    if (last.stoppedByPerson)
        text += u" (проверка прервана)"_s;
    m_statusText->setText(text);
}

void MainWindow::progressChanged(Gauge gauge, int maximum, int position)
{
    QProgressBar* bar = gauge == Gauge::Reports ? m_reportGauge : m_directoryGauge;
    // Setting a value makes the bar compose its text to see whether it must be redrawn: a bar that
    // cannot be seen (the window of an unattended run is never shown) is left alone.
    if (!bar->isVisible())
        return;
    // The range is set before the value, because QProgressBar ignores a value outside its current
    // range. The maximum is held at -1 or more so that it never falls below the minimum.
    bar->setRange(-1, std::max(maximum, -1));
    bar->setValue(position);
    // Must follow setValue: the status text reads the position from the bars.
    updateStatusLine();
}

QWidget* MainWindow::createAnalysisPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"analysisPage"_s);
    m_filterModel = new FilterTableModel(m_settings.filters, this);
    m_filterGrid = new FilterGrid(page);
    m_filterGrid->setObjectName(u"filterGrid"_s);
    m_filterGrid->setModel(m_filterModel);
    m_filterGrid->setColumnWidth(FilterTableModel::TextColumn, 606);
    m_filterGrid->setColumnWidth(FilterTableModel::ModeColumn, 160);
    // The grid asks through this callback before it deletes a row. The unattended answer is false,
    // which keeps the row when nobody is there to reply.
    m_filterGrid->setConfirmDeletion([this](const QString& text) {
        return askPerson(toCp1251(u"Удалить строку \u00AB"_s + text + u"\u00BB?"_s), false, Question::Confirmation);
    });
    auto* insert = new QPushButton(u"&Вставить строку"_s, page);
    insert->setObjectName(u"insertRowButton"_s);
    insert->setToolTip(u"Новая строка перед текущей (Insert); стрелка вниз на последней строке - в конце"_s);
    auto* remove = new QPushButton(u"Уд&алить строку"_s, page);
    remove->setObjectName(u"deleteRowButton"_s);
    remove->setToolTip(u"Удалить текущую строку (Ctrl+Del)"_s);
    connect(insert, &QPushButton::clicked, m_filterGrid, [this] {
        // The click moved the focus to the button; it goes back to the grid so that the person can
        // type on in the table.
        m_filterGrid->setFocus();
        m_filterGrid->insertRowBeforeCurrent();
    });
    connect(remove, &QPushButton::clicked, m_filterGrid, [this] {
        m_filterGrid->setFocus();
        m_filterGrid->deleteCurrentRow();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(insert);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the grid all spare height; the buttons keep their own.
    layout->addWidget(m_filterGrid, 1);
    layout->addLayout(buttons);
    return page;
}

}  // namespace corvinax
