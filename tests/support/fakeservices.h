// Stand-ins for the platform services the logic uses, without any toolkit.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/imageengine.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Answers each request with the next queued answer (empty, as a cancel, when none is left).
class FakeFolderBrowser : public platform::FolderBrowser {
public:
    std::string chooseFolder(const std::string& title) override {
        titles.push_back(title);
        if (answers.empty())
            return {};
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers; // folders, as the file system's bytes
    std::vector<std::string> titles;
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

} // namespace testing_support
