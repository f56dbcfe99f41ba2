/*
 * Builds the main window, connects each of its controls to a handler in sources, folderimport or
 * convert, and then runs the skin set-up. load fixes the order: the window, then the request
 * object bound to it, then the connections, then showing the window, then windowCreated. Each
 * handler lambda holds the window by reference and passes it as the connection's context, so the
 * connection ends with the window. currentRun_ carries a conversion run from one click of 按钮4 to
 * the next.
 */
#include "application.h"

#include "app/skin.h"
#include "convert/destination.h"
#include "convert/runcontrol.h"
#include "import/importpanel.h"
#include "sources/sourcelist.h"
#include "window/clicklabel.h"
#include "window/droptarget.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace app {

Application::Application(Services services) : services_(std::move(services)) {}

void Application::load(const QList<QByteArray>& openedFiles) {
    window_ = std::make_unique<ui::MainWindow>();
    // Created before connectHandlers, so the import and conversion handlers always find requests_
    // when they fire.
    requests_ = std::make_unique<ui::UiRequests>(window_.get());
    connectHandlers();
    window_->show();
    windowCreated(openedFiles);
}

void Application::windowCreated(const QList<QByteArray>& openedFiles) {
    // When the skin fails, applySkin has already called endProgram(0), so the drop target is never
    // registered and the opened files are never filtered.
    if (!applySkin(*window_, services_.skinEngine, services_.messageBox, services_.endProgram))
        return;
    sources::registerDropTarget(*window_);
    // Files handed over at start go through the same filter as files dropped on the window.
    if (!openedFiles.isEmpty())
        sources::dropFilter(*window_, openedFiles);
}

void Application::connectHandlers() {
    ui::MainWindow& w = *window_;
    QObject::connect(w.拖放对象1, &ui::DropTarget::filesDropped, &w,
                     [&w](const QList<QByteArray>& lines) { sources::dropFilter(w, lines); });
    // Only a selection made by the user, with the mouse or the keyboard, is reported; the
    // program's own selections and Qt's moves after a removal are not.
    sources::onUserSelection(w.列表框1, [&w] { sources::showSelectedSource(w); });
    QObject::connect(w.按钮1, &QPushButton::clicked, &w,
                     [&w] { sources::removeSelectedSource(w); });
    QObject::connect(w.按钮5, &QPushButton::clicked, &w, [&w] { sources::clearSources(w); });

    QObject::connect(w.按钮2, &QPushButton::clicked, &w,
                     [this, &w] { folderimport::openImportPanel(w, services_.folderBrowser); });
    QObject::connect(w.标签1, &ui::ClickLabel::leftPressed, &w,
                     [&w] { folderimport::selectAllImportTypes(w); });
    QObject::connect(w.标签2, &ui::ClickLabel::leftPressed, &w,
                     [&w] { folderimport::invertImportTypes(w); });
    // These two lambdas are shared by the mouse and keyboard paths, so a click on 标签6 and Escape
    // cancel alike, and a click on 标签5 and Return import alike.
    const auto cancelPanel = [&w] { folderimport::cancelImportPanel(w); };
    const auto importFolder = [this, &w] {
        folderimport::startImport(w, *requests_, services_.startThread);
    };
    QObject::connect(w.标签6, &ui::ClickLabel::leftReleased, &w, cancelPanel);
    QObject::connect(w.标签5, &ui::ClickLabel::leftReleased, &w, importFolder);
    // The panel's keys: Escape cancels wherever the focus is in the panel, Return in the
    // folder box imports. Neither acts while the panel is hidden.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w.分组框2); // owned by the panel
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, &w, cancelPanel);
    QObject::connect(w.编辑框2, &QLineEdit::returnPressed, &w, importFolder);

    QObject::connect(w.单选框11, &QRadioButton::clicked, &w,
                     [&w] { convert::useSpecifiedLocation(w); });
    QObject::connect(w.单选框12, &QRadioButton::clicked, &w,
                     [&w] { convert::useSourceLocation(w); });
    QObject::connect(w.按钮3, &QPushButton::clicked, &w,
                     [this, &w] { convert::browseDestination(w, services_.folderBrowser); });
    QObject::connect(w.按钮4, &QPushButton::clicked, &w, [this, &w] {
        // The same button starts and stops a run; currentRun_ is passed by reference so the
        // handler sees and replaces the run in progress.
        convert::startOrStopConversion(w, currentRun_, services_.imageEngine, *requests_,
                                       services_.startThread, services_.launcherProgress);
    });
}

platform::ThreadStarter detachedThreads() {
    // Each routine runs on its own thread, which nothing joins, so ending the process never waits
    // for it.
    return [](std::function<void()> routine) { std::thread(std::move(routine)).detach(); };
}

void endProcess(int code) {
    // _exit skips static destructors and the flushing of C streams, so all buffered output is
    // flushed first.
    std::fflush(nullptr);
    _exit(code);
}

} // namespace app
