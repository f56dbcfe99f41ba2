// Loads the main window with the real skin engine and stand-ins for the other services, and
// reports what the skin set-up did, one "key value" line each:
//   loaded    the path the skin engine was given ("-" for none)
//   messages  the texts of the message boxes shown, joined by " | " ("-" for none)
//   ended     the exit codes asked for, joined by "," ("-" for none)
//   skinned   "yes" when the carried skin was applied and the window painted in its colour
// test_skin starts it as an ordinary user with a current folder that user cannot write.
#include "app/application.h"
#include "app/styleskin.h"
#include "tests/support/fakes.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class RecordingSkinEngine : public app::StyleSheetSkinEngine {
public:
    bool loadSkin(const std::string& path) override {
        loadedPath = QByteArray::fromStdString(path);
        loaded = StyleSheetSkinEngine::loadSkin(path);
        return loaded;
    }
    QByteArray loadedPath;
    bool loaded = false;
};

QByteArray orNone(const QByteArray& text) {
    return text.isEmpty() ? QByteArray("-") : text;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messages;
    testing_support::RecordingEngine images;
    RecordingSkinEngine skin;
    std::vector<int> exitCodes;
    app::Application program({folderBrowser, messages, skin, images, app::detachedThreads(),
                              [&exitCodes](int code) { exitCodes.push_back(code); }});
    program.load();

    QStringList codes;
    for (int code : exitCodes)
        codes.append(QString::number(code));
    const QString colour = skin.background().name();
    const bool skinned = skin.loaded && !qApp->styleSheet().isEmpty() &&
                         program.window().isVisible() &&
                         program.window().styleSheet().contains(colour);

    std::printf("loaded %s\n", orNone(skin.loadedPath).constData());
    std::printf("messages %s\n",
                orNone(messages.texts.join(QStringLiteral(" | ")).toUtf8()).constData());
    std::printf("ended %s\n", orNone(codes.join(u',').toUtf8()).constData());
    std::printf("skinned %s\n", skinned ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}
