/*
 * Builds output paths from a source path, the destination mode and folder, and an extension,
 * replacing the text after the file name's last dot.
 */
#include "naming.h"

#include "platform/pathrules.h"

namespace convert {

std::string baseName(std::string_view fileName) {
    // A dot in a folder name is never seen, since only the file name is passed in; "README" gives
    // an empty base.
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(0, dot));
}

std::string outputPath(std::string_view source, bool specifiedLocation, std::string_view folder,
                       std::string_view extension) {
    const std::size_t slash = platform::lastSeparator(source);
    // Example: source "pics/cat.tiff", source-location mode, ".png": nameStart is 5, giving
    // "pics/" + "cat" + ".png" = "pics/cat.png".
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string path;
    if (specifiedLocation) {
        path.append(folder);
        path.push_back(platform::pathSeparator);
    } else {
        path.append(source.substr(0, nameStart)); // the source's folder with its separator
    }
    path.append(baseName(source.substr(nameStart)));
    path.append(extension);
    return path;
}

} // namespace convert
