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

// What an entry is, following a symbolic link so that a link counts as what it points to.
bool statEntry(int dirFd, const dirent* entry, struct stat& info) {
    return fstatat(dirFd, entry->d_name, &info, 0) == 0;
}

// Entries whose kind readdir leaves open: links, and every entry on file systems that do not
// fill in d_type.
bool kindUnknown(const dirent* entry) {
    return entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
}

void readFolder(const QByteArray& folder, QByteArrayView pattern, bool wantFolders,
                std::vector<SearchState::Entry>& out);

} // namespace

bool matchesPattern(QByteArrayView name, QByteArrayView pattern) {
    if (pattern == "*.*" || pattern == "*")
        return true;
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

QByteArray findFile(const std::optional<QByteArray>& searchText, FindAttribute attribute,
                    SearchState& state) {
    if (searchText) {
        state.entries_.clear();
        state.next_ = 0;
        const qsizetype slash = searchText->lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : searchText->left(slash + 1);
        const QByteArray pattern = searchText->mid(slash + 1);
        readFolder(folder, pattern, attribute == FindAttribute::directory, state.entries_);
    }
    if (state.next_ >= state.entries_.size())
        return {};
    const SearchState::Entry& entry = state.entries_[state.next_++];
    state.lastFolder_ = entry.folder;
    return entry.name;
}

void closeSearch(SearchState& state) {
    state.entries_.clear();
    state.entries_.shrink_to_fit();
    state.next_ = 0;
    state.lastFolder_ = {};
}

namespace {

void readFolder(const QByteArray& folder, QByteArrayView pattern, bool wantFolders,
                std::vector<SearchState::Entry>& out) {
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
    if (!dir)
        return;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (!matchesPattern(name, pattern))
            continue;
        struct stat info {};
        if (wantFolders) {
            if (entry->d_type != DT_DIR && !kindUnknown(entry))
                continue;
            // Folders are stat'ed in any case: the walk needs to know which folder each is.
            if (!statEntry(fd, entry, info) || !S_ISDIR(info.st_mode))
                continue;
            out.push_back({name.toByteArray(), {info.st_dev, info.st_ino}});
        } else {
            const bool isFile =
                entry->d_type == DT_REG ||
                (kindUnknown(entry) && statEntry(fd, entry, info) && S_ISREG(info.st_mode));
            if (isFile)
                out.push_back({name.toByteArray(), {}});
        }
    }
    std::sort(out.begin(), out.end(), [](const SearchState::Entry& a, const SearchState::Entry& b) {
        return nameBefore(a.name, b.name);
    });
}

} // namespace

} // namespace folderimport
