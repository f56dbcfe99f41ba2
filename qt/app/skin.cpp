#include "skin.h"

#include <QDir>
#include <QFile>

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

} // namespace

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

namespace {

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

} // namespace

std::optional<std::string> CarriedSkinFile::write() {
    QFile carried(QString::fromLatin1(skinResource));
    const QByteArray skinData =
        carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
    folder_ = makeSkinFolder();
    const QByteArray skinFile = folder_->filePath();
    if (!folder_->made() || !writeNewFile(skinFile.constData(), skinData)) {
        folder_.reset();
        return std::nullopt;
    }
    // Linux files have no hidden attribute; the file exists only for the moments until it is
    // removed, in a folder no one else may enter.
    return skinFile.toStdString();
}

void CarriedSkinFile::remove() {
    folder_.reset(); // the skin file and its folder
}

CarriedSkinFile::CarriedSkinFile() = default;
CarriedSkinFile::~CarriedSkinFile() = default;

} // namespace app
