/*
 * Shows kept changes in one tree that serves two views: a single computer's timeline and the hits
 * of a search. The methods that need the history open a store of their own through open(), which
 * puts the reason on the page when it fails. The timeline is read and built in the page's thread;
 * a search runs in a worker that fills a shared Answer, and the thread's finished signal brings it
 * back to showAnswer. Both views raise m_searches, so the one asked for last owns the tree and an
 * older answer is dropped.
 */
#include "window/history_page.h"

#include "window/elided_label.h"
#include "window/text_codec.h"
#include "check/smart_decoder.h"
#include "check/smart_rules.h"
#include "history/history_store.h"
#include "platform/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>

namespace corvinax {

using namespace Qt::StringLiterals;

namespace {

// Holds the computer's id on entries of the computer list and on change lines. Day nodes carry no
// value under it, which is how hitActivated tells them from lines.
constexpr int kComputerRole = Qt::UserRole + 1;
constexpr std::size_t kShownHits = 1000;  // the count says how many there are in all

// The order must match the header labels set in the constructor.
enum Column { TimeColumn, ComputerColumn, TextColumn, RunColumn };

// "2026-12-07 08:00:01" as "07.12.2026 08:00:01".
QString shownTime(const std::string& sortable)
{
    // Too short to hold a full date and time: shown as it is, since substr throws when it starts
    // past the end of the text.
    if (sortable.size() < 19)
        return fromCp1251(sortable);
    return fromCp1251(sortable.substr(8, 2) + "." + sortable.substr(5, 2) + "." + sortable.substr(0, 4) + " " +
                      sortable.substr(11, 8));
}

// The listed name stands in for an empty computer name; an empty user or MAC is left out together
// with its comma.
QString computerText(const HistoryComputerRow& computer)
{
    QString text = fromCp1251(computer.computerName.empty() ? computer.listedName : computer.computerName);
    if (!computer.user.empty())
        text += u", "_s + fromCp1251(computer.user);
    if (!computer.mac.empty())
        text += u", "_s + fromCp1251(computer.mac);
    return text;
}

// The item is returned without a parent, so the caller must add it to a tree, which then owns it.
QTreeWidgetItem* lineItem(const ChangeHit& hit, const QString& computer, const QString& text)
{
    auto* item = new QTreeWidgetItem;
    // A hit's own time key is shown untouched; only without one does the change's time take its
    // place.
    item->setText(TimeColumn, hit.timeKey.empty() ? shownTime(hit.at) : fromCp1251(hit.timeKey));
    item->setText(ComputerColumn, computer);
    item->setText(TextColumn, text + (hit.dropped ? u"  (отброшена таблицей строк)"_s : QString()));
    item->setText(RunColumn, shownTime(hit.runStarted));
    item->setData(TimeColumn, kComputerRole, QVariant::fromValue<qlonglong>(hit.computer));
    if (hit.dropped)
        item->setForeground(TextColumn, Qt::gray);
    return item;
}

// Gives midnight in the year-first layout that shownTime takes apart. In that layout the order of
// the texts is the order of the times.
std::string sortableStartOf(const QDate& day)
{
    return day.toString(u"yyyy-MM-dd 00:00:00"_s).toStdString();
}

}  // namespace

namespace {

// Thrown through the store's walk to end a search nobody waits for any more.
struct SearchCancelled {};

}  // namespace

// What a search found, handed from its thread to the page.
struct HistoryPage::Answer {
    // The value of m_searches when this search began; showAnswer compares the two.
    int number = 0;
    // Atomic because the page's destructor sets it while the worker reads it. The other members
    // need no lock: the worker fills them, and the page reads them only after the thread has
    // finished.
    std::atomic<bool> cancelled = false;  // the page goes: the search stops at its next hit
    std::vector<std::pair<ChangeHit, QString>> hits;  // with the computer's text
    // May exceed the number of hits kept, which the query limits to kShownHits.
    std::int64_t total = 0;
    QString error;
};

// Only builds and connects the widgets. The history is not opened here, so the directory box holds
// its first entry alone until open() first succeeds.
HistoryPage::HistoryPage(std::function<std::string()> historyFile, QWidget* parent,
                         std::function<std::string(const std::string&)> decodeLine)
    : QWidget(parent), m_historyFile(std::move(historyFile)), m_decodeLine(std::move(decodeLine))
{
    m_computerField = new QLineEdit(this);
    m_computerField->setObjectName(u"historyComputerField"_s);
    m_computerField->setPlaceholderText(u"Компьютер: часть имени, пользователя или MAC"_s);
    m_computerField->setClearButtonEnabled(true);
    m_computerList = new QListWidget(this);
    m_computerList->setObjectName(u"historyComputerList"_s);
    connect(m_computerField, &QLineEdit::textChanged, this, &HistoryPage::findComputers);
    connect(m_computerList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The current item becomes null when findComputers empties the list, and then there is
        // nothing to show.
        if (item)
            showComputer(item->data(kComputerRole).toLongLong());
    });

