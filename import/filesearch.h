// The file search the folder scanner runs: the entries of one folder that match a wildcard
// pattern, one name at a time, asking either for folders or for files.
//
// Names are the file system's bytes; no encoding is assumed. A pattern matches without regard
// to ASCII letter case ("*.jpg" finds IMG_0001.JPG), "*.*" matches every name, and names that
// begin with a dot are found like any other. A file search gives regular files only, and a
// symbolic link counts as what it points to: a link to a regular file is a file, a dangling
// link is nothing. A folder search gives the subfolders, links to folders included, together
// with "." and "..". The names of one folder come sorted by name without regard to ASCII
// case (exact bytes break ties), so the order does not depend on the file system.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace folderimport {

// What a new search asks for; the values are the attribute bits the search has always used.
enum class FindAttribute { none = 0, directory = 16, archive = 32 };

// A folder as the file system knows it, whatever path leads there.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
    friend bool operator<(const FolderIdentity& a, const FolderIdentity& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    }
};

// The state of one search under way: filled by findFile, released by closeSearch. One state
// may run many searches one after another; each new search replaces the one before.
class SearchState {
public:
    // The folder that the last name given by a folder search stands for (after following a
    // symbolic link).
    FolderIdentity lastFolder() const { return lastFolder_; }

    struct Entry {
        QByteArray name;
        FolderIdentity folder; // folder searches only
    };

private:
    friend QByteArray findFile(const std::optional<QByteArray>&, FindAttribute, SearchState&);
    friend void closeSearch(SearchState&);

    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    FolderIdentity lastFolder_;
};

// With a search text (a folder path, a "/" and a pattern, for instance "/photos//*.png"):
// begins a new search in `state` and gives the name of its first entry. Without one: gives the
// next name of the search under way. An empty result means there are no more entries, or the
// folder cannot be read (missing, not accessible, not a folder).
QByteArray findFile(const std::optional<QByteArray>& searchText, FindAttribute attribute,
                    SearchState& state);
void closeSearch(SearchState& state);

// Whether `name` matches `pattern`: "*" stands for any run of bytes, "?" for one byte, other
// bytes match themselves without regard to ASCII case; "*.*" matches every name.
bool matchesPattern(QByteArrayView name, QByteArrayView pattern);

} // namespace folderimport
