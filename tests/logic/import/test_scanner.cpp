// The folder scanner on a small fixture tree: the file search itself, and whole imports run
// on the UI thread of the window in memory (every request then runs at once) to check what
// ends up in the source list and in which order.
#include "fixturetree.h"
#include "import/filesearch.h"
#include "import/worker.h"
#include "referencescan.h"
#include "sources/imagetypes.h"
#include "tests/support/memorywindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using controls::Control;
using Paths = std::vector<std::string>;

namespace {

const std::string gbkName = "\xd5\xd5\xc6\xac.jpg"; // 照片.jpg in GBK

Paths namesOf(const std::vector<folderimport::SubFolder>& folders) {
    Paths names;
    for (const folderimport::SubFolder& folder : folders)
        names.push_back(folder.name);
    return names;
}

Paths operator+(Paths a, const Paths& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Scanner : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() {
        ::chmod((root() + "guarded/closed").c_str(), 0755);
        temp_.reset();
    }
    // The temporary folder, with a trailing "/".
    static std::string root() { return temp_->path() + '/'; }

    // Imports `folderText` on the UI thread with the types named, one entry listed before.
    testing_support::MemoryWindow& import(const std::string& folderText, const Paths& types,
                                          bool subfolders) {
        w_.append(Control::列表框1, "/listed/before.png");
        for (const sources::ImageType& type : sources::imageTypes)
            w_.setTicked(type.importBox,
                         std::find(types.begin(), types.end(), type.caption) != types.end());
        w_.setTicked(Control::选择框12, subfolders);
        w_.setText(Control::编辑框2, folderText);
        folderimport::beginImport(w_);
        EXPECT_FALSE(w_.isEnabled(Control::按钮4) || w_.isEnabled(Control::按钮2));
        folderimport::runImport(w_);
        EXPECT_TRUE(w_.isEnabled(Control::按钮4) && w_.isEnabled(Control::按钮2));
        EXPECT_EQ(w_.count(Control::列表框2), 0);
        return w_;
    }

    static std::unique_ptr<fixture::TemporaryFolder> temp_;
    testing_support::MemoryWindow w_;
};

std::unique_ptr<fixture::TemporaryFolder> Scanner::temp_;

void Scanner::SetUpTestSuite() {
    temp_ = std::make_unique<fixture::TemporaryFolder>();
    ASSERT_TRUE(temp_->valid());
    // tree: mixed case, a hidden file, a GBK name, links to a file, to nowhere, up the tree
    // and sideways to a folder already found, and a folder named like an image.
    ASSERT_TRUE(fixture::build(root(), {"tree/",
                                        "tree/a.jpg",
                                        "tree/B.JPG",
                                        "tree/.hidden.jpg",
                                        "tree/c.jpeg",
                                        "tree/d.Jpeg",
                                        "tree/notes.txt",
                                        "tree/k.TIFF",
                                        "tree/" + gbkName,
                                        "tree/link.jpg -> a.jpg",
                                        "tree/broken.jpg -> missing.jpg",
                                        "tree/x.jpg/",
                                        "tree/x.jpg/inner.jpg",
                                        "tree/sub0/",
                                        "tree/sub0/g.jpg",
                                        "tree/sub0/g.jpeg",
                                        "tree/Sub1/",
                                        "tree/Sub1/h.jpg",
                                        "tree/Sub1/same -> ../sub0",
                                        "tree/Sub1/deep/",
                                        "tree/Sub1/deep/i.jpg",
                                        "tree/Sub1/deep/j.tif",
                                        "tree/Sub1/deep/up -> ../..",
                                        "guarded/",
                                        "guarded/a.png",
                                        "guarded/closed/",
                                        "guarded/closed/b.png",
                                        "guarded/open/",
                                        "guarded/open/c.png"}));
    ASSERT_EQ(::chmod((root() + "guarded/closed").c_str(), 0), 0);

    // every: files of all thirteen patterns in mixed case spread over four levels, names that
    // only look like images, a folder named like one, names that differ only in case, a GBK
    // folder, a link loop back to the top and a link sideways into a folder found elsewhere.
    const Paths names{"a.jpg", "B.JPEG",    "c.Pbm",  "d.pcx", "E.PPM",  "f.pgm", "g.SGI",
                      "h.png", "i.Bmp",     "j.pics", "K.PIC", "l.tiff", "m.TIF", "Q.png",
                      "q.png", "n.jpg.txt", "o.gif",  "jpg",   "p.",     ".png"};
    const Paths folders{"every/",      "every/A1/",
                        "every/A1/x/", "every/A1/x/y/",
                        "every/b2/",   "every/b2/z.png/",
                        "every/C3/",   "every/" + gbkName.substr(0, gbkName.size() - 4) + "/"};
    Paths entries;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        entries.push_back(folders[f]);
        // Each folder a different share of the names, so that folders differ.
        for (std::size_t n = f % 3; n < names.size(); n += 1 + f % 2)
            entries.push_back(folders[f] + names[n]);
    }
    entries = entries + Paths{"every/A1/x/y/loop -> ../../..",    "every/A1/side -> ../b2/z.png",
                              "every/b2/side -> ../A1/x",         "every/C3/tofile.png -> ../h.png",
                              "every/C3/dangling.bmp -> nowhere", "every/C3/Up.TIF -> ../A1"};
    ASSERT_TRUE(fixture::build(root(), entries));
}