    m_wordsField = new QLineEdit(this);
    m_wordsField->setObjectName(u"historyWordsField"_s);
    m_wordsField->setPlaceholderText(u"Слова строки (начала слов, без учёта регистра)"_s);
    m_wordsField->setClearButtonEnabled(true);
    m_sinceBox = new QCheckBox(u"с"_s, this);
    // The dates are only suggestions: search() reads a date when its box is ticked.
    m_sinceEdit = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    m_untilBox = new QCheckBox(u"по"_s, this);
    m_untilEdit = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* edit : {m_sinceEdit, m_untilEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(u"dd.MM.yyyy"_s);
    }
    m_sinceBox->setToolTip(u"Только строки с этого дня"_s);
    m_untilBox->setToolTip(u"Только строки по этот день включительно"_s);
    m_computerField->setToolTip(u"Компьютеры, у которых имя, имя отчёта, пользователь или MAC-адрес\n"
                                u"содержит этот текст; выбранный показывает свои строки по дням"_s);
    m_wordsField->setToolTip(u"Строки всех компьютеров, в которых каждое слово начинает одно из слов строки\n"
                             u"(без учёта регистра); двойной щелчок по строке открывает её компьютер"_s);
    m_sinceBox->setObjectName(u"historySinceBox"_s);
    m_sinceEdit->setObjectName(u"historySinceEdit"_s);
    m_untilBox->setObjectName(u"historyUntilBox"_s);
    m_untilEdit->setObjectName(u"historyUntilEdit"_s);
    m_directoryBox = new QComboBox(this);
    m_directoryBox->setObjectName(u"historyDirectoryBox"_s);
    // Must stay at index 0: search() takes that index as no restriction, and fillDirectories keeps
    // it when it rebuilds the rest.
    m_directoryBox->addItem(u"Все каталоги"_s);
    auto* find = new QPushButton(u"&Найти"_s, this);
    find->setObjectName(u"historySearchButton"_s);
    connect(find, &QPushButton::clicked, this, &HistoryPage::search);
    connect(m_wordsField, &QLineEdit::returnPressed, this, &HistoryPage::search);

    m_summary = new ElidedLabel(this);
    m_summary->setObjectName(u"historySummary"_s);
    m_lines = new QTreeWidget(this);
    m_lines->setObjectName(u"historyLines"_s);
    m_lines->setHeaderLabels({u"Время"_s, u"Компьютер"_s, u"Строка"_s, u"Проверка"_s});
    m_lines->setRootIsDecorated(true);
    m_lines->setUniformRowHeights(true);
    // Whole times at any scale and font.
    const int timeWidth = m_lines->fontMetrics().horizontalAdvance(u"00.00.0000 00:00:00"_s) + 40;
    m_lines->header()->resizeSection(TimeColumn, timeWidth);
    m_lines->header()->resizeSection(ComputerColumn, 180);
    m_lines->header()->resizeSection(RunColumn, timeWidth);
    m_lines->header()->resizeSection(TextColumn, 420);
    connect(m_lines, &QTreeWidget::itemActivated, this, &HistoryPage::hitActivated);

