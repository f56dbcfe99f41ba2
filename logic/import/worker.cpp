#include "worker.h"

#include "controls/status.h"
#include "filesearch.h"
#include "scanner.h"
#include "sources/imagetypes.h"

#include <algorithm>
#include <string_view>

namespace folderimport {

using controls::Control;

namespace {

// One request to the UI thread appends at most this many entries, in one change of the list,
// so that the window keeps answering during a large import.
constexpr std::size_t entriesPerBatch = 1000;

// What the worker reads from the panel. The panel is hidden and the Import button disabled
// while the worker runs, so these cannot change under it: one read at the start serves the
// whole import.
struct ImportSettings {
    std::string top;
    bool subfolders = false;
    std::vector<std::string> endings; // those of the ticked types, in scan order: ".jpg"
};

ImportSettings readSettings(const controls::Window& w) {
    ImportSettings settings{w.text(Control::编辑框2), w.isTicked(Control::选择框12), {}};
    for (int index : sources::importScanOrder) {
        const sources::ImageType& type = sources::imageTypes[index];
        if (!w.isTicked(type.importBox))
            continue;
        for (std::string_view pattern : type.importPatterns)
            if (!pattern.empty())
                settings.endings.emplace_back(pattern.substr(2)); // after "/*"
    }
    return settings;
}

void finishImport(controls::Window& w, const controls::Text& status) {
    controls::showStatus(w, status);
    w.setEnabled(Control::按钮4, true);
    w.setEnabled(Control::按钮2, true);
}

} // namespace

void beginImport(controls::Window& window) {
    controls::showStatus(window, "导入文件中,请稍后...");
    window.setEnabled(Control::按钮4, false);
    window.setEnabled(Control::按钮2, false);
}

void runImport(controls::Window& window) {
    const ImportSettings settings = window.call([&window] { return readSettings(window); });
    const std::string top = topFolder(settings.top);
    if (!folderIdentity(top)) {
        window.call([&window] { finishImport(window, "导入失败:文件夹不存在。"); });
        return;
    }

    const std::vector<std::string> files = gatherFiles(top, settings.subfolders, settings.endings);
    // Appended in batches: the user may drop, remove or clear entries between two of them.
    for (std::size_t next = 0; next < files.size(); next += entriesPerBatch) {
        const auto first = files.begin() + std::ptrdiff_t(next);
        const std::vector<std::string> batch(
            first, first + std::ptrdiff_t(std::min(entriesPerBatch, files.size() - next)));
        window.call([&window, &batch] { window.appendAll(Control::列表框1, batch); });
    }
    // Counting, the message and both enables are one step, so that nothing the user does can
    // come between them.
    window.call([&window] {
        finishImport(window, "已完成导入!共导入" + std::to_string(window.count(Control::列表框1)) +
                                 "个文件。");
    });
}

} // namespace folderimport
