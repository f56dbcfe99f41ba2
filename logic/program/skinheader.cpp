/*
 * Parses the comment header of a skin file with string_views into the text, so nothing is copied
 * until a colour's name is stored. parseSkinHeader finds the opening comment and checks its first
 * line. It then reads "name: #rrggbb" lines, rejecting the whole header on any bad line or
 * repeated name, and finally requires a background entry. Small helpers trim blanks, check names
 * and read hexadecimal colours.
 */
#include "skinheader.h"

namespace app {

namespace {

// Newline is not a blank here because lines are already split on '\n'; a '\r' left by CRLF text is
// trimmed instead.
constexpr std::string_view blanks = " \t\r";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Example: "  ab " gives first 2 and last 3, so substr(2, 2) is "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isName(std::string_view name) {
    // The first character must be a lower-case letter, so "-a" and "1a" fail even though digits
    // and '-' are allowed later on.
    if (name.empty() || name[0] < 'a' || name[0] > 'z')
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<controls::Colour> parseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint8_t parts[3]{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hexDigit(text[1 + 2 * i]);
        const int low = hexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "#f3f5f8" gives f3 = 15*16+3 = 243, then 245 and 248; alpha is always 255.
        parts[i] = std::uint8_t(high * 16 + low);
    }
    return controls::Colour{parts[0], parts[1], parts[2], 255};
}

} // namespace

std::optional<controls::Colour> SkinHeader::colour(std::string_view name) const {
    // A linear search in header order; parsing has already ensured each name appears once.
    for (const auto& [named, value] : colours)
        if (named == name)
            return value;
    return std::nullopt;
}

std::optional<SkinHeader> parseSkinHeader(std::string_view text) {
    // Unlike trimmed, the leading white space skipped here includes newlines.
    const std::size_t open = text.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || text.substr(open, 2) != "/*")
        return std::nullopt;
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view body = text.substr(open + 2, close - open - 2);
    const std::size_t firstLineEnd = body.find('\n');
    if (firstLineEnd == std::string_view::npos ||
        trimmed(body.substr(0, firstLineEnd)) != "vellotan skin")
        return std::nullopt;
    body.remove_prefix(firstLineEnd + 1);

    SkinHeader header;
    header.end = close + 2;
    while (!body.empty()) {
        const std::size_t lineEnd = body.find('\n');
        const std::string_view line = trimmed(body.substr(0, lineEnd));
        // The last line may have no newline; then the rest of the body is consumed and the loop
        // ends.
        body.remove_prefix(lineEnd == std::string_view::npos ? body.size() : lineEnd + 1);
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::optional<controls::Colour> colour = parseColour(trimmed(line.substr(colon + 1)));
        // The lookup only sees entries stored so far, which is how a second entry with the same
        // name is caught.
        if (!isName(name) || !colour || header.colour(name))
            return std::nullopt;
        header.colours.emplace_back(std::string(name), *colour);
    }
    const std::optional<controls::Colour> background = header.colour("background");
    if (!background)
        return std::nullopt;
    header.background = *background;
    return header;
}

} // namespace app
