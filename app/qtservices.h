// The real platform services of the program.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/messagebox.h"

class QUrl;
class QWidget;

namespace app {

// The bytes of the local folder a file URL names (percent escapes decoded, no trailing "/"
// except for the root), or an empty array for anything that is not a local file URL.
QByteArray localFolderBytes(const QUrl& url);

class QtFolderBrowser : public platform::FolderBrowser {
public:
    explicit QtFolderBrowser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    QByteArray chooseFolder(const QString& title) override;

private:
    QWidget* parent_;
};

class QtMessageBox : public platform::MessageBox {
public:
    void show(const QString& text) override;
};

// The image engine library behind the platform interface.
class EngineAdapter : public platform::ImageEngine {
public:
    // The output is encoded into an unnamed temporary file now and named at commit.
    std::unique_ptr<platform::PreparedConversion> prepare(platform::EngineOperationCall operation,
                                                          const std::string& source,
                                                          const std::string& output) override;
    void removeLeftovers(const std::string& folder) override;
    void removeTemporaryFiles() override;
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

} // namespace app
