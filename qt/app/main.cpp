#include "app/application.h"
#include "app/commandline.h"
#include "app/launcherentry.h"
#include "app/openedfiles.h"
#include "app/qtservices.h"
#include "app/qttranslations.h"
#include "app/styleskin.h"
#include "program/engineadapter.h"

#include <QApplication>
#include <QFont>

#include <csignal>
#include <filesystem>

int main(int argc, char* argv[]) {
    // --help and --version are answered before anything of the window exists.
    if (const auto answered = app::answerInformationRequests(argc, argv))
        return *answered;

    // Ask fontconfig for Simplified Chinese glyphs: without a language it falls back to the
    // Japanese face of the CJK fonts, which draws characters such as 直 and 骨 differently.
    if (!qEnvironmentVariableIsSet("FC_LANG"))
        qputenv("FC_LANG", "zh-cn");

    // A file-size limit (ulimit -f) makes an output fail with a reason instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qapp(argc, argv);
    // Ties the window to the menu entry, so docks and task bars show it, with the run's
    // progress, under the program's entry.
    QApplication::setDesktopFileName(QStringLiteral("vellotan"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    const auto qtTranslations = app::installQtTranslations();

    // What is left of the command line once Qt has taken its own options: the files to open,
    // as their bytes (a name need not be valid in any encoding).
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    std::error_code noFolder;
    const std::string currentFolder = std::filesystem::current_path(noFolder).native();

    app::QtFolderBrowser folderBrowser;
    app::QtMessageBox messageBox;
    app::StyleSheetSkinEngine skinEngine;
    app::EngineAdapter imageEngine;
    app::DBusLauncherEntry launcherEntry;
    app::Application* running = nullptr;
    app::Application program({folderBrowser, messageBox, skinEngine, imageEngine,
                              app::detachedThreads(),
                              [&running](int code) {
                                  if (running)
                                      running->releaseState();
                                  app::endProcess(code);
                              },
                              &launcherEntry});
    running = &program;
    program.load(app::openedFileLines(arguments, QByteArray::fromStdString(currentFolder)));
    folderBrowser.attachTo(program.window());

    QApplication::exec();
    // The window is closed: release the program-wide state and end at once, whatever a
    // worker is doing.
    program.releaseState();
    app::endProcess(0);
}
