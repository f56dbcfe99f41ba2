// The folder scanner as the import ran it before it walked the tree once: one complete
// breadth-first walk per pattern, each folder read afresh by a wildcard search for folders and
// one for files, in a work queue of folder paths. Kept as the reference that the one-walk
// import must match entry for entry.
#pragma once

#include "sources/imagetypes.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace reference {

using Identity = std::pair<dev_t, ino_t>;

inline char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// "*" any run of bytes, "?" one byte, other bytes without regard to ASCII case.
inline bool matches(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*")
        return true;
    std::size_t n = 0, p = 0, starN = 0;
    std::ptrdiff_t starP = -1;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = std::ptrdiff_t(p++);
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = std::size_t(starP) + 1;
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
    std::string name;
    Identity folder;
};

// One search: the entries of the folder in `searchText` ("folder/" + "/" + pattern) that
// match, folders (with "." and "..") or regular files, links followed, sorted without regard
// to case.
inline std::vector<Found> search(const std::string& searchText, bool folders) {
    std::vector<Found> out;
    const std::size_t slash = searchText.rfind('/');
    const std::string folder = searchText.substr(0, slash + 1);
    const std::string pattern = searchText.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return out;
    while (const dirent* entry = readdir(dir)) {
        const std::string name(entry->d_name);
        struct stat info {};
        if (!matches(name, pattern) || fstatat(dirfd(dir), entry->d_name, &info, 0) != 0)
            continue;
        if (folders ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))
            out.push_back({name, {info.st_dev, info.st_ino}});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
        const std::size_t common = std::min(a.name.size(), b.name.size());
        for (std::size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(foldCase(a.name[i]));
            const auto y = static_cast<unsigned char>(foldCase(b.name[i]));
            if (x != y)
                return x < y;
        }
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return out;
}

// One walk for one pattern ("/*.ext"), appending what it finds to `list`.
inline void walk(const std::string& top, const std::string& pattern, bool subfolders,
                 std::vector<std::string>& list) {
    auto filePass = [&](const std::string& folder) {
        for (const Found& f : search(folder + pattern, false))
            list.push_back(folder + f.name);
    };
    if (!subfolders) {
        filePass(top);
        return;
    }
    std::set<Identity> seen;
    if (struct stat info{}; stat(top.c_str(), &info) == 0)
        seen.insert({info.st_dev, info.st_ino});
    std::vector<std::string> queue;
    auto folderPass = [&](const std::string& folder) {
        for (const Found& f : search(folder + "/*.*", true))
            if (f.name != "." && f.name != ".." && seen.insert(f.folder).second)
                queue.push_back(folder + f.name);
    };
    folderPass(top);
    filePass(top);
    while (!queue.empty()) {
        const std::size_t level = queue.size();
        for (std::size_t k = 0; k < level; ++k) {
            const std::string folder = queue[k] + '/';
            folderPass(folder);
            filePass(folder);
        }
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(level));
    }
}

// What an import of `top` (ending with "/") lists for the types named by `captions`.
inline std::vector<std::string> importList(const std::string& top, bool subfolders,
                                           const std::vector<std::string>& captions) {
    std::vector<std::string> list;
    for (int index : sources::importScanOrder) {
        const sources::ImageType& type = sources::imageTypes[index];
        if (std::find(captions.begin(), captions.end(), type.caption) == captions.end())
            continue;
        for (std::string_view pattern : type.importPatterns)
            if (!pattern.empty())
                walk(top, std::string(pattern), subfolders, list);
    }
    return list;
}

} // namespace reference
