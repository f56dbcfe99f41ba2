#include "importpanel.h"

#include "scanner.h"
#include "sources/folderedit.h"
#include "sources/imagetypes.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace folderimport {

namespace {
constexpr int panelWidth = 317, panelHeight = 198;
constexpr int cancelledHeight = 421; // six pixels short of the designed height, as it always was
} // namespace

void openImportPanel(ui::MainWindow& window, platform::FolderBrowser& browser) {
    const QByteArray folder = browser.chooseFolder(QStringLiteral("请选择..."));
    if (folder.isEmpty())
        return;
    window.setOuterSize(panelWidth, panelHeight);
    window.分组框2->raise();
    window.分组框2->show();
    // The browser gives "/" for the root and every other folder without a trailing "/"; the
    // scanner appends names to this text directly, so it always ends with exactly one "/".
    sources::setFolder(window.编辑框2, folder.endsWith('/') ? folder : folder + '/');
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
    // The Import button stays disabled from the first step of an import worker to its last
    // (and through a conversion run): no second worker starts before the last has ended.
    if (!window.按钮2->isEnabled())
        return;
    // Nothing else is checked first: the worker runs even with no type ticked; it reports a
    // folder that does not exist itself.
    try {
        startThread([&window, ui] { runImport(window, ui); });
    } catch (const std::exception&) {
        // No worker exists: the panel stays open as it was.
        return;
    }
    // The worker's requests are served only after this handler returns, so its first step
    // is done before anything else can happen.
    window.setOuterSize(ui::designedWidth, ui::designedHeight);
    window.分组框2->hide();
    beginImport(window);
}

} // namespace folderimport
