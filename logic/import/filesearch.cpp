/*
 * Gives the import's folder readers one name order and one suffix test, both folding only ASCII
 * letters; sortListing orders subfolders and files with the same comparison after each system's
 * reader fills a listing.
 */
#include "filesearch.h"

#include <algorithm>

namespace folderimport {

namespace {

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Names compare without regard to ASCII case; names that differ only in case keep a fixed
// order by their exact bytes.
bool nameBefore(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(foldCase(a[i]));
        const auto y = static_cast<unsigned char>(foldCase(b[i]));
        if (x != y)
            return x < y;
    }
    // Equal folded prefixes put the shorter name first; equal folded names of one length fall back
    // to bytes, so "A.jpg" sorts before "a.jpg".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

bool endsWithIgnoringCase(std::string_view name, std::string_view ending) {
    // Guards the substr below; an empty ending matches every name.
    if (name.size() < ending.size())
        return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return foldCase(a) == foldCase(b); });
}

void sortListing(FolderListing& listing) {
    std::sort(listing.folders.begin(), listing.folders.end(),
              [](const SubFolder& a, const SubFolder& b) { return nameBefore(a.name, b.name); });
    std::sort(listing.files.begin(), listing.files.end(), nameBefore);
}

} // namespace folderimport
