// Reading the folders the import walks: the subfolders and the files of one folder, each
// sorted, and the test by which a file name is of a type.
//
// Names are the file system's bytes (UTF-8 on Windows); no encoding is assumed. Files are
// regular files only, and a symbolic link counts as what it points to: a link to a regular
// file is a file, a dangling link is nothing. Subfolders include links to folders (and, on
// Windows, junctions); "." and ".." are left out.
// The names of one folder come sorted by name without regard to ASCII case (exact bytes break
// ties), so the order does not depend on the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace folderimport {

// A folder as the file system knows it, whatever path leads there: device and inode, or on
// Windows the volume's serial number and the file index.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
    friend bool operator<(const FolderIdentity& a, const FolderIdentity& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    }
};

struct SubFolder {
    std::string name;
    FolderIdentity folder; // the folder the name leads to, after following a link
};

// What one read of a folder finds. A folder that cannot be read (missing, not accessible,
// not a folder) has nothing in it.
struct FolderListing {
    std::vector<SubFolder> folders;
    std::vector<std::string> files;
};

// Reads `folder` (a path, with or without a trailing separator) once.
FolderListing listFolder(const std::string& folder);

// The folder text a walk starts from, made of the text the user left in the import panel:
// absolute, and ending with exactly the separator that names are appended after. A relative
// folder is taken from the current folder, as the file system would take it, so that every
// entry listed is a full path. Empty for an empty text.
std::string topFolder(std::string typed);

// The folder `path` names, after following links; none when it names no folder.
std::optional<FolderIdentity> folderIdentity(const std::string& path);

// Whether `name` ends with `ending`, ASCII letters compared without regard to case: the
// import's patterns are all "*" followed by an ending ("*.jpg" finds IMG_0001.JPG and .jpg).
bool endsWithIgnoringCase(std::string_view name, std::string_view ending);

// Sorts a listing's names as described above (for the readers of each system).
void sortListing(FolderListing& listing);

} // namespace folderimport
