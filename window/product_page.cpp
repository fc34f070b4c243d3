/*
 * Finds the program's local documentation by trying two places relative to the executable's
 * folder, in that order, and otherwise returns a fixed system path without checking that it
 * exists.
 */
#include "window/product_page.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace corvinax {

using namespace Qt::StringLiterals;

QUrl productPage()
{
    const QString programDirectory = QCoreApplication::applicationDirPath();
    for (const QString& candidate : QStringList{programDirectory + u"/doc/index.html"_s,
                                                programDirectory + u"/../share/doc/corvinax/index.html"_s}) {
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
    }
    return QUrl::fromLocalFile(u"/usr/share/doc/corvinax/index.html"_s);
}

}  // namespace corvinax
