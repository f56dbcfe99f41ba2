// The folder scanner on a small fixture tree: the file search itself, and whole imports run
// on the UI thread (every request then runs at once) to check what ends up in the source list
// and in which order.
#include "fixturetree.h"
#include "import/filesearch.h"
#include "import/scanner.h"
#include "referencescan.h"
#include "sources/imagetypes.h"
#include "sources/sourceentries.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using ui::MainWindow;
using Paths = QList<QByteArray>;

namespace {

const QByteArray gbkName = "\xd5\xd5\xc6\xac.jpg"; // 照片.jpg in GBK

Paths namesOf(const std::vector<folderimport::SubFolder>& folders) {
    Paths names;
    for (const folderimport::SubFolder& folder : folders)
        names.append(folder.name);
    return names;
}

using testing_support::listed;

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
    void listingGivesFilesAndFolders();
    void listingOfTheRoot();
    void imports_data();
    void imports();
    void sameListAsOneWalkPerPattern_data();
    void sameListAsOneWalkPerPattern();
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

    // every: files of all thirteen patterns in mixed case spread over four levels, names that
    // only look like images, a folder named like one, names that differ only in case, a GBK
    // folder, a link loop back to the top and a link sideways into a folder found elsewhere.
    const QList<QByteArray> names{"a.jpg",     "B.JPEG", "c.Pbm", "d.pcx", "E.PPM",
                                  "f.pgm",     "g.SGI",  "h.png", "i.Bmp", "j.pics",
                                  "K.PIC",     "l.tiff", "m.TIF", "Q.png", "q.png",
                                  "n.jpg.txt", "o.gif",  "jpg",   "p.",    ".png"};
    const QList<QByteArray> folders{
        "every/",    "every/A1/",       "every/A1/x/", "every/A1/x/y/",
        "every/b2/", "every/b2/z.png/", "every/C3/",   "every/" + gbkName.chopped(4) + "/"};
    QList<QByteArray> entries;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        entries.append(folders[f]);
        // Each folder a different share of the names, so that folders differ.
        for (qsizetype n = f % 3; n < names.size(); n += 1 + f % 2)
            entries.append(folders[f] + names[n]);
    }
    entries += {"every/A1/x/y/loop -> ../../..",    "every/A1/side -> ../b2/z.png",
                "every/b2/side -> ../A1/x",         "every/C3/tofile.png -> ../h.png",
                "every/C3/dangling.bmp -> nowhere", "every/C3/Up.TIF -> ../A1"};
    QVERIFY(fixture::build(root_, entries));
    w_ = &program_.load();
}

void TestScanner::cleanupTestCase() {
    chmod((root_ + "guarded/closed").constData(), 0755);
    // Qt decodes the names it removes, and a name that is not UTF-8 does not survive that.
    unlink((root_ + "tree/" + gbkName).constData());
    std::filesystem::remove_all((root_ + "every").toStdString());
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

void TestScanner::listingGivesFilesAndFolders() {
    // Folders: the subfolders and links to folders, sorted without regard to case; no file,
    // no link to a file, no "." or "..".
    const folderimport::FolderListing tree = folderimport::listFolder(root_ + "tree/");
    QCOMPARE(namesOf(tree.folders), (Paths{"sub0", "Sub1", "x.jpg"}));
    QCOMPARE(namesOf(folderimport::listFolder(root_ + "tree/Sub1").folders),
             (Paths{"deep", "same"}));
    // A link names the folder it leads to.
    const folderimport::FolderListing deep = folderimport::listFolder(root_ + "tree/Sub1/deep/");
    QCOMPARE(namesOf(deep.folders), Paths{"up"});
    QCOMPARE(deep.folders.front().folder, *folderimport::folderIdentity(root_ + "tree"));
    QCOMPARE(deep.files, (std::vector<QByteArray>{"i.jpg", "j.tif"}));

    // Files: regular files and links to them; never a folder or a dangling link.
    QCOMPARE(tree.files,
             (std::vector<QByteArray>{".hidden.jpg", "a.jpg", "B.JPG", "c.jpeg", "d.Jpeg", "k.TIFF",
                                      "link.jpg", "notes.txt", gbkName}));

    // What cannot be read as a folder has nothing in it.
    for (const QByteArray& path : {root_ + "missing/", root_ + "tree/a.jpg", QByteArray()}) {
        const folderimport::FolderListing nothing = folderimport::listFolder(path);
        QVERIFY(nothing.folders.empty() && nothing.files.empty());
        QVERIFY(!folderimport::folderIdentity(path));
    }
    QVERIFY(folderimport::folderIdentity(root_ + "tree/x.jpg"));
}

void TestScanner::listingOfTheRoot() {
    Paths expected;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error)) {
        if (entry.is_directory(error))
            expected.append(QByteArray::fromStdString(entry.path().filename().string()));
    }
    std::sort(expected.begin(), expected.end(), [](const QByteArray& a, const QByteArray& b) {
        const int folded = qstricmp(a.constData(), b.constData());
        return folded != 0 ? folded < 0 : a < b;
    });
    QCOMPARE(namesOf(folderimport::listFolder("/").folders), expected);
    QVERIFY(expected.contains("tmp"));
}