    // The words get room for 25 characters at any scale; the bounds go on a row of their own, so
    // that a small screen does not squeeze the words field.
    m_wordsField->setMinimumWidth(m_wordsField->fontMetrics().horizontalAdvance(QString(25, u'0')) + 40);
    // Sizes the box by the 12 characters set below and not by its longest directory, which could
    // otherwise widen the whole page.
    m_directoryBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_directoryBox->setMinimumContentsLength(12);
    auto* wordsRow = new QHBoxLayout;
    wordsRow->addWidget(m_wordsField, 1);
    wordsRow->addWidget(find);
    auto* boundsRow = new QHBoxLayout;
    boundsRow->addWidget(m_sinceBox);
    boundsRow->addWidget(m_sinceEdit);
    boundsRow->addWidget(m_untilBox);
    boundsRow->addWidget(m_untilEdit);
    boundsRow->addWidget(m_directoryBox, 1);
    auto* searchRow = new QVBoxLayout;
    searchRow->setSpacing(2);
    searchRow->addLayout(wordsRow);
    searchRow->addLayout(boundsRow);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_computerField);
    leftLayout->addWidget(m_computerList, 1);
    m_chartButton = new QPushButton(u"&График S.M.A.R.T."_s, this);
    m_chartButton->setObjectName(u"historySmartChartButton"_s);
    m_chartButton->setToolTip(u"Показания S.M.A.R.T. дисков выбранного компьютера по дням"_s);
    // Stays off until showComputer has set m_shownComputer, since the click sends that id.
    m_chartButton->setEnabled(false);
    connect(m_chartButton, &QPushButton::clicked, this, [this] { Q_EMIT smartChartAsked(m_shownComputer); });
    leftLayout->addWidget(m_chartButton);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(searchRow);
    rightLayout->addWidget(m_summary);
    rightLayout->addWidget(m_lines, 1);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);
}

// The path is asked for at each call, so a changed setting takes effect at the next use. A null
// result means the summary already tells the reason, and callers just return.
std::unique_ptr<HistoryStore> HistoryPage::open()
{
    const std::string path = m_historyFile();
    if (path.empty()) {
        m_summary->setFullText(u"История не ведётся: в настройках HistoryFile= пуст"_s);
        return nullptr;
    }
    try {
        auto store = std::make_unique<HistoryStore>(path, HistoryStore::Open::ExistingOnly);
        // Inside the try, so that a failure to read the directories is reported like a failure to
        // open.
        fillDirectories(*store);
        return store;
    } catch (const Error& error) {
        m_summary->setFullText(fromCp1251(error.what()));
        return nullptr;
    }
}

// The directories the history knows, kept current as runs add to it; the chosen one stays chosen.
void HistoryPage::fillDirectories(HistoryStore& store)
{
    const std::vector<std::string> directories = store.directories();
    // The box has one entry more than the history has directories: 3 directories make 4 entries.
    // An equal count is taken as unchanged and spares the rebuild.
    if (static_cast<std::size_t>(m_directoryBox->count()) == directories.size() + 1)
        return;
    const QString chosen = m_directoryBox->currentText();
    while (m_directoryBox->count() > 1)
        m_directoryBox->removeItem(1);
    for (const std::string& directory : directories)
        m_directoryBox->addItem(fromCp1251(directory));
    // findText gives -1 when the chosen directory is gone, and the box then falls back to index 0,
    // all directories.
    m_directoryBox->setCurrentIndex(std::max(0, m_directoryBox->findText(chosen)));
}

// Runs at each change of the field. The list is emptied first, so a blank field leaves it empty
// instead of listing every computer.
void HistoryPage::findComputers()
{
    m_computerList->clear();
    const QString part = m_computerField->text().trimmed();
    if (part.isEmpty())
        return;
    const std::unique_ptr<HistoryStore> store = open();
    if (!store)
        return;
    for (const HistoryComputerRow& computer : store->computers(toCp1251(part))) {
        auto* item = new QListWidgetItem(computerText(computer), m_computerList);
        item->setToolTip(fromCp1251(computer.directory + " / " + computer.listedName));
        item->setData(kComputerRole, QVariant::fromValue<qlonglong>(computer.id));
    }
}

// False covers both a history that cannot be opened and a computer it does not hold; the summary
// tells them apart. A computer that is found is shown through the overload that takes an id.
bool HistoryPage::showComputer(const std::string& directory, const std::string& listedName)
{
    const std::unique_ptr<HistoryStore> store = open();
    if (!store)
        return false;
    const std::optional<HistoryComputerRow> computer = store->computer(directory, listedName);
    if (!computer) {
        m_lines->clear();
        m_summary->setFullText(u"Этого компьютера в истории нет"_s);
        return false;
    }
    showComputer(computer->id);
    return true;
}

