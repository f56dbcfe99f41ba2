#include "destination.h"

namespace convert {

using controls::Control;

void useSpecifiedLocation(controls::Window& window) {
    window.setEnabled(Control::编辑框1, true);
    window.setEnabled(Control::按钮3, true);
}

void useSourceLocation(controls::Window& window) {
    window.setEnabled(Control::编辑框1, false);
    window.setEnabled(Control::按钮3, false);
}

void browseDestination(controls::Window& window, platform::FolderBrowser& browser) {
    // A cancelled browser gives the empty text, which clears the folder chosen before.
    window.setText(Control::编辑框1, browser.chooseFolder("请选择一个待存放结果文件的文件夹"));
}

controls::Text destinationFolder(const controls::Window& window) {
    return window.text(Control::编辑框1);
}

} // namespace convert
