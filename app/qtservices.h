// The real platform services of the program.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/messagebox.h"

#include <QByteArray>

class QUrl;
class QWidget;

namespace app {

// The bytes of the local folder a file URL names (percent escapes decoded, no trailing "/"
// except for the root), or an empty array for anything that is not a local file URL.
QByteArray localFolderBytes(const QUrl& url);

class QtFolderBrowser : public platform::FolderBrowser {
public:
    explicit QtFolderBrowser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::string chooseFolder(const std::string& title) override;

private:
    QWidget* parent_;
};

class QtMessageBox : public platform::MessageBox {
public:
    void show(const QString& text) override;
};

} // namespace app
