// A long status line that begins with a path, fitted to the width of the line: the file name
// and the start of what follows it stay, the folder gives way first.
#include "controls/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A width counted in characters, as a fixed-width face would measure it.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string fit(const std::string& path, const std::string& rest, std::size_t width) {
    return controls::fitPathLine(path + rest, path.size(),
                                 [width](std::string_view t) { return characters(t) <= width; });
}

TEST(StatusLine, FolderGivesWayFirst) {
    const std::string path = "/home/用户/图片/二〇二四年/扫描/page.tif";
    const std::string reason = "：只保存一页，第2-3页未转换，源文件未删除";
    struct Case {
        std::size_t width;
        std::string shown;
    };
    const Case cases[] = {
        // Whole when it fits.
        {200, path + reason},
        {characters(path + reason), path + reason},
        // The folder's middle left out, its start and the file's own folder kept.
        {characters(path + reason) - 1, "/home/用户/…/二〇二四年/扫描/page.tif" + reason},
        {40, "/hom…年/扫描/page.tif" + reason},
        // The folder down to '…'.
        {characters("…/page.tif" + reason), "…/page.tif" + reason},
        // Then the reason keeps its start.
        {20, "…/page.tif：只保存一页，第2…"},
        {12, "…/page.tif：…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string shown = fit(path, reason, c.width);
        EXPECT_EQ(shown, c.shown);
        if (c.width >= 12) {
            EXPECT_LE(characters(shown), c.width);
        }
    }
}

TEST(StatusLine, LinesWithoutAFolderOrAPath) {
    const auto narrow = [](std::string_view t) { return characters(t) <= 8; };
    // No path: given back whole, however long (the line wraps).
    EXPECT_EQ(controls::fitPathLine("未选择源文件！未选择源文件！", 0, narrow),
              "未选择源文件！未选择源文件！");
    // A bare file name has no folder to give: what follows it is cut.
    EXPECT_EQ(controls::fitPathLine("名字.png：无法读取", 8, narrow), "名字.png：…");
    // A path alone: the folder goes, the name stays.
    EXPECT_EQ(fit("/aaaa/bbbb/c.png", "", 10), "/a…b/c.png");
    // Windows separators are folders' ends too.
    EXPECT_EQ(fit("C:\\aaaa\\bbbb\\c.png", "", 10), "C:…b\\c.png");
}

TEST(StatusLine, NeverSplitsACharacter) {
    // Every cut of a folder of three-byte characters at every width stays valid UTF-8: no
    // byte of a character without its start.
    const std::string path = "/甲乙丙丁/戊己庚辛/壬癸.png";
    for (std::size_t width = 1; width < 30; ++width) {
        const std::string shown = fit(path, "：原因", width);
        std::size_t i = 0;
        while (i < shown.size()) {
            const auto lead = static_cast<unsigned char>(shown[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            ASSERT_NE(lead & 0xC0, 0x80) << width;
            ASSERT_LE(i + length, shown.size()) << width;
            for (std::size_t k = 1; k < length; ++k)
                ASSERT_EQ(static_cast<unsigned char>(shown[i + k]) & 0xC0, 0x80) << width;
            i += length;
        }
    }
}

} // namespace
