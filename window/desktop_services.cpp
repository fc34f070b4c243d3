/*
 * Answers the window's requests for folders, files and addresses with Qt's own dialogs and the
 * desktop's handler for addresses. Each call stands alone, with no state kept between them.
 */
#include "window/desktop_services.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace corvinax {

QString QtDesktopServices::chooseDirectory(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QString QtDesktopServices::chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                          const QString& defaultSuffix, const QString& start)
{
    QFileDialog dialog(parent, title, start, filter);
    // AnyFile also accepts a name that does not exist yet, so the caller cannot take the returned
    // path for an existing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
}

QString QtDesktopServices::chooseSaveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                          const QString& suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // Added to a name typed without a suffix: with "txt", "report" comes back as "report.txt".
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(suggestedName);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
}

void QtDesktopServices::openUrl(const QUrl& address)
{
    QDesktopServices::openUrl(address);
}

}  // namespace corvinax