// Newest first, a node per day with the day's lines under it.
void HistoryPage::showComputer(std::int64_t id)
{
    const std::unique_ptr<HistoryStore> store = open();
    if (!store)
        return;
    const std::optional<HistoryComputerRow> computer = store->computerById(id);
    if (!computer)
        return;
    ++m_searches;  // a search still under way must not replace the computer asked for since
    m_shownComputer = id;
    m_chartButton->setEnabled(true);
    m_lines->clear();
    const QString name = computerText(*computer);
    std::vector<ChangeHit> hits;
    store->findChanges({.computers = {id}}, [&](const ChangeHit& hit) {
        hits.push_back(hit);
        return true;
    });
    // Each reading with its trend, as the tree shows it: from the disk's reading before it.
    std::vector<std::string> trends(hits.size());
    std::map<std::pair<std::string, int>, SmartPrevious> before;
    // Walks from the oldest hit to the newest, so that "before" holds the earlier reading. The
    // decrement inside the condition suits the unsigned index: 3 hits give 2, 1, 0, and no hits
    // give no pass.
    for (std::size_t i = hits.size(); i-- > 0;) {
        const std::optional<SmartValue> reading = smartValueOf(hits[i].text);
        if (!reading)
            continue;
        const auto key = std::pair{reading->disk, reading->attribute};
        const auto previous = before.find(key);
        if (previous != before.end())
            trends[i] = judgeReading(nullptr, reading->value, previous->second).trend;
        // Stored after the judgement, or the reading would be compared with itself.
        before[key] = SmartPrevious{reading->value, hits[i].at};
    }
    QTreeWidgetItem* day = nullptr;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const ChangeHit& hit = hits[i];
        // The first ten characters are the date: "07.12.2026 08:00:01" gives "07.12.2026".
        const QString dayText = hit.at.empty() ? u"без даты"_s : shownTime(hit.at).left(10);
        // Compares with the last node only, which is enough because the hits come in order of time
        // and a day's lines stand together.
        if (!day || day->text(TimeColumn) != dayText) {
            // Created inside the tree at once: spanning and expanding have no effect on an item
            // that is in no tree yet.
            day = new QTreeWidgetItem(m_lines, {dayText});
            day->setFirstColumnSpanned(true);
            day->setExpanded(true);
        }
        day->addChild(lineItem(hit, name, shownText(hit.text) + fromCp1251(trends[i])));
    }
    const std::size_t count = hits.size();
    m_summary->setFullText(u"%1: строк %2, впервые %3, последний раз %4"_s.arg(name).arg(count).arg(
        shownTime(computer->firstSeen), shownTime(computer->lastSeen)));
}

// Called in the page's thread only; the search's worker hands over the kept text and showAnswer
// decodes it.
QString HistoryPage::shownText(const std::string& text) const
{
    return fromCp1251(m_decodeLine ? m_decodeLine(text) : text);
}

// Tells every search to stop before waiting for the first, so that they wind down together. A
// worker looks at the flag only at a hit, so the wait lasts until its next hit or the end of its
// walk. A thread object already deleted has left a null pointer.
HistoryPage::~HistoryPage()
{
    for (const auto& answer : m_answers)
        answer->cancelled = true;
    for (const QPointer<QThread>& worker : m_workers) {
        if (worker)
            worker->wait();
    }
}

