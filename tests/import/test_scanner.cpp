// The folder scanner on a small fixture tree: the file search itself, and whole imports run
// on the UI thread (every request then runs at once) to check what ends up in the source list
// and in which order.
#include "fixturetree.h"
#include "import/filesearch.h"
#include "import/scanner.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using folderimport::FindAttribute;
using folderimport::SearchState;
using ui::MainWindow;
using Paths = QList<QByteArray>;

namespace {

const QByteArray gbkName = "\xd5\xd5\xc6\xac.jpg"; // 照片.jpg in GBK

// Every name a search gives, from its start to its end.
Paths allNames(const QByteArray& searchText, FindAttribute attribute, SearchState& state) {
    Paths names;
    const FindAttribute next =
        attribute == FindAttribute::directory ? attribute : FindAttribute::none;
    for (QByteArray name = folderimport::findFile(searchText, attribute, state); !name.isEmpty();
         name = folderimport::findFile(std::nullopt, next, state))
        names.append(name);
    return names;
}

} // namespace

class TestScanner : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QByteArray root_; // the temporary folder, with a trailing "/"
    testing_support::TestProgram program_;
    MainWindow* w_ = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void matching_data();
    void matching();
    void searchGivesFilesOrFolders();
    void searchOfTheRoot();
    void searchEndsAndRestarts();
    void imports_data();
    void imports();
};

void TestScanner::initTestCase() {
    QVERIFY(temp_.isValid());
    root_ = QFile::encodeName(temp_.path()) + '/';
    // tree: mixed case, a hidden file, a GBK name, links to a file, to nowhere, up the tree
    // and sideways to a folder already found, and a folder named like an image.
    QVERIFY(fixture::build(root_, {"tree/",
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
    QVERIFY(chmod((root_ + "guarded/closed").constData(), 0) == 0);
    w_ = &program_.load();
}

void TestScanner::cleanupTestCase() {
    chmod((root_ + "guarded/closed").constData(), 0755);
    // Qt decodes the names it removes, and a name that is not UTF-8 does not survive that.
    unlink((root_ + "tree/" + gbkName).constData());
}

void TestScanner::matching_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("upper-case name") << QByteArray("IMG_0001.JPG") << QByteArray("*.jpg") << true;
    QTest::newRow("mixed case") << QByteArray("x.JpEg") << QByteArray("*.jpeg") << true;
    QTest::newRow("longer extension") << QByteArray("a.jpeg") << QByteArray("*.jpg") << false;
    QTest::newRow("shorter extension") << QByteArray("a.tif") << QByteArray("*.tiff") << false;
    QTest::newRow("extension inside") << QByteArray("a.jpg.txt") << QByteArray("*.jpg") << false;
    QTest::newRow("nothing before the dot") << QByteArray(".jpg") << QByteArray("*.jpg") << true;
    QTest::newRow("non-UTF-8 name") << gbkName << QByteArray("*.jpg") << true;
    QTest::newRow("no extension, any name") << QByteArray("README") << QByteArray("*.*") << true;
    QTest::newRow("only letters fold")
        << QByteArray("a\xc3\x89.png") << QByteArray("*\xc3\xa9.png") << false;
}

void TestScanner::matching() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, matches);
    QCOMPARE(folderimport::matchesPattern(name, pattern), matches);
}