void TestScanner::imports_data() {
    QTest::addColumn<QByteArray>("folderText"); // below the temporary folder; empty: nothing
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<Paths>("expected"); // below the temporary folder
    QTest::addColumn<bool>("noFolder");

    // Every "*.jpg" file of the tree, level by level, before any "*.jpeg" file. The link up
    // to the top and the second way into sub0 are not followed again.
    const Paths jpegTree = fixture::under(
        "tree/", {".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName, "sub0/g.jpg", "Sub1/h.jpg",
                  "x.jpg/inner.jpg", "Sub1/deep/i.jpg", "c.jpeg", "d.Jpeg", "sub0/g.jpeg"});
    QTest::newRow("JPEG with subfolders")
        << QByteArray("tree/") << QStringList{"JPEG"} << true << jpegTree << false;
    QTest::newRow("JPEG, top folder only")
        << QByteArray("tree/") << QStringList{"JPEG"} << false
        << fixture::under(
               "tree/", {".hidden.jpg", "a.jpg", "B.JPG", "link.jpg", gbkName, "c.jpeg", "d.Jpeg"})
        << false;
    QTest::newRow("TIFF and JPEG: JPEG first, then both TIFF patterns")
        << QByteArray("tree/") << QStringList{"TIFF", "JPEG"} << true
        << jpegTree + Paths{"tree/k.TIFF", "tree/Sub1/deep/j.tif"} << false;
    QTest::newRow("no type ticked")
        << QByteArray("tree/") << QStringList{} << true << Paths{} << false;
    QTest::newRow("no matching file")
        << QByteArray("tree/") << QStringList{"PNG", "BMP", "SGI"} << true << Paths{} << false;
    QTest::newRow("subfolders asked for, none there")
        << QByteArray("tree/sub0/") << QStringList{"JPEG"} << true
        << Paths{"tree/sub0/g.jpg", "tree/sub0/g.jpeg"} << false;
    QTest::newRow("typed without the final slash") << QByteArray("tree/Sub1") << QStringList{"JPEG"}
                                                   << false << Paths{"tree/Sub1/h.jpg"} << false;
    QTest::newRow("unreadable folder skipped")
        << QByteArray("guarded/") << QStringList{"PNG"} << true
        << Paths{"guarded/a.png", "guarded/open/c.png"} << false;
    QTest::newRow("missing folder")
        << QByteArray("nothere/") << QStringList{"JPEG", "PNG"} << true << Paths{} << true;
    QTest::newRow("a file, not a folder")
        << QByteArray("tree/a.jpg") << QStringList{"JPEG"} << false << Paths{} << true;
    QTest::newRow("empty folder text")
        << QByteArray() << QStringList{"JPEG"} << true << Paths{} << true;
}