void HistoryPage::search()
{
    // Opened here to report a missing history at once and to refresh the directory box before it
    // is read. The worker opens a store of its own.
    const std::unique_ptr<HistoryStore> store = open();
    if (!store)
        return;
    ChangeQuery query;
    query.text = toCp1251(m_wordsField->text().trimmed());
    if (m_sinceBox->isChecked())
        query.since = sortableStartOf(m_sinceEdit->date());
    // The store gets the start of the following day, which keeps the chosen day whole: 07.12.2026
    // gives "2026-12-08 00:00:00".
    if (m_untilBox->isChecked())
        query.before = sortableStartOf(m_untilEdit->date().addDays(1));
    if (m_directoryBox->currentIndex() > 0)
        query.directory = toCp1251(m_directoryBox->currentText());
    query.limit = kShownHits;
    m_summary->setFullText(u"Поиск..."_s);
    auto answer = std::make_shared<Answer>();
    // Outdates earlier searches without stopping them: they run to their end and showAnswer drops
    // them.
    answer->number = ++m_searches;
    // The worker gets copies and the shared answer, never the page. The path is asked for here, in
    // the page's thread, because the callback belongs to the page's owner.
    QThread* worker = QThread::create([answer, query, path = m_historyFile()] {
        try {
            HistoryStore searched(path, HistoryStore::Open::ExistingOnly);
            // Each computer is looked up once, however many hits it has; one that is not found is
            // remembered with an empty text.
            std::unordered_map<std::int64_t, QString> names;
            answer->total = searched.searchChanges(query, [&](const ChangeHit& hit) {
                if (answer->cancelled)
                    throw SearchCancelled();
                auto name = names.find(hit.computer);
                if (name == names.end()) {
                    const std::optional<HistoryComputerRow> computer = searched.computerById(hit.computer);
                    name = names.emplace(hit.computer, computer ? computerText(*computer) : QString()).first;
                }
                answer->hits.emplace_back(hit, name->second);
            });
        } catch (const Error& error) {
            // An exception that left the thread would end the program, so failures become text for
            // the page.
            answer->error = fromCp1251(error.what());
        } catch (const SearchCancelled&) {
        } catch (const std::exception& error) {
            answer->error = QString::fromLocal8Bit(error.what());
        }
    });
    // Threads that have ended and been deleted left null pointers here; dropping them keeps the
    // list from growing with each search.
    m_workers.erase(std::remove(m_workers.begin(), m_workers.end(), nullptr), m_workers.end());
    m_workers.emplace_back(worker);
    // A count of 1 means only this list still holds the answer: its thread and the connection to
    // showAnswer are gone.
    m_answers.erase(std::remove_if(m_answers.begin(), m_answers.end(), [](const auto& kept) { return kept.use_count() == 1; }),
                    m_answers.end());
    m_answers.push_back(answer);
    // With the page as context the call runs in the page's thread and is dropped if the page is
    // gone. The captured pointer keeps the answer alive until then. Both connections are made
    // before the start, so that a quick search cannot finish unnoticed.
    connect(worker, &QThread::finished, this, [this, answer] { showAnswer(*answer); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The hits of the newest runs, newest change first.
void HistoryPage::showAnswer(const Answer& answer)
{
    // Search 3 followed by showComputer leaves the counter at 4, so answer 3 changes nothing and
    // emits no searchEnded.
    if (answer.number != m_searches)
        return;
    m_lines->clear();
    if (!answer.error.isEmpty()) {
        m_summary->setFullText(answer.error);
        Q_EMIT searchEnded();
        return;
    }
    // Sorts pointers, since the answer is const and its hits are costly to move.
    std::vector<const std::pair<ChangeHit, QString>*> hits;
    for (const auto& hit : answer.hits)
        hits.push_back(&hit);
    // Comparing the year-first texts compares the times; hits without a time go last, and equal
    // times keep the order the store gave.
    std::stable_sort(hits.begin(), hits.end(), [](const auto* a, const auto* b) { return a->first.at > b->first.at; });
    for (const auto* hit : hits)
        m_lines->addTopLevelItem(lineItem(hit->first, hit->second, shownText(hit->first.text)));
    // With 2350 hits in all, the text gives 2350 and says that the first 1000 are shown.
    m_summary->setFullText(static_cast<std::size_t>(answer.total) > kShownHits
                               ? u"Найдено: %1 (показаны первые %2)"_s.arg(answer.total).arg(kShownHits)
                               : u"Найдено: %1"_s.arg(answer.total));
    Q_EMIT searchEnded();
}

// A line of the fleet's search opens its computer's timeline.
void HistoryPage::hitActivated(QTreeWidgetItem* item)
{
    // The id is copied out first, because showComputer clears the tree and deletes the item.
    const QVariant computer = item ? item->data(TimeColumn, kComputerRole) : QVariant();
    if (computer.isValid())
        showComputer(computer.toLongLong());
}

}  // namespace corvinax