void TestScanner::searchGivesFilesOrFolders() {
    SearchState state;
    // Folders: the subfolders, links to folders among them, and "." and "..", sorted without
    // regard to case; no file, no link to a file.
    QCOMPARE(allNames(root_ + "tree//*.*", FindAttribute::directory, state),
             (Paths{".", "..", "sub0", "Sub1", "x.jpg"}));
    QCOMPARE(allNames(root_ + "tree/Sub1//*.*", FindAttribute::directory, state),
             (Paths{".", "..", "deep", "same"}));
    // A link names the folder it leads to.
    QCOMPARE(allNames(root_ + "tree/Sub1/deep//*.*", FindAttribute::directory, state),
             (Paths{".", "..", "up"}));
    struct stat tree {};
    QVERIFY(stat((root_ + "tree").constData(), &tree) == 0);
    QVERIFY((state.lastFolder() == folderimport::FolderIdentity{tree.st_dev, tree.st_ino}));

    // Files: regular files and links to them; never a folder, a dangling link, "." or "..".
    QCOMPARE(allNames(root_ + "tree//*.*", FindAttribute::archive, state),
             (Paths{".hidden.jpg", "a.jpg", "B.JPG", "c.jpeg", "d.Jpeg", "k.TIFF", "link.jpg",
                    "notes.txt", gbkName}));
    QCOMPARE(allNames(root_ + "tree//*.jpg", FindAttribute::archive, state),
             (Paths{".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName}));
    folderimport::closeSearch(state);
}

void TestScanner::searchOfTheRoot() {
    // The root's folder text is "/" itself, so its search texts begin with two slashes.
    Paths expected{".", ".."};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error)) {
        if (entry.is_directory(error))
            expected.append(QByteArray::fromStdString(entry.path().filename().string()));
    }
    std::sort(expected.begin() + 2, expected.end(), [](const QByteArray& a, const QByteArray& b) {
        const int folded = qstricmp(a.constData(), b.constData());
        return folded != 0 ? folded < 0 : a < b;
    });
    SearchState state;
    QCOMPARE(allNames("//*.*", FindAttribute::directory, state), expected);
    QVERIFY(expected.contains("tmp"));
    folderimport::closeSearch(state);
}

void TestScanner::searchEndsAndRestarts() {
    SearchState state;
    const QByteArray sub0 = root_ + "tree/sub0//";
    QCOMPARE(folderimport::findFile(sub0 + "*.jpg", FindAttribute::archive, state), "g.jpg");
    QCOMPARE(folderimport::findFile(std::nullopt, FindAttribute::none, state), QByteArray());
    QCOMPARE(folderimport::findFile(std::nullopt, FindAttribute::none, state), QByteArray());
    // A new search replaces the one under way, also when it finds nothing.
    QCOMPARE(folderimport::findFile(sub0 + "*.*", FindAttribute::archive, state), "g.jpeg");
    QCOMPARE(folderimport::findFile(root_ + "missing//*.*", FindAttribute::archive, state),
             QByteArray());
    QCOMPARE(folderimport::findFile(std::nullopt, FindAttribute::none, state), QByteArray());
    QCOMPARE(folderimport::findFile(root_ + "tree/a.jpg//*.*", FindAttribute::archive, state),
             QByteArray());
    folderimport::closeSearch(state);
    QCOMPARE(folderimport::findFile(std::nullopt, FindAttribute::none, state), QByteArray());
}

void TestScanner::imports_data() {
    QTest::addColumn<QByteArray>("top"); // below the temporary folder
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<Paths>("expected"); // below the top folder

    // Every "*.jpg" file of the tree, level by level, before any "*.jpeg" file. The link up
    // to the top and the second way into sub0 are not followed again.
    const Paths jpegTree{".hidden.jpg",     "a.jpg",      "B.JPG",      "link.jpg",
                         gbkName,           "sub0/g.jpg", "Sub1/h.jpg", "x.jpg/inner.jpg",
                         "Sub1/deep/i.jpg", "c.jpeg",     "d.Jpeg",     "sub0/g.jpeg"};
    QTest::newRow("JPEG with subfolders")
        << QByteArray("tree/") << QStringList{"JPEG"} << true << jpegTree;
    QTest::newRow("JPEG, top folder only")
        << QByteArray("tree/") << QStringList{"JPEG"} << false
        << Paths{".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName, "c.jpeg", "d.Jpeg"};
    QTest::newRow("TIFF and JPEG: JPEG first, then both TIFF patterns")
        << QByteArray("tree/") << QStringList{"TIFF", "JPEG"} << true
        << jpegTree + Paths{"k.TIFF", "Sub1/deep/j.tif"};
    QTest::newRow("no type ticked") << QByteArray("tree/") << QStringList{} << true << Paths{};
    QTest::newRow("no matching file")
        << QByteArray("tree/") << QStringList{"PNG", "BMP", "SGI"} << true << Paths{};
    QTest::newRow("subfolders asked for, none there")
        << QByteArray("tree/sub0/") << QStringList{"JPEG"} << true << Paths{"g.jpg", "g.jpeg"};
    QTest::newRow("missing top folder")
        << QByteArray("nothere/") << QStringList{"JPEG", "PNG"} << true << Paths{};
    QTest::newRow("unreadable folder skipped")
        << QByteArray("guarded/") << QStringList{"PNG"} << true << Paths{"a.png", "open/c.png"};
}

void TestScanner::imports() {
    QFETCH(QByteArray, top);
    QFETCH(QStringList, types);
    QFETCH(bool, subfolders);
    QFETCH(Paths, expected);

    if (QByteArray(QTest::currentDataTag()) == "unreadable folder skipped") {
        if (DIR* dir = opendir((root_ + "guarded/closed").constData())) {
            closedir(dir);
            QSKIP("this user reads folders whatever their permissions say (root)");
        }
    }

    w_->列表框1->clear();
    for (const sources::ImageType& type : sources::imageTypes)
        (w_->*type.importBox)->setChecked(types.contains(QString::fromUtf8(type.caption)));
    w_->选择框12->setChecked(subfolders);
    w_->编辑框2->setText(QFile::decodeName(root_ + top));

    folderimport::runImport(*w_, program_.program->requests());

    Paths listed;
    for (int i = 0; i < w_->列表框1->count(); ++i)
        listed.append(sources::pathAt(w_->列表框1, i));
    QCOMPARE(listed, fixture::under(root_ + top, expected));
    QCOMPARE(w_->列表框2->count(), 0);
    QCOMPARE(w_->标签4->text(), QStringLiteral("已完成导入!共导入%1个文件。").arg(expected.size()));
}

QTEST_MAIN(TestScanner)
#include "test_scanner.moc"
