#include "status.h"

#include <vector>

namespace controls {

namespace {

constexpr std::string_view ellipsis = "…";

// The byte offsets at which the UTF-8 characters of `text` begin, and its end.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The largest n in [0, most] for which `fits(n)` holds, assuming it holds for all below one
// that holds; -1 when it holds for none.
template <class F> int largestFitting(int most, const F& fits) {
    int low = -1, high = most; // fits(low) holds (or low is -1); the answer is in [low, high]
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

} // namespace

Text fitPathLine(std::string_view line, std::size_t pathLength,
                 const std::function<bool(std::string_view)>& fits) {
    if (pathLength == 0 || pathLength > line.size() || fits(line))
        return Text(line);
    const std::string_view path = line.substr(0, pathLength);
    const std::string_view rest = line.substr(pathLength);
    // The folder part ends at the last separator, which is kept with the file name.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view folder =
        separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
    const std::string_view named = path.substr(folder.size()); // the separator and the name

    // Keeping n characters of the folder: half from its start, half (the folder the file is
    // in) from its end.
    const std::vector<std::size_t> starts = characterStarts(folder);
    const int characters = int(starts.size()) - 1;
    const auto shortened = [&](int kept) {
        const std::size_t head = starts[std::size_t((kept + 1) / 2)];
        const std::size_t tail = starts[std::size_t(characters - kept / 2)];
        Text text(folder.substr(0, head));
        text += ellipsis;
        text += folder.substr(tail);
        text += named;
        text += rest;
        return text;
    };
    if (characters > 0) {
        const int kept = largestFitting(characters - 1, [&](int n) { return fits(shortened(n)); });
        if (kept >= 0)
            return shortened(kept);
    }

    // The folder down to '…' and still too long: what follows the path keeps its start.
    const Text head = (characters > 0 ? Text(ellipsis) : Text()) + Text(named);
    if (rest.empty())
        return head;
    const std::vector<std::size_t> restStarts = characterStarts(rest);
    const auto cut = [&](int kept) {
        return head + Text(rest.substr(0, restStarts[std::size_t(kept)])) + Text(ellipsis);
    };
    const int kept =
        largestFitting(int(restStarts.size()) - 2, [&](int n) { return fits(cut(n)); });
    return cut(kept < 0 ? 0 : kept);
}

} // namespace controls
