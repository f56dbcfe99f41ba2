// The folder scanner as the import ran it before it walked the tree once: one complete
// breadth-first walk per pattern, each folder read afresh by a wildcard search for folders and
// one for files, in a work queue of folder paths. Kept as the reference that the one-walk
// import must match entry for entry.
#pragma once

#include "sources/imagetypes.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace reference {

using Identity = std::pair<dev_t, ino_t>;

inline char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// "*" any run of bytes, "?" one byte, other bytes without regard to ASCII case.
inline bool matches(const QByteArray& name, const QByteArray& pattern) {
    if (pattern == "*.*")
        return true;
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

struct Found {
    QByteArray name;
    Identity folder;
};

// One search: the entries of the folder in `searchText` ("folder/" + "/" + pattern) that
// match, folders (with "." and "..") or regular files, links followed, sorted without regard
// to case.
inline std::vector<Found> search(const QByteArray& searchText, bool folders) {
    std::vector<Found> out;
    const qsizetype slash = searchText.lastIndexOf('/');
    const QByteArray folder = searchText.left(slash + 1), pattern = searchText.mid(slash + 1);
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return out;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat info {};
        if (!matches(name, pattern) || fstatat(dirfd(dir), entry->d_name, &info, 0) != 0)
            continue;
        if (folders ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))
            out.push_back({name, {info.st_dev, info.st_ino}});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
        const qsizetype common = std::min(a.name.size(), b.name.size());
        for (qsizetype i = 0; i < common; ++i) {
            const uchar x = uchar(foldCase(a.name[i])), y = uchar(foldCase(b.name[i]));
            if (x != y)
                return x < y;
        }
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return out;
}

// One walk for one pattern ("/*.ext"), appending what it finds to `list`.
inline void walk(const QByteArray& top, const QByteArray& pattern, bool subfolders,
                 QList<QByteArray>& list) {
    auto filePass = [&](const QByteArray& folder) {
        for (const Found& f : search(folder + pattern, false))
            list.append(folder + f.name);
    };
    if (!subfolders) {
        filePass(top);
        return;
    }
    std::set<Identity> seen;
    if (struct stat info{}; stat(top.constData(), &info) == 0)
        seen.insert({info.st_dev, info.st_ino});
    QList<QByteArray> queue;
    auto folderPass = [&](const QByteArray& folder) {
        for (const Found& f : search(folder + "/*.*", true))
            if (f.name != "." && f.name != ".." && seen.insert(f.folder).second)
                queue.append(folder + f.name);
    };
    folderPass(top);
    filePass(top);
    while (!queue.isEmpty()) {
        const qsizetype level = queue.size();
        for (qsizetype k = 0; k < level; ++k) {
            const QByteArray folder = queue[k] + '/';
            folderPass(folder);
            filePass(folder);
        }
        queue.remove(0, level);
    }
}

// What an import of `top` (ending with "/") lists for the types named by `captions`.
inline QList<QByteArray> importList(const QByteArray& top, bool subfolders,
                                    const QList<QByteArray>& captions) {
    QList<QByteArray> list;
    for (int index : sources::importScanOrder) {
        const sources::ImageType& type = sources::imageTypes[index];
        if (!captions.contains(QByteArray(type.caption.data(), qsizetype(type.caption.size()))))
            continue;
        for (std::string_view pattern : type.importPatterns)
            if (!pattern.empty())
                walk(top, QByteArray(pattern.data(), qsizetype(pattern.size())), subfolders, list);
    }
    return list;
}

} // namespace reference