struct EndingCase {
    const char* name;
    std::string file, ending;
    bool matches;
};

class Endings : public testing::TestWithParam<EndingCase> {};

TEST_P(Endings, comparedWithoutRegardToAsciiCase) {
    EXPECT_EQ(folderimport::endsWithIgnoringCase(GetParam().file, GetParam().ending),
              GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Endings,
    testing::Values(EndingCase{"upperCaseName", "IMG_0001.JPG", ".jpg", true},
                    EndingCase{"mixedCase", "x.JpEg", ".jpeg", true},
                    EndingCase{"longerExtension", "a.jpeg", ".jpg", false},
                    EndingCase{"shorterExtension", "a.tif", ".tiff", false},
                    EndingCase{"extensionInside", "a.jpg.txt", ".jpg", false},
                    EndingCase{"nothingBeforeTheDot", ".jpg", ".jpg", true},
                    EndingCase{"shorterThanTheEnding", "jpg", ".jpg", false},
                    EndingCase{"notUtf8", gbkName, ".jpg", true},
                    EndingCase{"onlyAsciiLettersFold", "a\xc3\x89.png", "\xc3\xa9.png", false}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST_F(Scanner, listingGivesFilesAndFolders) {
    // Folders: the subfolders and links to folders, sorted without regard to case; no file,
    // no link to a file, no "." or "..".
    const folderimport::FolderListing tree = folderimport::listFolder(root() + "tree/");
    EXPECT_EQ(namesOf(tree.folders), (Paths{"sub0", "Sub1", "x.jpg"}));
    EXPECT_EQ(namesOf(folderimport::listFolder(root() + "tree/Sub1").folders),
              (Paths{"deep", "same"}));
    // A link names the folder it leads to.
    const folderimport::FolderListing deep = folderimport::listFolder(root() + "tree/Sub1/deep/");
    EXPECT_EQ(namesOf(deep.folders), Paths{"up"});
    EXPECT_EQ(deep.folders.front().folder, *folderimport::folderIdentity(root() + "tree"));
    EXPECT_EQ(deep.files, (Paths{"i.jpg", "j.tif"}));

    // Files: regular files and links to them; never a folder or a dangling link.
    EXPECT_EQ(tree.files, (Paths{".hidden.jpg", "a.jpg", "B.JPG", "c.jpeg", "d.Jpeg", "k.TIFF",
                                 "link.jpg", "notes.txt", gbkName}));

    // What cannot be read as a folder has nothing in it.
    for (const std::string& path : {root() + "missing/", root() + "tree/a.jpg", std::string()}) {
        const folderimport::FolderListing nothing = folderimport::listFolder(path);
        EXPECT_TRUE(nothing.folders.empty() && nothing.files.empty()) << path;
        EXPECT_FALSE(folderimport::folderIdentity(path)) << path;
    }
    EXPECT_TRUE(folderimport::folderIdentity(root() + "tree/x.jpg"));
}

TEST_F(Scanner, listingOfTheRoot) {
    Paths expected;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error))
        if (entry.is_directory(error))
            expected.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        const int folded = strcasecmp(a.c_str(), b.c_str());
        return folded != 0 ? folded < 0 : a < b;
    });
    EXPECT_EQ(namesOf(folderimport::listFolder("/").folders), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "tmp"), expected.end());
}

struct ImportCase {
    const char* name;
    std::string folderText; // below the temporary folder; empty: nothing
    Paths types;
    bool subfolders;
    Paths expected; // below the temporary folder
    bool noFolder;
};

// Every "*.jpg" file of the tree, level by level, before any "*.jpeg" file. The link up to
// the top and the second way into sub0 are not followed again.
const Paths jpegTree = fixture::under(
    "tree/", {".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName, "sub0/g.jpg", "Sub1/h.jpg",
              "x.jpg/inner.jpg", "Sub1/deep/i.jpg", "c.jpeg", "d.Jpeg", "sub0/g.jpeg"});

class Imports : public Scanner, public testing::WithParamInterface<ImportCase> {};

TEST_P(Imports, listTheFoundFilesAfterThoseListedBefore) {
    const ImportCase& c = GetParam();
    if (c.folderText == "guarded/") {
        if (DIR* dir = opendir((root() + "guarded/closed").c_str())) {
            closedir(dir);
            GTEST_SKIP() << "this user reads folders whatever their permissions say (root)";
        }
    }
    import(c.folderText.empty() ? std::string() : root() + c.folderText, c.types, c.subfolders);
    EXPECT_EQ(w_.entries(Control::列表框1),
              Paths{"/listed/before.png"} + fixture::under(root(), c.expected));
    EXPECT_EQ(w_.text(Control::标签4),
              c.noFolder
                  ? std::string("导入失败:文件夹不存在。")
                  : "已完成导入!共导入" + std::to_string(c.expected.size() + 1) + "个文件。");
}

