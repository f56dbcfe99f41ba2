// How an output file is named. Paths are the file system's bytes, separated by "/" (by "\"
// on Windows, where a "/" separates too).
#pragma once

#include <string>
#include <string_view>

namespace convert {

// The file name up to its last "."; a name without any "." has an empty base name.
std::string baseName(std::string_view fileName);

// The output path for `source`. In specified-location mode: `folder`, unchanged, then one
// separator, the base name of the source's file name and `extension`. In source-location mode
// the output goes into the source's own folder under the same base name.
std::string outputPath(std::string_view source, bool specifiedLocation, std::string_view folder,
                       std::string_view extension);

} // namespace convert
