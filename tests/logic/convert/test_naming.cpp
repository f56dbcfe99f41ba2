// Output names, and when an output is the source file itself.
#include "convert/files.h"
#include "convert/naming.h"
#include "tests/logic/import/fixturetree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct NamingCase {
    const char* name;
    std::string source;
    bool specified;
    std::string folder, extension, output;
};

class OutputPath : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputPath, byTheModeAndTheBaseName) {
    const NamingCase& c = GetParam();
    EXPECT_EQ(convert::outputPath(c.source, c.specified, c.folder, c.extension), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputPath,
    testing::Values(
        NamingCase{"plain", "/pics/cat.jpg", true, "/out", ".png", "/out/cat.png"},
        // Only the extension goes; the other dots of a name stay.
        NamingCase{"dotsKept", "/pics/a.b.jpg", true, "/out", ".png", "/out/a.b.png"},
        NamingCase{"dotsKeptSourceFolder", "/pics/a.b.c.jpg", false, "", ".png", "/pics/a.b.c.png"},
        // The output goes into the source's own folder, whatever dots that folder's name has.
        NamingCase{"dottedFolder", "/my.pics/cat.tif", false, "", ".bmp", "/my.pics/cat.bmp"},
        NamingCase{"dottedFolderNoDotInName", "/my.pics/cat", false, "", ".bmp", "/my.pics/.bmp"},
        NamingCase{"theSourceItself", "/pics/cat.png", false, "", ".png", "/pics/cat.png"},
        NamingCase{"caseDiffers", "/pics/cat.PNG", false, "", ".png", "/pics/cat.png"},
        // A name whose only dot starts it, or that has none, has an empty base name.
        NamingCase{"onlyAnExtension", "/pics/.png", true, "/out", ".bmp", "/out/.bmp"},
        NamingCase{"noDot", "/pics/README", true, "/out", ".jpg", "/out/.jpg"},
        // The folder text is used unchanged: after the root that makes a doubled "/".
        NamingCase{"rootFolder", "/pics/cat.jpg", true, "/", ".tif", "//cat.tif"},
        NamingCase{"folderWithDots", "/pics/cat.jpg", true, "/data/v1.2", ".pic",
                   "/data/v1.2/cat.pic"},
        // Names are bytes; ones that are not UTF-8 pass through untouched.
        NamingCase{"gbkName", "/pics/\xb2\xe2\xca\xd4.jpg", true, "/\xca\xe4\xb3\xf6", ".png",
                   "/\xca\xe4\xb3\xf6/\xb2\xe2\xca\xd4.png"}),
    [](const testing::TestParamInfo<NamingCase>& info) { return info.param.name; });

struct SameCase {
    const char* name;
    std::string other;
    bool same;
};

class SameFile : public testing::TestWithParam<SameCase> {};

TEST_P(SameFile, onlyTheSameExistingFile) {
    fixture::TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    const std::string d = dir.path();
    ASSERT_TRUE(fixture::build(d, {"cat.png", "cat.PNG", "sub/"}));
    ASSERT_EQ(::link((d + "/cat.png").c_str(), (d + "/hard.png").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/cat.png").c_str(), (d + "/soft.png").c_str()), 0);
    EXPECT_EQ(convert::sameFile(d + "/cat.png", d + "/" + GetParam().other), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SameFile,
    testing::Values(SameCase{"samePath", "cat.png", true},
                    SameCase{"anotherWayToIt", "sub/../cat.png", true},
                    SameCase{"hardLink", "hard.png", true},
                    SameCase{"symbolicLink", "soft.png", true},
                    SameCase{"otherLetterCase", "cat.PNG", false}, // two files on this system
                    SameCase{"notThere", "dog.png", false}),
    [](const testing::TestParamInfo<SameCase>& info) { return info.param.name; });

} // namespace