INSTANTIATE_TEST_SUITE_P(
    Tree, Imports,
    testing::Values(
        ImportCase{"jpegWithSubfolders", "tree/", {"JPEG"}, true, jpegTree, false},
        ImportCase{"jpegTopFolderOnly",
                   "tree/",
                   {"JPEG"},
                   false,
                   fixture::under("tree/", {".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName,
                                            "c.jpeg", "d.Jpeg"}),
                   false},
        ImportCase{"tiffAndJpegJpegFirstThenBothTiffPatterns",
                   "tree/",
                   {"TIFF", "JPEG"},
                   true,
                   jpegTree + Paths{"tree/k.TIFF", "tree/Sub1/deep/j.tif"},
                   false},
        ImportCase{"noTypeTicked", "tree/", {}, true, {}, false},
        ImportCase{"noMatchingFile", "tree/", {"PNG", "BMP", "SGI"}, true, {}, false},
        ImportCase{"subfoldersAskedForNoneThere",
                   "tree/sub0/",
                   {"JPEG"},
                   true,
                   {"tree/sub0/g.jpg", "tree/sub0/g.jpeg"},
                   false},
        ImportCase{
            "typedWithoutTheFinalSlash", "tree/Sub1", {"JPEG"}, false, {"tree/Sub1/h.jpg"}, false},
        ImportCase{"unreadableFolderSkipped",
                   "guarded/",
                   {"PNG"},
                   true,
                   {"guarded/a.png", "guarded/open/c.png"},
                   false},
        ImportCase{"missingFolder", "nothere/", {"JPEG", "PNG"}, true, {}, true},
        ImportCase{"aFileNotAFolder", "tree/a.jpg", {"JPEG"}, false, {}, true},
        ImportCase{"emptyFolderText", "", {"JPEG"}, true, {}, true}),
    [](const testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// A folder typed as a relative path is taken from the current folder: every entry listed is a
// full path, as one chosen in the browser gives.
TEST_F(Scanner, relativeFolderTextListsFullPaths) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root());
    import("tree/sub0", {"JPEG"}, true);
    const Paths withoutSlash = w_.entries(Control::列表框1);
    w_.removeAll(Control::列表框1);
    std::filesystem::current_path(root() + "tree");
    import("./Sub1/deep/", {"JPEG", "TIFF"}, false);
    const Paths dotted = w_.entries(Control::列表框1);
    std::filesystem::current_path(before);

    EXPECT_EQ(withoutSlash, (Paths{"/listed/before.png", root() + "tree/sub0/g.jpg",
                                   root() + "tree/sub0/g.jpeg"}));
    EXPECT_EQ(dotted, (Paths{"/listed/before.png", root() + "tree/./Sub1/deep/i.jpg",
                             root() + "tree/./Sub1/deep/j.tif"}));
}

struct WalkCase {
    std::string name;
    Paths types;
    bool subfolders;
};

class SameListAsOneWalkPerPattern : public Scanner, public testing::WithParamInterface<WalkCase> {};

TEST_P(SameListAsOneWalkPerPattern, everyTypeAndOrder) {
    const std::string top = root() + "every/";
    const Paths expected = reference::importList(top, GetParam().subfolders, GetParam().types);
    if (GetParam().types.size() == 10 && GetParam().subfolders) {
        // The reference walks the whole tree: down to the deepest level, into a folder by the
        // first way found to it, and not back in through the loop.
        const auto has = [&](const std::string& path) {
            return std::find(expected.begin(), expected.end(), path) != expected.end();
        };
        EXPECT_GT(expected.size(), 80u);
        EXPECT_TRUE(has(top + "A1/x/y/K.PIC"));
        EXPECT_TRUE(has(top + "A1/side/c.Pbm"));
        EXPECT_FALSE(has(top + "b2/z.png/c.Pbm"));
        EXPECT_FALSE(has(top + "A1/x/y/loop/h.png"));
    }
    import(top, GetParam().types, GetParam().subfolders);
    EXPECT_EQ(w_.entries(Control::列表框1), Paths{"/listed/before.png"} + expected);
}

std::vector<WalkCase> walkCases() {
    Paths all;
    for (const sources::ImageType& type : sources::imageTypes)
        all.emplace_back(type.caption);
    std::vector<WalkCase> cases{{"allTenSubfolders", all, true},
                                {"allTenTopFolderOnly", all, false}};
    for (const std::string& type : all)
        cases.push_back({type + "Subfolders", {type}, true});
    cases.push_back({"theThreeWithTwoPatterns", {"TIFF", "PICS", "JPEG"}, true});
    cases.push_back({"none", {}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Every, SameListAsOneWalkPerPattern, testing::ValuesIn(walkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return info.param.name;
                         });

} // namespace
