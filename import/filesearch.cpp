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
bool nameBefore(const QByteArray& a, const QByteArray& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const uchar x = uchar(foldCase(a[i])), y = uchar(foldCase(b[i]));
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

bool matchesPattern(QByteArrayView name, QByteArrayView pattern) {
    if (pattern == "*.*" || pattern == "*")
        return true;
    // The import patterns are all "*" and a literal ending: a suffix test, without the
    // backtracking below.
    if (const QByteArrayView ending = pattern.startsWith('*') ? pattern.sliced(1) : pattern;
        pattern.startsWith('*') && !ending.contains('*') && !ending.contains('?')) {
        if (name.size() < ending.size())
            return false;
        const QByteArrayView tail = name.last(ending.size());
        return std::equal(tail.begin(), tail.end(), ending.begin(),
                          [](char a, char b) { return foldCase(a) == foldCase(b); });
    }
    // Greedy match with backtracking to the last "*".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<FolderIdentity> folderIdentity(const QByteArray& path) {
    struct stat info {};
    if (path.isEmpty() || stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

FolderListing listFolder(const QByteArray& folder) {
    FolderListing listing;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
    if (!dir)
        return listing;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Regular files are taken as readdir reports them; links, folders and entries of
        // unknown kind are looked at: a folder's identity is needed to visit it only once.
        if (entry->d_type == DT_REG) {
            listing.files.push_back(name.toByteArray());
            continue;
        }
        if (entry->d_type != DT_DIR && !kindUnknown(entry))
            continue;
        struct stat info {};
        if (fstatat(fd, entry->d_name, &info, 0) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            listing.folders.push_back({name.toByteArray(), {info.st_dev, info.st_ino}});
        else if (S_ISREG(info.st_mode))
            listing.files.push_back(name.toByteArray());
    }
    std::sort(listing.folders.begin(), listing.folders.end(),
              [](const SubFolder& a, const SubFolder& b) { return nameBefore(a.name, b.name); });
    std::sort(listing.files.begin(), listing.files.end(), nameBefore);
    return listing;
}

} // namespace folderimport