void TestScanner::imports() {
    QFETCH(QByteArray, folderText);
    QFETCH(QStringList, types);
    QFETCH(bool, subfolders);
    QFETCH(Paths, expected);
    QFETCH(bool, noFolder);

    if (QByteArray(QTest::currentDataTag()) == "unreadable folder skipped") {
        if (DIR* dir = opendir((root_ + "guarded/closed").constData())) {
            closedir(dir);
            QSKIP("this user reads folders whatever their permissions say (root)");
        }
    }

    w_->列表框1->clear();
    sources::appendPath(w_->列表框1, "/listed/before.png");
    for (const sources::ImageType& type : sources::imageTypes)
        (w_->*type.importBox)->setChecked(types.contains(QString::fromUtf8(type.caption)));
    w_->选择框12->setChecked(subfolders);
    w_->编辑框2->setText(folderText.isEmpty() ? QString() : QFile::decodeName(root_ + folderText));

    folderimport::beginImport(*w_);
    QVERIFY(!w_->按钮4->isEnabled() && !w_->按钮2->isEnabled());
    folderimport::runImport(*w_, program_.program->requests());

    QCOMPARE(listed(w_->列表框1), Paths{"/listed/before.png"} + fixture::under(root_, expected));
    QCOMPARE(w_->列表框2->count(), 0);
    QCOMPARE(w_->标签4->text(),
             noFolder ? QStringLiteral("导入失败:文件夹不存在。")
                      : QStringLiteral("已完成导入!共导入%1个文件。").arg(expected.size() + 1));
    QVERIFY(w_->按钮4->isEnabled() && w_->按钮2->isEnabled());
}

void TestScanner::sameListAsOneWalkPerPattern_data() {
    QTest::addColumn<QList<QByteArray>>("types");
    QTest::addColumn<bool>("subfolders");
    QList<QByteArray> all;
    for (const sources::ImageType& type : sources::imageTypes)
        all.append(QByteArray(type.caption.data(), qsizetype(type.caption.size())));
    QTest::newRow("all ten, subfolders") << all << true;
    QTest::newRow("all ten, top folder only") << all << false;
    for (const QByteArray& type : all)
        QTest::newRow(type + ", subfolders") << QList<QByteArray>{type} << true;
    QTest::newRow("the three with two patterns")
        << QList<QByteArray>{"TIFF", "PICS", "JPEG"} << true;
    QTest::newRow("none") << QList<QByteArray>{} << true;
}

void TestScanner::sameListAsOneWalkPerPattern() {
    QFETCH(QList<QByteArray>, types);
    QFETCH(bool, subfolders);
    const QByteArray top = root_ + "every/";
    const Paths expected = reference::importList(top, subfolders, types);
    if (types.size() == 10 && subfolders) {
        // The reference walks the whole tree: down to the deepest level, into a folder by the
        // first way found to it, and not back in through the loop.
        QVERIFY(expected.size() > 80);
        QVERIFY(expected.contains(top + "A1/x/y/K.PIC"));
        QVERIFY(expected.contains(top + "A1/side/c.Pbm"));
        QVERIFY(!expected.contains(top + "b2/z.png/c.Pbm"));
        QVERIFY(!expected.contains(top + "A1/x/y/loop/h.png"));
    }

    w_->列表框1->clear();
    for (const sources::ImageType& type : sources::imageTypes)
        (w_->*type.importBox)
            ->setChecked(types.contains(QByteArray(type.caption.data(), type.caption.size())));
    w_->选择框12->setChecked(subfolders);
    w_->编辑框2->setText(QFile::decodeName(top));
    folderimport::runImport(*w_, program_.program->requests());
    QCOMPARE(listed(w_->列表框1), expected);
}

QTEST_MAIN(TestScanner)
#include "test_scanner.moc"
