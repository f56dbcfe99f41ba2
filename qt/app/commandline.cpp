#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace app {

namespace {

// Only these exact words are taken as options. Any other argument, one starting with "-"
// included, is a file name as before; none of these words can name a file the program lists,
// since a listed file ends in an image type's extension.
bool isInformationRequest(const char* argument) {
    for (const char* option : {"-h", "--help", "-v", "--version"})
        if (std::strcmp(argument, option) == 0)
            return true;
    return false;
}

} // namespace

std::optional<int> answerInformationRequests(int argc, char* argv[]) {
    QStringList requests;
    for (int i = 1; i < argc; ++i)
        if (isInformationRequest(argv[i]))
            requests.append(QString::fromLocal8Bit(argv[i]));
    if (requests.isEmpty())
        return std::nullopt;

    // A core application needs no display: the answer works in a terminal without one.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellotan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLOTAN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts images in batches between JPEG, TIFF, PICS, BMP, PNG, PPM, PGM, "
                       "PBM, PCX and SGI, in one window.\n"
                       "Each FILE or file:// URL given is put in the window's list, as if it "
                       "had been dropped on it."));
    parser.addPositionalArgument(QStringLiteral("FILE|URL"),
                                 QStringLiteral("An image to put in the list: its path, or its "
                                                "file:// URL."),
                                 QStringLiteral("[FILE|URL...]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    parser.parse(QStringList{QCoreApplication::arguments().value(0)} + requests);

    const QString answer =
        parser.isSet(help) ? parser.helpText()
                           : QStringLiteral("vellotan %1\n").arg(QStringLiteral(VELLOTAN_VERSION));
    std::fputs(answer.toLocal8Bit().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace app
