#include "scanner.h"

#include "filesearch.h"
#include "sources/folderedit.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "window/mainwindow.h"
#include "window/status.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <deque>
#include <set>
#include <string_view>

namespace folderimport {

namespace {

// One request to the UI thread appends at most this many entries, and stops earlier once it
// has taken this long, so that the window keeps answering during a large import.
constexpr std::size_t entriesPerBatch = 1000;
constexpr qint64 batchNanoseconds = 8'000'000;

// What the worker reads from the panel. The panel is hidden and the Import button disabled
// while the worker runs, so these cannot change under it: one read at the start serves the
// whole import.
struct ImportSettings {
    QByteArray top;
    bool subfolders = false;
    std::vector<QByteArray> patterns; // those of the ticked types, in scan order, without "/"
};

ImportSettings readSettings(const ui::MainWindow& w) {
    ImportSettings settings{sources::folderOf(w.编辑框2), w.选择框12->isChecked(), {}};
    for (int index : sources::importScanOrder) {
        const sources::ImageType& type = sources::imageTypes[index];
        if (!(w.*type.importBox)->isChecked())
            continue;
        for (std::string_view pattern : type.importPatterns)
            if (!pattern.empty())
                settings.patterns.emplace_back(pattern.data() + 1, qsizetype(pattern.size() - 1));
    }
    return settings;
}

void finishImport(ui::MainWindow& w, const QString& status) {
    ui::showStatus(w, status);
    w.按钮4->setEnabled(true);
    w.按钮2->setEnabled(true);
}

} // namespace

std::vector<QByteArray> gatherFiles(const QByteArray& top, bool subfolders,
                                    const std::vector<QByteArray>& patterns) {
    if (patterns.empty())
        return {};
    // One list per pattern: every file of the first pattern comes before any of the second.
    std::vector<std::vector<QByteArray>> found(patterns.size());
    std::set<FolderIdentity> seen;
    if (const auto identity = folderIdentity(top))
        seen.insert(*identity);
    // Breadth-first: a queue of folder paths, each ending with "/".
    std::deque<QByteArray> queue{top};
    while (!queue.empty()) {
        const QByteArray folder = std::move(queue.front());
        queue.pop_front();
        const FolderListing listing = listFolder(folder);
        if (subfolders) {
            // Each real folder is visited once, so links back up the tree end there.
            for (const SubFolder& sub : listing.folders)
                if (seen.insert(sub.folder).second)
                    queue.push_back(folder + sub.name + '/');
        }
        for (const QByteArray& name : listing.files)
            for (std::size_t p = 0; p < patterns.size(); ++p)
                if (matchesPattern(name, patterns[p]))
                    found[p].push_back(folder + name);
    }
    std::vector<QByteArray> files = std::move(found.front());
    for (std::size_t p = 1; p < found.size(); ++p)
        files.insert(files.end(), std::make_move_iterator(found[p].begin()),
                     std::make_move_iterator(found[p].end()));
    return files;
}

void beginImport(ui::MainWindow& window) {
    ui::showStatus(window, QStringLiteral("导入文件中,请稍后..."));
    window.按钮4->setEnabled(false);
    window.按钮2->setEnabled(false);
}

void runImport(ui::MainWindow& window, const ui::UiRequests& ui) {
    const ImportSettings settings = ui.call([&window] { return readSettings(window); });
    // A folder typed into the box may lack the final "/" that names are appended after.
    QByteArray top = settings.top;
    if (!top.isEmpty() && !top.endsWith('/'))
        top += '/';
    if (!folderIdentity(top)) {
        ui.call([&window] { finishImport(window, QStringLiteral("导入失败:文件夹不存在。")); });
        return;
    }

    const std::vector<QByteArray> files = gatherFiles(top, settings.subfolders, settings.patterns);
    // Appended in batches: the user may drop, remove or clear entries between two of them.
    for (std::size_t next = 0; next < files.size();) {
        next = ui.call([&window, &files, next] {
            QElapsedTimer clock;
            clock.start();
            const std::size_t end = std::min(files.size(), next + entriesPerBatch);
            std::size_t i = next;
            while (i < end) {
                sources::appendPath(window.列表框1, files[i++]);
                if (i % 64 == 0 && clock.nsecsElapsed() > batchNanoseconds)
                    break;
            }
            return i;
        });
    }
    // Counting, the message and both enables are one step, so that nothing the user does can
    // come between them.
    ui.call([&window] {
        finishImport(window,
                     QStringLiteral("已完成导入!共导入%1个文件。").arg(window.列表框1->count()));
    });
}

} // namespace folderimport
