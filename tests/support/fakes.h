// Stand-ins for the platform services, for tests that drive the program without a person.
#pragma once

#include "app/application.h"
#include "platform/messagebox.h"
#include "platform/skinengine.h"
#include "tests/support/fakeservices.h"
#include "window/pathlist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

inline QColor qColour(controls::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue, colour.alpha);
}

// The entries of a source list, in order, as the file system's bytes.
inline QList<QByteArray> listed(const ui::PathList* list) {
    QList<QByteArray> paths;
    for (int i = 0; i < list->count(); ++i)
        paths.append(list->pathAt(i));
    return paths;
}

// The widget of the window behind a control.
template <class T = QWidget> T* widgetOf(ui::MainWindow& window, controls::Control control) {
    return window.findChild<T*>(QString::fromUtf8(controls::nameOf(control)));
}

// A folder the fake browser answers with: its bytes, or a text in its local 8-bit encoding.
inline std::string folderAnswer(const QByteArray& folder) {
    return folder.toStdString();
}
inline std::string folderAnswer(const QString& folder) {
    return QFile::encodeName(folder).toStdString();
}

class FakeMessageBox : public platform::MessageDialog {
public:
    void show(const std::string& text) override { texts.append(QString::fromStdString(text)); }
    QStringList texts;
};

class FakeSkinEngine : public platform::SkinEngine {
public:
    bool loadSkin(const std::string& path) override {
        loadedPaths.append(QByteArray::fromStdString(path));
        return true;
    }
    controls::Colour skinBackgroundColour() const override {
        return {std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                std::uint8_t(colour.blue()), std::uint8_t(colour.alpha())};
    }
    QColor colour{0x2a, 0x6f, 0x97};
    QList<QByteArray> loadedPaths;
};

// The whole program wired to stand-ins. Threads are real detached threads unless a test
// replaces `startThread` before load(); endProgram records the exit code instead of ending.
struct TestProgram {
    FakeFolderBrowser folderBrowser;
    FakeMessageBox messageBox;
    FakeSkinEngine skinEngine;
    RecordingEngine engine;
    std::vector<int> exitCodes;
    std::unique_ptr<app::Application> program;

    explicit TestProgram(platform::ThreadStarter startThread = app::detachedThreads()) {
        program = std::make_unique<app::Application>(
            app::Services{folderBrowser, messageBox, skinEngine, engine, std::move(startThread),
                          [this](int code) { exitCodes.push_back(code); }});
    }
    ui::MainWindow& load() {
        program->load();
        return program->window();
    }
    ui::MainWindow& window() { return program->window(); }
};

} // namespace testing_support
