#include "importpanel.h"

#include "platform/pathrules.h"
#include "sources/imagetypes.h"
#include "worker.h"

#include <exception>

namespace folderimport {

using controls::Control;

using controls::cancelledHeight;
using controls::designedHeight;
using controls::designedWidth;
using controls::panelHeight;
using controls::panelWidth;

void openImportPanel(controls::Window& window, platform::FolderBrowser& browser) {
    const std::string folder = browser.chooseFolder("请选择...");
    if (folder.empty())
        return;
    window.setWindowSize(panelWidth, panelHeight);
    window.setVisible(Control::分组框2, true);
    // The browser gives the root ("/", or a drive's "C:\") with its separator and every other
    // folder without one; the scanner appends names to this text directly, so it always ends
    // with exactly one separator.
    window.setText(Control::编辑框2, folder.back() == platform::pathSeparator
                                         ? folder
                                         : folder + platform::pathSeparator);
}

void selectAllImportTypes(controls::Window& window) {
    for (int index : sources::importScanOrder)
        window.setTicked(sources::imageTypes[index].importBox, true);
}

void invertImportTypes(controls::Window& window) {
    for (int index : sources::importScanOrder) {
        const Control box = sources::imageTypes[index].importBox;
        window.setTicked(box, !window.isTicked(box));
    }
}

void cancelImportPanel(controls::Window& window) {
    window.setWindowSize(designedWidth, cancelledHeight);
    window.setVisible(Control::分组框2, false);
}

void startImport(controls::Window& window, const platform::ThreadStarter& startThread) {
    // The Import button stays disabled from the first step of an import worker to its last
    // (and through a conversion run): no second worker starts before the last has ended.
    if (!window.isEnabled(Control::按钮2))
        return;
    // Nothing else is checked first: the worker runs even with no type ticked; it reports a
    // folder that does not exist itself.
    try {
        startThread([&window] { runImport(window); });
    } catch (const std::exception&) {
        // No worker exists: the panel stays open as it was.
        return;
    }
    // The worker's requests are served only after this handler returns, so its first step
    // is done before anything else can happen.
    window.setWindowSize(designedWidth, designedHeight);
    window.setVisible(Control::分组框2, false);
    beginImport(window);
}

} // namespace folderimport
