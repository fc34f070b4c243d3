#pragma once

// Shows the configuration report behind a result node, section by section.

#include <QDialog>

#include <string>

class QLineEdit;
class QTreeWidget;
class QWidget;

namespace corvinax {

struct NodeData;
class RemoteFiles;
class ResultNode;

class ViewerWindow final : public QDialog {
    Q_OBJECT

public:
    // A report on a share is read through remote.
    explicit ViewerWindow(RemoteFiles* remote, QWidget* parent = nullptr);

    // What the next showing presents: the selected result node, and whether to expand everything.
    void setSource(const ResultNode* selected, bool expand);

    // Fills the tree from the report as it is now; runs each time the window is shown.
    void reload();
    // Adds the report's sections and their "key : value" lines; false for a missing file or a file
    // without sections.
    bool addReportSections(const NodeData& node);

    QTreeWidget* tree() const { return m_reportView; }
    // Selects the next line (after the selected one, round to the start) that holds the text,
    // letter case aside; false when none does.
    bool findNext(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    RemoteFiles* m_remote;
    const ResultNode* m_selected = nullptr;
    bool m_expand = false;
    QTreeWidget* m_reportView;
    QWidget* m_buttonPanel;
    QLineEdit* m_findField;
};

}  // namespace corvinax
