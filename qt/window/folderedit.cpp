#include "folderedit.h"

#include "pathlist.h"

#include <QFile>
#include <QLineEdit>
#include <QVariant>

namespace ui {

namespace {
// Dynamic properties of the box: the bytes, and the text shown for them.
constexpr const char* bytesProperty = "vellotanFolderBytes";
constexpr const char* shownProperty = "vellotanFolderShown";
} // namespace

void setFolder(QLineEdit* box, const QByteArray& folder) {
    const QString shown = displayPath(folder);
    box->setProperty(bytesProperty, folder);
    box->setProperty(shownProperty, shown);
    box->setText(shown);
}

QByteArray folderOf(const QLineEdit* box) {
    const QVariant shown = box->property(shownProperty);
    if (shown.isValid() && shown.toString() == box->text())
        return box->property(bytesProperty).toByteArray();
    return QFile::encodeName(box->text());
}

} // namespace ui
