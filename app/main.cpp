#include "app/application.h"
#include "app/qtservices.h"
#include "app/styleskin.h"

#include <QApplication>
#include <QFont>

#include <csignal>

int main(int argc, char* argv[]) {
    // Ask fontconfig for Simplified Chinese glyphs: without a language it falls back to the
    // Japanese face of the CJK fonts, which draws characters such as 直 and 骨 differently.
    if (!qEnvironmentVariableIsSet("FC_LANG"))
        qputenv("FC_LANG", "zh-cn");

    // A file-size limit (ulimit -f) makes an output fail with a reason instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qapp(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    QApplication::setFont(font);

    app::QtFolderBrowser folderBrowser;
    app::QtMessageBox messageBox;
    app::StyleSheetSkinEngine skinEngine;
    app::EngineAdapter imageEngine;
    app::Application* running = nullptr;
    app::Application program({folderBrowser, messageBox, skinEngine, imageEngine,
                              app::detachedThreads(), [&running](int code) {
                                  if (running)
                                      running->releaseState();
                                  app::endProcess(code);
                              }});
    running = &program;
    program.load();
    folderBrowser.setParent(&program.window());

    QApplication::exec();
    // The window is closed: release the program-wide state and end at once, whatever a
    // worker is doing.
    program.releaseState();
    app::endProcess(0);
}
