// The platform services the program's logic asks for, on Windows: the shell's folder picker,
// the task bar's progress, the image conversion engine and threads.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/launcherprogress.h"
#include "platform/threads.h"
#include "services.h"

#include <windows.h>

#include <memory>
#include <string>

namespace win32 {

class ShellFolderBrowser : public platform::FolderBrowser {
public:
    explicit ShellFolderBrowser(HWND owner) : owner_(owner) {}
    std::string chooseFolder(const std::string& title) override;

private:
    HWND owner_;
};

class TaskbarLauncherProgress : public platform::LauncherProgress {
public:
    explicit TaskbarLauncherProgress(TaskbarProgress& taskbar) : taskbar_(taskbar) {}
    void showProgress(int done, int total) override { taskbar_.showProgress(done, total); }
    void clearProgress() override { taskbar_.clearProgress(); }

private:
    TaskbarProgress& taskbar_;
};

class EngineService : public platform::ImageEngine {
public:
    std::unique_ptr<platform::PreparedConversion> prepare(platform::EngineOperationCall operation,
                                                          const std::string& source,
                                                          const std::string& output) override;
    platform::EngineResult convertToJpeg(const std::string& source, const std::string& output,
                                         bool progressive, int quality, bool optimise,
                                         int smoothing) override;
    platform::EngineResult convertToBmp(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToTiff(const std::string& source, const std::string& output,
                                         bool jpegCompression) override;
    platform::EngineResult convertToPng(const std::string& source, const std::string& output,
                                        int bitsPerPixel) override;
    platform::EngineResult convertToPpm(const std::string& source, const std::string& output,
                                        bool binary) override;
    platform::EngineResult convertToPgm(const std::string& source, const std::string& output,
                                        bool binary) override;
    platform::EngineResult convertToPbm(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToPcx(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToPic(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToSgi(const std::string& source,
                                        const std::string& output) override;
};

// Starts a routine on a thread of its own that nothing waits for.
platform::ThreadStarter threadStarter();

} // namespace win32
