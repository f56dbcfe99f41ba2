// The header of a skin file, read the same way by every program. A skin file opens (after
// white space) with a comment that names its colours, one a line:
//
//     /* vellotan skin
//        background: #f3f5f8
//        accent: #2f6db3
//     */
//
// A name is a lower-case letter followed by lower-case letters, digits and '-'; a colour is
// '#' and six hexadecimal digits (red, green, blue; either case). Blank lines are allowed; any
// other line, a second colour of one name, or a header without "background" makes the file no
// skin. What follows the header is each program's own style.
#pragma once

#include "controls/window.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

struct SkinHeader {
    // The colours in the header's order.
    std::vector<std::pair<std::string, controls::Colour>> colours;
    controls::Colour background;
    // Where the text after the header's closing "*/" begins.
    std::size_t end = 0;

    // The colour of that name; nothing when the header does not name it.
    std::optional<controls::Colour> colour(std::string_view name) const;
};

// The header that opens `text`, or nothing when `text` does not open with a well-formed one.
std::optional<SkinHeader> parseSkinHeader(std::string_view text);

} // namespace app
