// Small folder trees for the scanner tests, built from a list of entries whose names are raw
// bytes: "a/b.jpg" is an empty file, "a/sub/" a folder, "a/up -> .." a symbolic link.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fixture {

// Creates every entry below `root` (which must exist); false when one cannot be made.
inline bool build(const std::string& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
            const std::string link = root + '/' + entry.substr(0, arrow);
            if (symlink(entry.substr(arrow + 4).c_str(), link.c_str()) != 0)
                return false;
        } else if (!entry.empty() && entry.back() == '/') {
            if (mkdir((root + '/' + entry).c_str(), 0755) != 0)
                return false;
        } else {
            const int fd = open((root + '/' + entry).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return false;
            close(fd);
        }
    }
    return true;
}

// Prefixes each of `relative` with `folder`.
inline std::vector<std::string> under(const std::string& folder,
                                      const std::vector<std::string>& relative) {
    std::vector<std::string> paths;
    for (const std::string& path : relative)
        paths.push_back(folder + path);
    return paths;
}

// A fresh temporary folder, removed with everything in it when this goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = std::filesystem::temp_directory_path().native() + "/vellotan-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder() {
        if (path_.empty())
            return;
        // Folders made unreadable by a test are opened up first.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool valid() const { return !path_.empty(); }
    // Without a trailing "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace fixture
