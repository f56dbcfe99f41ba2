// Folder reading on POSIX systems.
#include "filesearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace folderimport {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Entries whose kind readdir leaves open: links, and every entry on file systems that do not
// fill in d_type.
bool kindUnknown(const dirent* entry) {
    return entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
}

} // namespace

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

std::string topFolder(std::string typed) {
    if (typed.empty())
        return typed;
    if (typed.front() != '/') {
        std::error_code noFolder;
        std::string current = std::filesystem::current_path(noFolder).native();
        if (noFolder || current.empty())
            return {};
        if (current.back() != '/')
            current += '/';
        typed = current + typed;
    }
    if (typed.back() != '/')
        typed += '/';
    return typed;
}

FolderListing listFolder(const std::string& folder) {
    FolderListing listing;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return listing;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Regular files are taken as readdir reports them; links, folders and entries of
        // unknown kind are looked at: a folder's identity is needed to visit it only once.
        if (entry->d_type == DT_REG) {
            listing.files.emplace_back(name);
            continue;
        }
        if (entry->d_type != DT_DIR && !kindUnknown(entry))
            continue;
        struct stat info {};
        if (fstatat(fd, entry->d_name, &info, 0) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            listing.folders.push_back({std::string(name), {info.st_dev, info.st_ino}});
        else if (S_ISREG(info.st_mode))
            listing.files.emplace_back(name);
    }
    sortListing(listing);
    return listing;
}

} // namespace folderimport
