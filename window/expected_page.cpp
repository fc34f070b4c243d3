/*
 * Edits the expected changes in a table and writes them straight into the caller's list of
 * entries, which the page holds by reference and which must outlive it. reload() splits the
 * entries into cells; an edit of a cell marks its row through markRow() and rebuilds the whole
 * list through storeRows(), and adding or removing a row rebuilds the list as well. m_loading
 * tells the page's own changes to cells from the person's: while it is set, itemChanged stores
 * nothing. Text is CP1251 in the entries and QString in the table.
 */
#include "window/expected_page.h"

#include "window/text_codec.h"
#include "settings/expected_changes.h"

#include <QColor>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace corvinax {

namespace {

constexpr int kColumns = 5;  // computer, line, from, until, comment

// The entry's fields as the file has them; the comment keeps any bar it holds.
QStringList fieldsOf(const std::string& entry)
{
    QStringList fields = fromCp1251(entry).split(u'|');
    while (fields.size() > kColumns)
        fields[kColumns - 1] += u'|' + fields.takeLast();
    // A short entry is filled up with empty fields, as reload() reads all five: "BUH-*|ADDED*"
    // gives two fields and gets three empty ones.
    while (fields.size() < kColumns)
        fields << QString();
    return fields;
}

}  // namespace

ExpectedPage::ExpectedPage(std::vector<std::string>& entries, QWidget* parent) : QWidget(parent), m_entries(entries)
{
    auto* hint = new QLabel(u"Изменения, которые ожидаются (плановые работы): совпавшая строка показывается серой "
                            u"с календарём и не считается нарушением. Шаблоны: * — любые символы, ? — один символ, "
                            u"регистр не важен. Даты — ДД.ММ.ГГГГ, включительно."_s,
                            this);
    hint->setWordWrap(true);
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(u"expectedTable"_s);
    m_table->setHorizontalHeaderLabels({u"Компьютер"_s, u"Строка изменения"_s, u"С"_s, u"По"_s, u"Комментарий"_s});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(u"Например: BUH-* | ADDED Printer* | 01.12.2026 | 02.12.2026 | принтеры бухгалтерии"_s);
    m_addButton = new QPushButton(u"Добавить запись"_s, this);
    m_addButton->setObjectName(u"addExpectedButton"_s);
    m_removeButton = new QPushButton(u"Удалить запись"_s, this);
    m_removeButton->setObjectName(u"removeExpectedButton"_s);
    connect(m_addButton, &QPushButton::clicked, this, &ExpectedPage::addRow);
    connect(m_removeButton, &QPushButton::clicked, this, &ExpectedPage::removeRow);
    // itemChanged also comes for colours and tooltips, not just for text, so markRow() would set
    // this off again without the check of m_loading.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_loading)
            return;
        markRow(item->row());
        storeRows();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    reload();
}

void ExpectedPage::reload()
{
    // storeRows() replaces the very list the loop below walks through, so no cell set here may
    // reach it.
    m_loading = true;
    m_table->setRowCount(0);
    for (const std::string& entry : m_entries) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        const QStringList fields = fieldsOf(entry);
        for (int column = 0; column < kColumns; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(fields[column]));
        markRow(row);
    }
    m_loading = false;
}

// A new entry starts today and ends in a week: the usual span of a rollout.
void ExpectedPage::addRow()
{
    const int row = m_table->rowCount();
    const QDate today = QDate::currentDate();
    // Without this the first cell set would already store a half-filled row.
    m_loading = true;
    m_table->insertRow(row);
    const QStringList fields{u"*"_s, QString(), today.toString(u"dd.MM.yyyy"_s),
                             today.addDays(7).toString(u"dd.MM.yyyy"_s), QString()};
    for (int column = 0; column < kColumns; ++column)
        m_table->setItem(row, column, new QTableWidgetItem(fields[column]));
    m_loading = false;
    markRow(row);
    // Editing opens in the line pattern, which the new row leaves empty.
    m_table->setCurrentCell(row, 1);
    m_table->editItem(m_table->item(row, 1));
    storeRows();
}

void ExpectedPage::removeRow()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    const auto text = [&](int column) { return m_table->item(row, column) ? m_table->item(row, column)->text() : QString(); };
    const QString name = text(4).isEmpty() ? text(1) : text(4);
    if (m_confirmDeletion && !m_confirmDeletion(name))
        return;
    m_table->removeRow(row);
    // Removing a row sends no itemChanged, so the list has to be stored by hand.
    storeRows();
}

void ExpectedPage::markUnmet(const std::vector<std::string>& keys)
{
    // The keys of an earlier call are dropped and every row is marked again, so a row whose key is
    // gone loses its colour.
    m_unmet = std::set<std::string>(keys.begin(), keys.end());
    for (int row = 0; row < m_table->rowCount(); ++row)
        markRow(row);
}

// A row that cannot be read as an entry is kept as typed, and said so on the row; an entry whose
// work did not happen is marked as the last run found it.
void ExpectedPage::markRow(int row)
{
    QStringList fields;
    for (int column = 0; column < kColumns; ++column)
        fields << (m_table->item(row, column) ? m_table->item(row, column)->text() : QString());
    const std::optional<ExpectedChange> entry = parseExpectedChange(toCp1251(fields.join(u'|')));
    const bool unmet = entry && m_unmet.contains(entry->key());
    const QString why = !entry  ? u"Запись не действует: нужны оба шаблона и даты ДД.ММ.ГГГГ, "
                                  u"первая не позже второй"_s
                        : unmet ? u"Ожидаемое изменение не произошло: ни одной совпавшей строки за эти дни"_s
                                : QString();
    // The former value is put back, not false: reload() calls this with m_loading set, and
    // clearing it after the first row would let the next row's cells store the list in mid-loop.
    const bool wasLoading = std::exchange(m_loading, true);
    for (int column = 0; column < kColumns; ++column) {
        if (QTableWidgetItem* item = m_table->item(row, column)) {
            item->setToolTip(why);
            item->setForeground(entry ? palette().text() : QBrush(Qt::red));
            // An empty brush gives the cell its usual background back.
            item->setBackground(unmet ? QBrush(QColor(0xff, 0xe0, 0xb0)) : QBrush());
        }
    }
    m_loading = wasLoading;
}

// Rebuilds the list in the order of the rows. Rows with nothing but blanks are left out, so a
// row's number in the table need not be its place in the list.
void ExpectedPage::storeRows()
{
    std::vector<std::string> entries;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < kColumns; ++column)
            fields << (m_table->item(row, column) ? m_table->item(row, column)->text().trimmed() : QString());
        if (fields.join(QString()).isEmpty())
            continue;
        entries.push_back(toCp1251(fields.join(u'|')));
    }
    m_entries = std::move(entries);
}

}  // namespace corvinax
