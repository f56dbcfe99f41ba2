// The folder scanner: which files an import lists, and in which order.
#pragma once

#include <string>
#include <vector>

namespace folderimport {

// The files an import lists, in list order, from one walk of the tree: for each ending in
// turn (".jpg", compared without regard to ASCII case), the matching files of the top folder,
// then (with `subfolders`) those of each folder below it, breadth-first, each folder visited
// once however many ways lead to it. `top` ends with "/"; each path is a folder's path
// followed by a file name.
std::vector<std::string> gatherFiles(const std::string& top, bool subfolders,
                                     const std::vector<std::string>& endings);

} // namespace folderimport
