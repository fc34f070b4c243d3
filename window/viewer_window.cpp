/*
 * Shows the report behind a result node as a tree and searches its lines. setSource only remembers
 * the node and the expand flag; each showing runs reload, which looks up the report's path, names
 * the window and lets addReportSections read and list the contents. The node is kept as a bare
 * pointer, so it must stay alive for every reload that uses it.
 */
#include "window/viewer_window.h"
#include "window/window_placement.h"

#include "window/text_codec.h"
#include "window/wide_lines.h"
#include "window/window_placement.h"
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "output/result_actions.h"
#include "profile/profile_document.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeWidgetItemIterator>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvinax {

using namespace Qt::StringLiterals;

ViewerWindow::ViewerWindow(RemoteFiles* remote, QWidget* parent)
    : QDialog(parent), m_remote(remote), m_reportView(new QTreeWidget(this)), m_buttonPanel(new QWidget(this))
{
    setObjectName(u"viewerWindow"_s);
    setWindowTitle(u"Просмотр"_s);
    fitIntoScreen(*this, QSize(668, 418));
    m_reportView->setObjectName(u"reportView"_s);
    m_reportView->setHeaderHidden(true);
    m_reportView->setIndentation(19);
    showLinesWhole(*m_reportView);
    m_buttonPanel->setFixedHeight(34);
    auto* ok = new QPushButton(u"OK"_s, m_buttonPanel);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    ok->setFixedSize(80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Ctrl+F finds a line of a long report; Enter or F3 finds the next one.
    m_findField = new QLineEdit(m_buttonPanel);
    m_findField->setObjectName(u"findField"_s);
    m_findField->setPlaceholderText(u"Найти (Ctrl+F, далее F3)"_s);
    m_findField->setClearButtonEnabled(true);
    // Enter in the field finds, and leaves the window's OK button alone.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The shortcut works only while the field itself has the focus; elsewhere in the window
        // Enter can still reach the default button.
        auto* enter = new QShortcut(QKeySequence(key), m_findField, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] { findNext(m_findField->text()); });
    }
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_findField->setFocus();
        m_findField->selectAll();
    });
    // F3 searches for whatever the field holds, also while the focus is in the tree.
    auto* again = new QShortcut(QKeySequence::FindNext, this);
    connect(again, &QShortcut::activated, this, [this] { findNext(m_findField->text()); });
    auto* panelLayout = new QHBoxLayout(m_buttonPanel);
    panelLayout->setContentsMargins(4, 4, 28, 4);
    panelLayout->addWidget(m_findField, 1);
    panelLayout->addSpacing(20);
    panelLayout->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_reportView);
    layout->addWidget(m_buttonPanel);
    placeInTheMiddleOfTheScreen(*this);
}

bool ViewerWindow::findNext(const QString& text)
{
    if (text.isEmpty())
        return false;
    QList<QTreeWidgetItem*> lines;
    // The iterator goes depth first and includes children of closed sections, so hidden lines are
    // found too.
    for (QTreeWidgetItemIterator it(m_reportView); *it; ++it)
        lines << *it;
    const qsizetype from = lines.indexOf(m_reportView->currentItem());
    for (qsizetype step = 1; step <= lines.size(); ++step) {
        QTreeWidgetItem* line = lines[(from + step) % lines.size()];
        if (line->text(0).contains(text, Qt::CaseInsensitive)) {
            m_reportView->setCurrentItem(line);
            m_reportView->scrollToItem(line);
            return true;
        }
    }
    return false;
}

void ViewerWindow::setSource(const ResultNode* selected, bool expand)
{
    m_selected = selected;
    m_expand = expand;
}

void ViewerWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    reload();
}

void ViewerWindow::reload()
{
    m_reportView->clear();
    // Put in first, so that the early return below leaves a message instead of an empty tree.
    m_reportView->addTopLevelItem(new QTreeWidgetItem(QStringList{u"Файл не найден"_s}));
    const std::string path = m_selected ? reportPathOf(*m_selected) : std::string();
    if (path.empty())
        return;
    m_reportView->clear();
    m_reportView->addTopLevelItem(new QTreeWidgetItem(QStringList{fromCp1251(path)}));
    // The highest computer node above the selection names the window.
    QString caption = u"Просмотр конфигурации"_s;
    // The walk starts at the selection itself and does not stop at a match, so a computer node
    // nearer the root replaces one found earlier.
    for (const ResultNode* node = m_selected; node; node = node->parent()) {
        if (node->imageIndex == kImageComputer)
            caption = fromCp1251(node->text);
    }
    setWindowTitle(caption);
    // The result is not needed: when no sections can be added, the line with the path still
    // stands.
    addReportSections(*reportDataOf(*m_selected));
    // Adding sections moved the current line to the last of them; this brings it back to the path,
    // so that a search begins at the top.
    m_reportView->setCurrentItem(m_reportView->topLevelItem(0));
    m_reportView->setFocus();
}

// The report is reached by the name its directory listing gave, never by the name shown for it.
bool ViewerWindow::addReportSections(const NodeData& node)
{
    std::string bytes;
    if (!readNodeReport(node, bytes, m_remote))
        return false;
    const ProfileDocument report = ProfileDocument::parse(std::move(bytes));
    const std::vector<std::string> sections = report.sectionNames(NameList::Complete);
    if (sections.empty())
        return false;
    for (const std::string& section : sections) {
        auto* sectionItem = new QTreeWidgetItem(QStringList{fromCp1251(section)});
        m_reportView->addTopLevelItem(sectionItem);
        m_reportView->setCurrentItem(sectionItem);
        for (const std::string& key : report.keyNames(section, NameList::Complete)) {
            // A key without a value is still listed, as "key : ".
            const std::string value = report.value(section, key).value_or("");
            sectionItem->addChild(new QTreeWidgetItem(QStringList{fromCp1251(key + " : " + value)}));
        }
    }
    // Expanding reaches only the items present at that time, so it follows the filling.
    if (m_expand)
        m_reportView->expandAll();
    return true;
}

}  // namespace corvinax
