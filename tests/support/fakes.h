// Stand-ins for the platform services, for tests that drive the program without a person.
#pragma once

#include "app/application.h"
#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/messagebox.h"
#include "platform/skinengine.h"
#include "sources/sourceentries.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPalette>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// The entries of a source list, in order, as the file system's bytes.
inline QList<QByteArray> listed(const QListWidget* list) {
    QList<QByteArray> paths;
    for (int i = 0; i < list->count(); ++i)
        paths.append(sources::pathAt(list, i));
    return paths;
}

// Answers each request with the next queued answer (empty, as a cancel, when none is left).
// An answer is a folder's bytes, or a text that stands for its local 8-bit encoding.
class FakeFolderBrowser : public platform::FolderBrowser {
public:
    struct Answer {
        Answer(const QByteArray& folder) : bytes(folder) {}
        Answer(const QString& folder) : bytes(QFile::encodeName(folder)) {}
        QByteArray bytes;
    };
    QByteArray chooseFolder(const QString& title) override {
        titles.append(title);
        if (answers.empty())
            return {};
        QByteArray answer = answers.front().bytes;
        answers.pop_front();
        return answer;
    }
    std::deque<Answer> answers;
    QStringList titles;
};

class FakeMessageBox : public platform::MessageBox {
public:
    void show(const QString& text) override { texts.append(text); }
    QStringList texts;
};

class FakeSkinEngine : public platform::SkinEngine {
public:
    bool loadSkin(const QByteArray& path) override {
        loadedPaths.append(path);
        return true;
    }
    QColor skinBackgroundColour() const override { return colour; }
    QColor colour{0x2a, 0x6f, 0x97};
    QList<QByteArray> loadedPaths;
};

// One engine call as the worker made it.
struct EngineCall {
    std::string operation;
    std::string source;
    std::string output;
    std::vector<int> extra; // the extra arguments in order (flags as 0/1)
};

// Records every call. `onCall` (run on the worker's thread, before the answer) may block or
// act; `answer` decides the result (success by default).
class RecordingEngine : public platform::ImageEngine {
public:
    std::function<void(const EngineCall&)> onCall;
    std::function<platform::EngineResult(const EngineCall&)> answer;

    std::vector<EngineCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    platform::EngineResult convertToJpeg(const std::string& s, const std::string& o, bool p, int q,
                                         bool opt, int sm) override {
        return record({"convertToJpeg", s, o, {p, q, opt, sm}});
    }
    platform::EngineResult convertToBmp(const std::string& s, const std::string& o) override {
        return record({"convertToBmp", s, o, {}});
    }
    platform::EngineResult convertToTiff(const std::string& s, const std::string& o,
                                         bool j) override {
        return record({"convertToTiff", s, o, {j}});
    }
    platform::EngineResult convertToPng(const std::string& s, const std::string& o,
                                        int b) override {
        return record({"convertToPng", s, o, {b}});
    }
    platform::EngineResult convertToPpm(const std::string& s, const std::string& o,
                                        bool b) override {
        return record({"convertToPpm", s, o, {b}});
    }
    platform::EngineResult convertToPgm(const std::string& s, const std::string& o,
                                        bool b) override {
        return record({"convertToPgm", s, o, {b}});
    }
    platform::EngineResult convertToPbm(const std::string& s, const std::string& o) override {
        return record({"convertToPbm", s, o, {}});
    }
    platform::EngineResult convertToPcx(const std::string& s, const std::string& o) override {
        return record({"convertToPcx", s, o, {}});
    }
    platform::EngineResult convertToPic(const std::string& s, const std::string& o) override {
        return record({"convertToPic", s, o, {}});
    }
    platform::EngineResult convertToSgi(const std::string& s, const std::string& o) override {
        return record({"convertToSgi", s, o, {}});
    }

private:
    platform::EngineResult record(EngineCall call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        if (onCall)
            onCall(call);
        return answer ? answer(call) : platform::EngineResult{true, {}};
    }
    mutable std::mutex mutex_;
    std::vector<EngineCall> calls_;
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
