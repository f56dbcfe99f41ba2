// The real platform services of the program.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/messagebox.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

class QWidget;

namespace ui {
class MainWindow;
}

namespace app {

// The bytes of the local folder a file URL names (percent escapes decoded, no trailing "/"
// except for the root), or an empty array for anything that is not a local file URL.
QByteArray localFolderBytes(const QUrl& url);

// A folder path as a folder dialog may hand it over: as text, in which a name that is not
// valid UTF-8 has U+FFFD where its bytes could not be read (GTK's dialog does this). Each such
// name is looked up in its parent folder: the one folder there whose name reads the same,
// decoded the same way, gives the real bytes. A path without U+FFFD is taken as it is.
struct RecoveredFolder {
    enum class Match { asGiven, found, none, several };
    Match match;
    QByteArray folder; // the folder's bytes; empty for none and several
};
RecoveredFolder recoverFolderBytes(const QByteArray& answer);

// The status line texts for a folder whose name could not be recovered.
inline constexpr char16_t noFolderMatches[] = u"无法识别所选文件夹的名称,找不到该文件夹。";
inline constexpr char16_t severalFoldersMatch[] =
    u"无法识别所选文件夹的名称,有多个文件夹与之相符,无法确定是哪一个。";

class QtFolderBrowser : public platform::FolderBrowser {
public:
    // The dialog: asked with a parent and a title, it gives the chosen folder's URL, or an
    // empty URL when cancelled.
    using Dialog = std::function<QUrl(QWidget* parent, const QString& title)>;

    // With Qt's folder dialog.
    QtFolderBrowser();
    explicit QtFolderBrowser(Dialog dialog) : dialog_(std::move(dialog)) {}

    // The dialogs open over `window`, and a folder that cannot be used is reported on its
    // status line.
    void attachTo(ui::MainWindow& window);
    std::string chooseFolder(const std::string& title) override;

private:
    Dialog dialog_;
    ui::MainWindow* window_ = nullptr;
};

class QtMessageBox : public platform::MessageDialog {
public:
    void show(const std::string& text) override;
};

} // namespace app
