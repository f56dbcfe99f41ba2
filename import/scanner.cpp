#include "scanner.h"

#include "filesearch.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "window/mainwindow.h"
#include "window/status.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <set>
#include <string_view>
#include <sys/stat.h>

namespace folderimport {

namespace {

bool isDotEntry(const QByteArray& name) {
    return name == "." || name == "..";
}

// One run of the import worker. The searches run on the worker's thread; every read or write
// of a control, the lists included, is one request to the UI thread, in the order the walk
// needs it.
class ImportRun {
public:
    ImportRun(ui::MainWindow& window, const ui::UiRequests& ui) : w_(window), ui_(ui) {}

    void run() {
        showStatus(QStringLiteral("导入文件中,请稍后..."));
        setEnabled(w_.按钮4, false);
        setEnabled(w_.按钮2, false);
        for (int index : sources::importScanOrder) {
            const sources::ImageType& type = sources::imageTypes[index];
            // Each box is read just before its turn, so a box ticked meanwhile still counts.
            if (ui_.call([&] { return (w_.*type.importBox)->isChecked(); }))
                scanType(type);
        }
        const int count = ui_.call([&] { return w_.列表框1->count(); });
        showStatus(QStringLiteral("已完成导入!共导入%1个文件。").arg(count));
        setEnabled(w_.按钮4, true);
        setEnabled(w_.按钮2, true);
    }

private:
    // One complete walk per pattern, in the table's order, all in one search state.
    void scanType(const sources::ImageType& type) {
        SearchState search;
        for (std::string_view pattern : type.importPatterns) {
            if (!pattern.empty())
                scanFolder(QByteArray(pattern.data(), qsizetype(pattern.size())), search);
        }
        closeSearch(search);
    }

    // A walk over the top folder alone, or breadth-first over it and every folder below, with
    // the hidden list 列表框2 as the queue of folders still to visit.
    void scanFolder(const QByteArray& pattern, SearchState& search) {
        const QByteArray top = ui_.call([&] { return QFile::encodeName(w_.编辑框2->text()); });
        const bool subfolders = ui_.call([&] { return w_.选择框12->isChecked(); });
        if (!subfolders) {
            filePass(top, pattern, search);
            return;
        }
        // Each real folder is visited once per walk, so links back up the tree end there.
        std::set<FolderIdentity> seen;
        if (struct stat info{}; stat(top.constData(), &info) == 0)
            seen.insert({info.st_dev, info.st_ino});

        folderPass(top, search, seen);
        filePass(top, pattern, search);
        for (;;) {
            const int levelSize = ui_.call([&] { return w_.列表框2->count(); });
            if (levelSize == 0)
                break;
            for (int k = 0; k < levelSize; ++k) {
                const QByteArray folder =
                    ui_.call([&] { return sources::pathAt(w_.列表框2, k); }) + '/';
                folderPass(folder, search, seen);
                filePass(folder, pattern, search);
            }
            for (int k = 0; k < levelSize; ++k)
                ui_.call([&] { sources::removeAt(w_.列表框2, 0); });
        }
    }

    // Appends each matching file of `folder` to the source list as soon as it is found.
    void filePass(const QByteArray& folder, const QByteArray& pattern, SearchState& search) {
        QByteArray name = findFile(folder + pattern, FindAttribute::archive, search);
        while (!name.isEmpty()) {
            if (!isDotEntry(name)) {
                const QByteArray path = folder + name;
                ui_.call([&] { sources::appendPath(w_.列表框1, path); });
            }
            name = findFile(std::nullopt, FindAttribute::none, search);
        }
    }

    // Queues each subfolder of `folder` not yet seen in this walk.
    void folderPass(const QByteArray& folder, SearchState& search, std::set<FolderIdentity>& seen) {
        QByteArray name = findFile(folder + "/*.*", FindAttribute::directory, search);
        while (!name.isEmpty()) {
            if (!isDotEntry(name) && seen.insert(search.lastFolder()).second) {
                const QByteArray path = folder + name;
                ui_.call([&] { sources::appendPath(w_.列表框2, path); });
            }
            name = findFile(std::nullopt, FindAttribute::directory, search);
        }
    }

    void showStatus(const QString& text) {
        ui_.call([&] { ui::showStatus(w_, text); });
    }
    void setEnabled(QPushButton* button, bool enabled) {
        ui_.call([&] { button->setEnabled(enabled); });
    }

    ui::MainWindow& w_;
    const ui::UiRequests& ui_;
};

} // namespace

void runImport(ui::MainWindow& window, const ui::UiRequests& ui) {
    ImportRun(window, ui).run();
}

} // namespace folderimport
