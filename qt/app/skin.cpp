#include "skin.h"

#include "window/clicklabel.h"
#include "window/mainwindow.h"

#include "window/pathlist.h"
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// The skin file is written to a folder of the user's own, handed to the skin engine and
// removed again; the current folder is never written, so the program starts from any folder.
constexpr char skinFileName[] = "pf.skn";
constexpr char skinResource[] = ":/vellotan/skin/vellotan.skin";

// The session's runtime folder when it is the private folder it should be: an absolute path
// to a folder owned by this user that no one else may enter.
bool isPrivateRuntimeFolder(const char* path) {
    if (path == nullptr || path[0] != '/')
        return false;
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// A fresh folder, made with mode 0700 by mkdtemp below `base`, for one skin set-up; the skin
// file in it and the folder itself are removed when it goes. A fresh folder for each start
// keeps two programs started at the same moment from meeting over one file.
class SkinFolder {
public:
    explicit SkinFolder(const QByteArray& base) {
        QByteArray pattern = base + "/vellotan-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~SkinFolder() {
        if (made()) {
            ::unlink(filePath().constData());
            ::rmdir(path_.constData());
        }
    }
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    bool made() const { return !path_.isEmpty(); }
    QByteArray filePath() const { return path_ + '/' + skinFileName; }

private:
    QByteArray path_;
};

// The session's runtime folder when it is private and a folder can be made in it, otherwise
// the temporary folder ($TMPDIR or /tmp).
std::unique_ptr<SkinFolder> makeSkinFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (isPrivateRuntimeFolder(runtime)) {
        auto folder = std::make_unique<SkinFolder>(QByteArray(runtime));
        if (folder->made())
            return folder;
    }
    QByteArray temporary = QFile::encodeName(QDir::tempPath());
    if (!temporary.startsWith('/'))
        temporary = "/tmp";
    return std::make_unique<SkinFolder>(temporary);
}

// Creates `name` as a new file and writes `bytes` to it. The file must not exist yet and the
// name is never followed as a link, so a link planted in the folder cannot redirect the write.
// A file left incomplete is removed again. True when every byte was written and the file
// closed cleanly.
bool writeNewFile(const char* name, const QByteArray& bytes) {
    const int fd = ::open(name, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = true;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            written = false;
            break;
        }
        done += count;
    }
    if (::close(fd) != 0)
        written = false;
    if (!written)
        ::unlink(name);
    return written;
}

// Gives one widget the background colour, and only that widget: the rule names the widget
// itself, so its children keep their own colours. A widget's own style sheet takes precedence
// over the application's, so the colour holds under any skin. The widget fills its whole area
// with the colour before it draws itself, so that a shape the skin gives it (rounded corners, a
// frame set in from the top) does not let the controls beneath show through.
void setBackgroundColour(QWidget* widget, const QColor& colour) {
    const QString value = colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    widget->setStyleSheet(
        QStringLiteral("#%1 { background-color: %2; }").arg(widget->objectName(), value));
    widget->setAutoFillBackground(true);
}

} // namespace

bool applySkin(ui::MainWindow& window, platform::SkinEngine& engine, platform::MessageBox& messages,
               const std::function<void(int)>& endProgram) {
    QFile carried(QString::fromLatin1(skinResource));
    const QByteArray skinData =
        carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
    std::unique_ptr<SkinFolder> folder = makeSkinFolder();
    const QByteArray skinFile = folder->filePath();
    if (!folder->made() || !writeNewFile(skinFile.constData(), skinData)) {
        // The folder goes first: ending the program runs no destructor.
        folder.reset();
        messages.show(QStringLiteral("写出皮肤文件 pf.skn 失败！请重新启动本程序！"));
        endProgram(0);
        return false;
    }
    // Linux files have no hidden attribute; the file exists only for the moments until it is
    // removed below, in a folder no one else may enter.

    engine.loadSkin(skinFile);
    const QColor colour = engine.skinBackgroundColour();

    // The window and its controls in this order; the five buttons and the hidden work queue
    // keep their own colours. The import panel's controls are coloured while the panel is
    // still hidden, so they show the colour from its first opening on.
    ui::MainWindow& w = window;
    const std::array<QWidget*, 38> targets{
        &w,         w.标签3,    w.单选框1, w.单选框2,  w.单选框3, w.单选框4, w.单选框5,  w.单选框6,
        w.单选框7,  w.单选框8,  w.单选框9, w.单选框10, w.分组框3, w.标签4,   w.单选框11, w.单选框12,
        w.分组框1,  w.分组框2,  w.分组框4, w.列表框1,  w.编辑框1, w.选择框1, w.编辑框2,  w.选择框2,
        w.选择框3,  w.选择框4,  w.选择框5, w.选择框6,  w.选择框7, w.选择框8, w.选择框9,  w.选择框10,
        w.选择框11, w.选择框12, w.标签1,   w.标签2,    w.标签5,   w.标签6};
    for (QWidget* target : targets)
        setBackgroundColour(target, colour);

    folder.reset(); // the skin file and its folder
    return true;
}

} // namespace app
