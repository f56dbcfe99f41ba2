// The real platform services of the program.
#pragma once

#include "platform/folderbrowser.h"
#include "platform/imageengine.h"
#include "platform/messagebox.h"

#include <QUrl>

#include <functional>

class QWidget;

namespace ui {
class MainWindow;
}

namespace app {

// The bytes of the local folder a file URL names (percent escapes decoded, no trailing "/"
// except for the root), or an empty array for anything that is not a local file URL.
QByteArray localFolderBytes(const QUrl& url);

// A folder path as a folder dialog may hand it over: as text, in which a name that is not
// valid UTF-8 has U+FFFD where its bytes could not be read (GTK's dialog does this). Each such
// name is looked up in its parent folder: the one folder there whose name reads the same,
// decoded the same way, gives the real bytes. A path without U+FFFD is taken as it is.
struct RecoveredFolder {
    enum class Match { asGiven, found, none, several };
    Match match;
    QByteArray folder; // the folder's bytes; empty for none and several
};
RecoveredFolder recoverFolderBytes(const QByteArray& answer);

// The status line texts for a folder whose name could not be recovered.
inline constexpr char16_t noFolderMatches[] = u"无法识别所选文件夹的名称,找不到该文件夹。";
inline constexpr char16_t severalFoldersMatch[] =
    u"无法识别所选文件夹的名称,有多个文件夹与之相符,无法确定是哪一个。";

class QtFolderBrowser : public platform::FolderBrowser {
public:
    // The dialog: asked with a parent and a title, it gives the chosen folder's URL, or an
    // empty URL when cancelled.
    using Dialog = std::function<QUrl(QWidget* parent, const QString& title)>;

    // With Qt's folder dialog.
    QtFolderBrowser();
    explicit QtFolderBrowser(Dialog dialog) : dialog_(std::move(dialog)) {}

    // The dialogs open over `window`, and a folder that cannot be used is reported on its
    // status line.
    void attachTo(ui::MainWindow& window);
    QByteArray chooseFolder(const QString& title) override;

private:
    Dialog dialog_;
    ui::MainWindow* window_ = nullptr;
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
