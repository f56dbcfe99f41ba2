// XMP, IPTC and Photoshop's image resources on their way into an output, and the hex text
// ImageMagick keeps blocks in within PNG.
#include "metadata.h"

#include "reader_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace engine {

namespace {

bool xmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view t, std::size_t at) {
    while (at < t.size() && xmlSpace(t[at]))
        ++at;
    return at;
}

// The span [first, second) of the quoted value after an attribute's name ending at `at`
// (`="v"` or `= 'v'`, spaces allowed around `=`); nothing when the text there is not that.
std::optional<std::pair<std::size_t, std::size_t>> attributeValue(std::string_view t,
                                                                  std::size_t at) {
    std::size_t p = skipSpace(t, at);
    if (p >= t.size() || t[p] != '=')
        return std::nullopt;
    p = skipSpace(t, p + 1);
    if (p >= t.size() || (t[p] != '"' && t[p] != '\''))
        return std::nullopt;
    const std::size_t close = t.find(t[p], p + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::pair{p + 1, close};
}

// The prefixes the packet binds to the TIFF namespace (usually just "tiff").
std::vector<std::string_view> tiffPrefixes(std::string_view t) {
    constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
    std::vector<std::string_view> prefixes;
    // More than a packet ever binds (see xmpOrientationDigits).
    constexpr std::size_t kMaxPrefixes = 8;
    for (std::size_t at = t.find("xmlns:");
         at != std::string_view::npos && prefixes.size() < kMaxPrefixes;
         at = t.find("xmlns:", at + 1)) {
        const std::size_t name = at + 6;
        std::size_t p = name;
        while (p < t.size() && !xmlSpace(t[p]) && t[p] != '=')
            ++p;
        const std::string_view prefix = t.substr(name, p - name);
        const auto value = attributeValue(t, p);
        if (value && t.substr(value->first, value->second - value->first) == kTiffNamespace &&
            !prefix.empty() &&
            std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// The position of a one-digit value 1-8 standing alone (spaces around it allowed) in
// t[from, to), markup excluded; npos when the text there is anything else.
std::size_t loneDigit(std::string_view t, std::size_t from, std::size_t to) {
    std::size_t digit = std::string_view::npos;
    bool inMarkup = false;
    for (std::size_t i = from; i < to; ++i) {
        const char c = t[i];
        if (inMarkup) {
            inMarkup = c != '>';
        } else if (c == '<') {
            inMarkup = true;
        } else if (!xmlSpace(c)) {
            if (digit != std::string_view::npos || c < '1' || c > '8')
                return std::string_view::npos;
            digit = i;
        }
    }
    return digit;
}

// Where the packet states the orientation: the position of each value, in every form RDF
// allows it (an attribute, an element, an element with an rdf:value), under every prefix bound
// to the TIFF namespace.
std::vector<std::size_t> xmpOrientationDigits(std::string_view t) {
    std::vector<std::size_t> digits;
    constexpr std::size_t npos = std::string_view::npos;
    // A packet states it once or twice; a crafted one that repeats a prefix or the name
    // thousands of times would otherwise cost time in proportion to the square of its size.
    constexpr int kMaxMentions = 16;
    for (std::string_view prefix : tiffPrefixes(t)) {
        const std::string name = std::string(prefix) + ":Orientation";
        int mentions = 0;
        for (std::size_t at = t.find(name); at != npos && ++mentions <= kMaxMentions;
             at = t.find(name, at + 1)) {
            const std::size_t after = at + name.size();
            if (at == 0 || after >= t.size())
                continue;
            if (t[at - 1] == '<') { // an element
                if (!xmlSpace(t[after]) && t[after] != '>' && t[after] != '/')
                    continue;
                const std::size_t tagEnd = t.find('>', after);
                if (tagEnd == npos)
                    continue;
                const std::string_view startTag = t.substr(after, tagEnd - after);
                if (const std::size_t v = startTag.find("rdf:value"); v != npos) {
                    // <tiff:Orientation rdf:value="6"/>: the attribute of the start tag.
                    if (const auto value = attributeValue(t, after + v + 9);
                        value && value->second < tagEnd)
                        if (const std::size_t d = loneDigit(t, value->first, value->second);
                            d != npos)
                            digits.push_back(d);
                    continue;
                }
                if (t[tagEnd - 1] == '/')
                    continue;
                const std::size_t end = t.find("</" + name, tagEnd);
                if (end == npos)
                    continue;
                std::size_t from = tagEnd + 1, to = end;
                // <tiff:Orientation rdf:parseType="Resource"><rdf:value>6</rdf:value>...
                if (const std::size_t v = t.substr(from, to - from).find("<rdf:value"); v != npos) {
                    const std::size_t open = t.find('>', from + v);
                    const std::size_t close = t.find("</rdf:value", from + v);
                    if (open == npos || close == npos || close > to || open > close)
                        continue;
                    from = open + 1;
                    to = close;
                }
                if (const std::size_t d = loneDigit(t, from, to); d != npos)
                    digits.push_back(d);
            } else if (xmlSpace(t[at - 1])) { // an attribute
                const auto value = attributeValue(t, after);
                if (!value)
                    continue;
                if (const std::size_t d = loneDigit(t, value->first, value->second); d != npos)
                    digits.push_back(d);
            }
        }
    }
    return digits;
}

void putUtf8(std::vector<std::uint8_t>& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(std::uint8_t(c));
    } else if (c < 0x800) {
        out.push_back(std::uint8_t(0xC0 | c >> 6));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(std::uint8_t(0xE0 | c >> 12));
        out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else {
        out.push_back(std::uint8_t(0xF0 | c >> 18));
        out.push_back(std::uint8_t(0x80 | (c >> 12 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::vector<std::uint8_t> xmpAsUtf8(std::span<const std::uint8_t> xmp) {
    // UTF-16 shows in its first character: a byte-order mark, or the '<' the packet starts
    // with beside a zero byte.
    bool big;
    if (xmp.size() >= 2 && ((xmp[0] == 0xFE && xmp[1] == 0xFF) || (xmp[0] == 0 && xmp[1] == '<')))
        big = true;
    else if (xmp.size() >= 2 &&
             ((xmp[0] == 0xFF && xmp[1] == 0xFE) || (xmp[0] == '<' && xmp[1] == 0)))
        big = false;
    else
        return {xmp.begin(), xmp.end()};
    std::vector<std::uint8_t> out;
    out.reserve(xmp.size() / 2);
    for (std::size_t i = 0; i + 1 < xmp.size(); i += 2) {
        std::uint32_t c = big ? be16(&xmp[i]) : le16(&xmp[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < xmp.size()) {
            const std::uint32_t low = big ? be16(&xmp[i + 2]) : le16(&xmp[i + 2]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                return {}; // not UTF-16 after all
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            return {};
        }
        putUtf8(out, c);
    }
    // The byte-order mark of the packet's start, if it led the block, is the xpacket's own
    // business: a leading one is dropped.
    if (out.size() >= 3 && out[0] == 0xEF && out[1] == 0xBB && out[2] == 0xBF)
        out.erase(out.begin(), out.begin() + 3);
    return out;
}

int xmpOrientation(std::span<const std::uint8_t> xmp) {
    if (xmp.empty() || xmp.size() > kMaxBlockBytes)
        return 0;
    const std::vector<std::uint8_t> utf8 = xmpAsUtf8(xmp);
    const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    const std::vector<std::size_t> digits = xmpOrientationDigits(text);
    return digits.empty() ? 0 : text[digits.front()] - '0';
}

std::vector<std::uint8_t> xmpForOutput(std::span<const std::uint8_t> xmp) {
    if (xmp.empty() || xmp.size() > kMaxBlockBytes)
        return {};
    std::vector<std::uint8_t> out = xmpAsUtf8(xmp);
    const std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
    if (out.size() > kMaxXmpBytes || (text.find("<x:xmpmeta") == std::string_view::npos &&
                                      text.find("<x:xapmeta") == std::string_view::npos &&
                                      text.find("<rdf:RDF") == std::string_view::npos))
        return {};
    // Every statement of the orientation says 1 (the pixels are upright); the value is one
    // digit, so the packet keeps its length.
    for (std::size_t digit : xmpOrientationDigits(text))
        out[digit] = '1';
    return out;
}

std::vector<std::uint8_t> iptcForOutput(std::span<const std::uint8_t> iptc) {
    // An APP13 segment holds its signature, one resource header and the datasets.
    constexpr std::size_t kMaxIptcBytes = 65533 - 14 - 12;
    std::size_t at = 0;
    while (at < iptc.size() && iptc[at] == 0x1C) {
        if (iptc.size() - at < 5)
            return {};
        std::size_t length = std::size_t(iptc[at + 3]) << 8 | iptc[at + 4];
        std::size_t header = 5;
        if (length & 0x8000) { // extended: the next (length & 0x7FFF) bytes hold the length
            const std::size_t fieldBytes = length & 0x7FFF;
            if (fieldBytes == 0 || fieldBytes > 4 || iptc.size() - at - 5 < fieldBytes)
                return {};
            length = 0;
            for (std::size_t i = 0; i < fieldBytes; ++i)
                length = length << 8 | iptc[at + 5 + i];
            header += fieldBytes;
        }
        if (iptc.size() - at - header < length)
            return {};
        at += header + length;
    }
    // Only padding may follow the datasets.
    if (at == 0 || at > kMaxIptcBytes ||
        !std::all_of(iptc.begin() + std::ptrdiff_t(at), iptc.end(), [](auto b) { return b == 0; }))
        return {};
    return {iptc.begin(), iptc.begin() + std::ptrdiff_t(at)};
}

namespace {

// One of Photoshop's image resources: its id, where it starts (its "8BIM") and ends (after
// its padding), and its data.
struct Resource {
    unsigned id;
    std::size_t start, end, data, size;
};

// Calls `f` with each resource of `r` in turn; false when they do not parse to the end.
template <typename F> bool forEachResource(std::span<const std::uint8_t> r, F f) {
    std::size_t at = 0;
    while (at < r.size()) {
        if (r.size() - at < 12 || std::memcmp(r.data() + at, "8BIM", 4) != 0)
            return false;
        const unsigned id = unsigned(r[at + 4]) << 8 | r[at + 5];
        std::size_t p = at + 6;
        const std::size_t name = 1 + std::size_t(r[p]); // a Pascal string, padded to even
        p += name + (name % 2);
        if (p > r.size() || r.size() - p < 4)
            return false;
        const std::size_t size = be32(r.data() + p);
        p += 4;
        if (size > r.size() - p)
            return false;
        const std::size_t end = std::min(r.size(), p + size + (size % 2));
        f(Resource{id, at, end, p, size});
        at = end;
    }
    return true;
}

constexpr unsigned kIptcResource = 0x0404, kResolutionResource = 0x03ED;
// Photoshop's thumbnails (two generations) and the digest of the IPTC resource: stale once the
// picture is converted.
constexpr unsigned kStaleResources[] = {0x0409, 0x040C, 0x0425};

} // namespace

std::vector<std::uint8_t> iptcFromPhotoshop(std::span<const std::uint8_t> r) {
    std::vector<std::uint8_t> iptc;
    forEachResource(r, [&](const Resource& res) {
        if (res.id == kIptcResource && iptc.empty())
            iptc.assign(r.begin() + std::ptrdiff_t(res.data),
                        r.begin() + std::ptrdiff_t(res.data + res.size));
    });
    return iptc;
}

std::vector<std::uint8_t> photoshopOthers(std::span<const std::uint8_t> r) {
    std::vector<std::uint8_t> out;
    const bool whole = forEachResource(r, [&](const Resource& res) {
        if (res.id != kIptcResource &&
            std::find(std::begin(kStaleResources), std::end(kStaleResources), res.id) ==
                std::end(kStaleResources))
            out.insert(out.end(), r.begin() + std::ptrdiff_t(res.start),
                       r.begin() + std::ptrdiff_t(res.end));
    });
    if (!whole || out.size() > kMaxPhotoshopBytes)
        return {};
    return out;
}

Resolution photoshopResolution(std::span<const std::uint8_t> r) {
    Resolution found;
    forEachResource(r, [&](const Resource& res) {
        // Horizontal and vertical resolution as 16.16 fixed-point pixels per inch, each with
        // the unit Photoshop shows it in and the unit of the picture's size.
        if (res.id == kResolutionResource && res.size >= 16 && !found.known()) {
            const auto fixed = [&](std::size_t at) {
                return double(std::int32_t(be32(r.data() + res.data + at))) / 65536.0;
            };
            found = resolutionIn(fixed(0), fixed(8), 2);
        }
    });
    return found;
}

std::vector<std::uint8_t> photoshopForOutput(std::span<const std::uint8_t> others,
                                             Resolution resolution) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> kept(others.begin(), others.end());
    forEachResource(others, [&](const Resource& res) {
        if (res.id == kResolutionResource) {
            // It states the picture's resolution: brought up to date, or left out when the
            // picture has none.
            if (!resolution.known() || res.size < 16)
                return;
            const auto put = [&](std::size_t at, double dpi) {
                const auto v = std::uint32_t(std::lround(dpi * 65536.0));
                for (int i = 0; i < 4; ++i)
                    kept[res.data + at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
            };
            put(0, std::min(resolution.x, 32767.0));
            put(8, std::min(resolution.y, 32767.0));
        }
        out.insert(out.end(), kept.begin() + std::ptrdiff_t(res.start),
                   kept.begin() + std::ptrdiff_t(res.end));
    });
    return out;
}

std::vector<std::uint8_t> photoshopSegment(std::span<const std::uint8_t> others,
                                           std::span<const std::uint8_t> iptc) {
    std::vector<std::uint8_t> out;
    if (others.empty() && iptc.empty())
        return out;
    // Both in one segment; the other resources give way to IPTC when they do not fit.
    const std::size_t iptcBytes = iptc.empty() ? 0 : 12 + iptc.size() + iptc.size() % 2;
    const bool withOthers = kPhotoshopSignature.size() + others.size() + iptcBytes <= 65533;
    out.reserve(kPhotoshopSignature.size() + others.size() + iptcBytes);
    for (char c : kPhotoshopSignature)
        out.push_back(std::uint8_t(c));
    if (withOthers)
        out.insert(out.end(), others.begin(), others.end());
    if (!iptc.empty()) {
        const std::uint8_t header[] = {'8',
                                       'B',
                                       'I',
                                       'M',
                                       0x04,
                                       0x04,
                                       0,
                                       0, // no name
                                       std::uint8_t(iptc.size() >> 24),
                                       std::uint8_t(iptc.size() >> 16),
                                       std::uint8_t(iptc.size() >> 8),
                                       std::uint8_t(iptc.size())};
        out.insert(out.end(), std::begin(header), std::end(header));
        out.insert(out.end(), iptc.begin(), iptc.end());
        if (iptc.size() % 2 != 0)
            out.push_back(0);
    }
    if (out.size() == kPhotoshopSignature.size())
        return {};
    return out;
}

std::string rawProfileText(std::string_view name, std::span<const std::uint8_t> data) {
    static constexpr char kHex[] = "0123456789abcdef";
    char length[16];
    std::snprintf(length, sizeof length, "%8zu", data.size());
    std::string out;
    out.reserve(name.size() + 12 + data.size() * 2 + data.size() / 36 + 2);
    out += '\n';
    out.append(name);
    out += '\n';
    out.append(length);
    out += '\n';
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
        if (i % 36 == 35)
            out += '\n';
    }
    out += '\n';
    return out;
}

std::vector<std::uint8_t> fromRawProfileText(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t at = 0;
    while (at < text.size() && space(text[at]))
        ++at;
    while (at < text.size() && !space(text[at])) // the profile's name
        ++at;
    while (at < text.size() && space(text[at]))
        ++at;
    std::size_t length = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) {
        length = length * 10 + std::size_t(text[at] - '0');
        if (length > kMaxBlockBytes)
            return {};
    }
    if (!digits || length == 0 || length > (text.size() - at) / 2)
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(length);
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const char c = text[at];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (space(c))
            continue;
        else
            return {};
        if (high < 0) {
            high = v;
        } else {
            out.push_back(std::uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (out.size() != length)
        return {};
    return out;
}

} // namespace engine
