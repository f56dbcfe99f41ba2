/*
 * Wires the window's controls to the logic: connect registers one lambda per control event, and
 * each lambda calls into the sources, folder-import or convert code with the window and whichever
 * service it needs. The lambdas capture the window, and some capture this, by reference, so
 * Handlers and the window must outlive every connection. windowCreated registers the drop target,
 * then feeds the start-up files through the same filter used for drops and later openings.
 * namesAFolder tells that filter which of the refused paths are folders.
 */
#include "handlers.h"

#include "convert/destination.h"
#include "convert/runcontrol.h"
#include "convert/worker.h"
#include "import/filesearch.h"
#include "import/importpanel.h"
#include "sources/sourcelist.h"

namespace app {

using controls::Control;
using controls::Event;

namespace {

// A dropped or opened path that the filter left out and that is a folder (a link to one
// included): the status line says so, and points to the import.
bool namesAFolder(const controls::Text& path) {
    // The folder identity is resolved only to ask whether there is one; the identity itself is
    // discarded.
    return folderimport::folderIdentity(path).has_value();
}

} // namespace

Handlers::Handlers(controls::Window& window, LogicServices services)
    : window_(window), services_(std::move(services)) {}

void Handlers::connect() {
    controls::Window& w = window_;
    w.connectDrop([&w](const std::vector<controls::Text>& lines) {
        sources::dropFilter(w, lines, namesAFolder);
    });
    w.connect(Control::列表框1, Event::entrySelected, [&w] { sources::showSelectedSource(w); });
    w.connect(Control::按钮1, Event::clicked, [&w] { sources::removeSelectedSource(w); });
    w.connect(Control::按钮5, Event::clicked, [&w] { sources::clearSources(w); });

    w.connect(Control::按钮2, Event::clicked,
              [this, &w] { folderimport::openImportPanel(w, services_.folderBrowser); });
    w.connect(Control::标签1, Event::leftPressed, [&w] { folderimport::selectAllImportTypes(w); });
    w.connect(Control::标签2, Event::leftPressed, [&w] { folderimport::invertImportTypes(w); });
    w.connect(Control::标签6, Event::leftReleased, [&w] { folderimport::cancelImportPanel(w); });
    w.connect(Control::标签5, Event::leftReleased,
              [this, &w] { folderimport::startImport(w, services_.startThread); });

    w.connect(Control::单选框11, Event::clicked, [&w] { convert::useSpecifiedLocation(w); });
    w.connect(Control::单选框12, Event::clicked, [&w] { convert::useSourceLocation(w); });
    w.connect(Control::按钮3, Event::clicked,
              [this, &w] { convert::browseDestination(w, services_.folderBrowser); });
    // The one button both starts and stops a conversion. startOrStopConversion gets currentRun_ by
    // reference so it can see and replace the current run. It also gets a runner that hands each
    // new run to runConversion together with the engine.
    w.connect(Control::按钮4, Event::clicked, [this, &w] {
        // The inner lambda captures this reference, so it reaches the engine object itself and can
        // still use it after this handler has returned.
        platform::ImageEngine& engine = services_.imageEngine;
        convert::startOrStopConversion(
            w, currentRun_,
            [&w, &engine](std::shared_ptr<convert::ConversionRun> run) {
                convert::runConversion(std::move(run), w, engine);
            },
            services_.startThread, services_.launcherProgress);
    });
}

void Handlers::windowCreated(const std::vector<controls::Text>& openedFiles) {
    sources::registerDropTarget(window_);
    // With no opened files the filter is not run at all, so there is no refusal count to report.
    if (!openedFiles.empty())
        filesOpened(openedFiles);
}

void Handlers::filesOpened(const std::vector<controls::Text>& files) {
    sources::openedFilesFilter(window_, files, namesAFolder);
}

} // namespace app
