// Multi-page TIFF sources: a TIFF output carries every page, each turned upright with its depth
// and alpha kept; any other type gets the first page and an answer that names the pages left
// out, from the public operations and from conversions prepared ahead alike. Damaged, looping
// and oversized page chains fail or stop at once with a reason.
#include "engine/staged.h"
#include "engine_test_support.h"
#include "tiffpages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <tiffio.h>

namespace enginetest {
namespace {

// One page of a file made for a test: its stored picture and how it is to be shown.
struct Page {
    Image stored;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint32_t subfileType = FILETYPE_PAGE;
    bool garbled = false; // its one strip holds bytes that do not inflate
};

bool writePages(const std::string& path, const std::vector<Page>& pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (const Page& page : pages) {
        const Image& img = page.stored;
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, page.subfileType);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.channels);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.bitDepth);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     img.isGray() ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, page.orientation);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.height);
        if (img.hasAlpha()) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (page.garbled) {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            std::vector<std::uint8_t> junk(64, 0xA5);
            ok = ok && TIFFWriteRawStrip(t, 0, junk.data(), tmsize_t(junk.size())) >= 0;
        } else {
            std::vector<std::uint8_t> px(img.pixels.begin(), img.pixels.end());
            ok = ok && TIFFWriteEncodedStrip(t, 0, px.data(), tmsize_t(px.size())) >= 0;
        }
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

// The picture shown for a page stored with orientation 6 (its first row is the right-hand
// column): turned a quarter clockwise.
Image turnedClockwise(const Image& stored) {
    Image out = stored;
    out.width = stored.height;
    out.height = stored.width;
    const std::size_t pixel = std::size_t(stored.channels) * stored.bytesPerSample();
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            std::memcpy(out.row(y) + x * pixel, stored.row(stored.height - 1 - x) + y * pixel,
                        pixel);
    return out;
}

// Three pages unlike each other: 8-bit RGB; 16-bit RGBA stored on its side; 8-bit gray.
std::vector<Page> threePages() {
    return {Page{pattern(12, 8, 3, 8, 1)}, Page{pattern(10, 6, 4, 16, 2), ORIENTATION_RIGHTTOP},
            Page{pattern(9, 5, 1, 8, 3)}};
}

// The conversion's answer, made either by the public operation or prepared ahead and then
// committed.
engine::Result convert(Target target, const std::string& source, const std::string& output,
                       bool staged) {
    if (!staged)
        return convertTo(target, source, output);
    engine::StagedConversion conversion(engine::Conversion{target}, source, output);
    return conversion.commit(output);
}

// The pages of a TIFF file as the engine reads them.
std::vector<Image> readPages(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    engine::TiffPages pages;
    std::vector<Image> out;
    if (pages.open(bytes) != engine::DecodeStatus::Ok)
        return out;
    for (std::uint32_t i = 0; i < pages.count(); ++i) {
        Image img;
        if (pages.read(i, img) != engine::DecodeStatus::Ok)
            return {};
        out.push_back(std::move(img));
    }
    return out;
}

int directoriesIn(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return -1;
    const int n = int(TIFFNumberOfDirectories(t));
    TIFFClose(t);
    return n;
}

class EveryTarget : public testing::TestWithParam<std::tuple<Target, bool>> {};

