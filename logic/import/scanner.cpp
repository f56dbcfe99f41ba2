#include "scanner.h"

#include "filesearch.h"

#include "platform/pathrules.h"

#include <deque>
#include <iterator>
#include <set>

namespace folderimport {

std::vector<std::string> gatherFiles(const std::string& top, bool subfolders,
                                     const std::vector<std::string>& endings) {
    if (endings.empty())
        return {};
    // One list per ending: every file of the first comes before any of the second.
    std::vector<std::vector<std::string>> found(endings.size());
    std::set<FolderIdentity> seen;
    if (const auto identity = folderIdentity(top))
        seen.insert(*identity);
    // Breadth-first: a queue of folder paths, each ending with a separator.
    std::deque<std::string> queue{top};
    while (!queue.empty()) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        const FolderListing listing = listFolder(folder);
        if (subfolders) {
            // Each real folder is visited once, so links back up the tree end there.
            for (const SubFolder& sub : listing.folders)
                if (seen.insert(sub.folder).second)
                    queue.push_back(folder + sub.name + platform::pathSeparator);
        }
        for (const std::string& name : listing.files)
            for (std::size_t e = 0; e < endings.size(); ++e)
                if (endsWithIgnoringCase(name, endings[e]))
                    found[e].push_back(folder + name);
    }
    std::vector<std::string> files = std::move(found.front());
    for (std::size_t e = 1; e < found.size(); ++e)
        files.insert(files.end(), std::make_move_iterator(found[e].begin()),
                     std::make_move_iterator(found[e].end()));
    return files;
}

} // namespace folderimport
