#include "importpanel.h"

#include "scanner.h"
#include "sources/imagetypes.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

namespace folderimport {

namespace {
constexpr int panelWidth = 317, panelHeight = 198;
constexpr int cancelledHeight = 421; // six pixels short of the designed height, as it always was
} // namespace

void openImportPanel(ui::MainWindow& window, platform::FolderBrowser& browser) {
    const QString folder = browser.chooseFolder(QStringLiteral("请选择..."));
    if (folder.isEmpty())
        return;
    window.setOuterSize(panelWidth, panelHeight);
    window.分组框2->raise();
    window.分组框2->show();
    // The browser gives "/" for the root and every other folder without a trailing "/"; the
    // scanner appends names to this text directly, so it always ends with exactly one "/".
    window.编辑框2->setText(folder.endsWith(u'/') ? folder : folder + u'/');
}

void selectAllImportTypes(ui::MainWindow& window) {
    for (int index : sources::importScanOrder)
        (window.*sources::imageTypes[index].importBox)->setChecked(true);
}

void invertImportTypes(ui::MainWindow& window) {
    for (int index : sources::importScanOrder) {
        QCheckBox* box = window.*sources::imageTypes[index].importBox;
        box->setChecked(!box->isChecked());
    }
}

void cancelImportPanel(ui::MainWindow& window) {
    window.setOuterSize(ui::designedWidth, cancelledHeight);
    window.分组框2->hide();
}

void startImport(ui::MainWindow& window, const ui::UiRequests& ui,
                 const platform::ThreadStarter& startThread) {
    window.setOuterSize(ui::designedWidth, ui::designedHeight);
    window.分组框2->hide();
    // Nothing is checked first: the worker runs even with no type ticked or no folder given.
    startThread([&window, ui] { runImport(window, ui); });
}

} // namespace folderimport
