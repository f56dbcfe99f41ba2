#include "filesearch.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace folderimport {

namespace {

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Names compare without regard to ASCII case; names that differ only in case keep a fixed
// order by their exact bytes.
bool nameBefore(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(foldCase(a[i]));
        const auto y = static_cast<unsigned char>(foldCase(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Entries whose kind readdir leaves open: links, and every entry on file systems that do not
// fill in d_type.
bool kindUnknown(const dirent* entry) {
    return entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
}

} // namespace

bool endsWithIgnoringCase(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size())
        return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return foldCase(a) == foldCase(b); });
}

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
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
    std::sort(listing.folders.begin(), listing.folders.end(),
              [](const SubFolder& a, const SubFolder& b) { return nameBefore(a.name, b.name); });
    std::sort(listing.files.begin(), listing.files.end(), nameBefore);
    return listing;
}

} // namespace folderimport