TEST_P(EveryTarget, tiffGetsEveryPageOthersTheFirstAndSaySo) {
    const auto [target, staged] = GetParam();
    TempDir dir;
    const std::vector<Page> pages = threePages();
    const std::string source = dir.file("pages.tif");
    ASSERT_TRUE(writePages(source, pages));
    const std::string output = dir.file("out" + extension(target));
    // A TIFF output of a TIFF source is still a new file.
    const engine::Result r = convert(target, source, output, staged);
    ASSERT_TRUE(r.ok) << r.reason;

    if (target == Target::Tiff) {
        EXPECT_FALSE(r.onlyFirstPage);
        EXPECT_EQ(r.reason, "");
        EXPECT_EQ(directoriesIn(output), 3);
        const std::vector<Image> back = readPages(output);
        ASSERT_EQ(back.size(), 3u);
        const Image expected[] = {pages[0].stored, turnedClockwise(pages[1].stored),
                                  pages[2].stored};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(differs(expected[i], back[std::size_t(i)]), std::nullopt) << "page " << i + 1;
        return;
    }
    EXPECT_TRUE(r.onlyFirstPage);
    EXPECT_NE(r.reason.find("第2-3页未转换"), std::string::npos) << r.reason;
    EXPECT_EQ(checkOutput(target, pages[0].stored, decodeFile(output)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryTarget,
                         testing::Combine(testing::ValuesIn(kAllTargets), testing::Bool()),
                         [](const testing::TestParamInfo<EveryTarget::ParamType>& info) {
                             return targetName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Staged" : "Direct");
                         });

// Little-endian classic TIFF: the offset of each directory in the chain, and the place of the
// "next directory" field of the last one.
struct Chain {
    std::vector<std::uint32_t> directories;
    std::size_t lastNextField = 0;
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

Chain chainOf(const std::vector<std::uint8_t>& b) {
    Chain chain;
    for (std::uint32_t at = le32(b, 4); at != 0 && chain.directories.size() < 16;) {
        chain.directories.push_back(at);
        const std::size_t entries = std::size_t(b[at]) | std::size_t(b[at + 1]) << 8;
        chain.lastNextField = at + 2 + entries * 12;
        at = le32(b, chain.lastNextField);
    }
    return chain;
}

void setLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

struct ChainCase {
    const char* name;
    std::function<std::vector<Page>()> pages;
    // Changes the file's bytes after it is written; may be empty.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    // What a TIFF output gets: the number of pages, or 0 when it fails with a reason holding
    // `tiffReason`.
    int tiffPages;
    const char* tiffReason;
    // What a PNG output gets: success with or without the first-page note (holding
    // `pngReason`), or failure.
    bool pngOk, pngOnlyFirst;
    const char* pngReason;
};

class PageChains : public testing::TestWithParam<ChainCase> {};

TEST_P(PageChains, failOrStopWithAReason) {
    const ChainCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.file("source.tif");
    ASSERT_TRUE(writePages(source, c.pages()));
    if (c.damage) {
        std::vector<std::uint8_t> bytes = readFile(source);
        c.damage(bytes);
        writeFile(source, bytes);
    }

    const std::string tiff = dir.file("out.tif");
    const engine::Result t = convertTo(Target::Tiff, source, tiff);
    if (c.tiffPages == 0) {
        EXPECT_FALSE(t.ok);
        EXPECT_NE(t.reason.find(c.tiffReason), std::string::npos) << t.reason;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"source.tif"});
    } else {
        ASSERT_TRUE(t.ok) << t.reason;
        EXPECT_FALSE(t.onlyFirstPage);
        EXPECT_EQ(directoriesIn(tiff), c.tiffPages);
    }

    const std::string png = dir.file("out.png");
    const engine::Result p = convertTo(Target::Png, source, png);
    EXPECT_EQ(p.ok, c.pngOk) << p.reason;
    EXPECT_EQ(p.onlyFirstPage, c.pngOnlyFirst);
    EXPECT_NE(p.reason.find(c.pngReason), std::string::npos) << p.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PageChains,
    testing::Values(
        // A preview stored after the picture is no page of its own.
        ChainCase{"previewIsNoPage",
                  [] {
                      return std::vector<Page>{
                          Page{pattern(16, 8, 3, 8)},
                          Page{pattern(4, 2, 3, 8), ORIENTATION_TOPLEFT, FILETYPE_REDUCEDIMAGE}};
                  },
                  {},
                  1,
                  "",
                  true,
                  false,
                  ""},
        ChainCase{"brokenThirdPage",
                  [] {
                      std::vector<Page> pages = threePages();
                      pages[2].garbled = true;
                      return pages;
                  },
                  {},
                  0,
                  "第3页",
                  true,
                  true,
                  "第2-3页未转换"},
        // The last directory points back at the first.
        ChainCase{"loopBackToTheFirst", threePages,
                  [](std::vector<std::uint8_t>& b) {
                      const Chain chain = chainOf(b);
                      setLe32(b, chain.lastNextField, chain.directories[0]);
                  },
                  0, "页目录已损坏", true, true, "其后的页已损坏"},
        // The second directory points past the end of the file.
        ChainCase{"chainLeadsOutOfTheFile", threePages,
                  [](std::vector<std::uint8_t>& b) {
                      const Chain chain = chainOf(b);
                      const std::size_t entries = std::size_t(b[chain.directories[0]]) |
                                                  std::size_t(b[chain.directories[0] + 1]) << 8;
                      setLe32(b, chain.directories[0] + 2 + entries * 12, 0x7ffffff0);
                  },
                  0, "页目录已损坏", true, true, "其后的页已损坏"},
        ChainCase{
            "tooManyPages",
            [] { return std::vector<Page>(engine::kMaxTiffPages + 1, Page{pattern(1, 1, 1, 8)}); },
            {},
            0,
            "页数过多",
            false,
            false,
            "页数过多"},
        // Directories that are no pages count against a limit of their own.
        ChainCase{"tooManyPreviews",
                  [] {
                      std::vector<Page> pages(
                          engine::kMaxTiffDirectories + 1,
                          Page{pattern(1, 1, 1, 8), ORIENTATION_TOPLEFT, FILETYPE_REDUCEDIMAGE});
                      pages[0].subfileType = 0;
                      return pages;
                  },
                  {},
                  0,
                  "页数过多",
                  false,
                  false,
                  "页数过多"}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// A single page stays a plain success.
TEST(SinglePage, isNoPartialConversion) {
    TempDir dir;
    const std::string source = dir.file("one.tif");
    ASSERT_TRUE(writePages(source, {Page{pattern(8, 8, 3, 8)}}));
    for (Target target : {Target::Png, Target::Tiff}) {
        const engine::Result r = convertTo(target, source, dir.file("out" + extension(target)));
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.onlyFirstPage) << targetName(target);
        EXPECT_EQ(r.reason, "");
    }
}

} // namespace
} // namespace enginetest
