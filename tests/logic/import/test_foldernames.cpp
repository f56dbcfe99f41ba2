// Folders whose names are not UTF-8, chosen in the folder browser: an import from one and a
// conversion into another keep their exact bytes from the browser's answer to the files on
// disk, while the edit boxes show a readable form. A folder typed into the import box is
// still taken as typed.
#include "app/qtservices.h"
#include "fixturetree.h"
#include "program/engineadapter.h"
#include "sources/imagetypes.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Paths = QList<QByteArray>;

namespace {

const QByteArray photosGbk = "\xd5\xd5\xc6\xac";  // 照片 in GBK
const QByteArray resultsGbk = "\xbd\xe1\xb9\xfb"; // 结果 in GBK

// O_TRUNC replaces what is already there, such as the empty typed/t.ppm that fixture::build made.
// The result is true only when one write call took every byte and close then succeeded. A short
// write fails even if close works.
bool writeFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

using testing_support::listed;

} // namespace

// Runs the real application with fake browser, message box and skin. Every routine the program
// starts runs on its own jthread, and finished_ counts the ones that have returned.
class TestFolderNames : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QByteArray root_; // the temporary folder, without a trailing "/"
    // Atomic because worker threads increment it while the test thread reads it.
    std::atomic<int> finished_{0};
    testing_support::FakeFolderBrowser browser_;
    testing_support::FakeMessageBox messageBox_;
    testing_support::FakeSkinEngine skin_;
    app::EngineAdapter engine_;
    std::vector<std::jthread> threads_; // joined once the program below has gone
    std::unique_ptr<app::Application> program_;
    ui::MainWindow* w_ = nullptr;

    // Neither counter is ever reset, so this waits for every thread started so far in the whole
    // run, not just in the current test, for up to 20 seconds.
    void waitForWorkers() {
        QTRY_COMPARE_WITH_TIMEOUT(finished_.load(), int(threads_.size()), 20000);
    }
    // The two link clicks leave every type box unticked. Only the box of `caption` is then ticked,
    // so the import looks for that one type. The list is compared only after the worker has ended.
    void importTicked(const QByteArray& caption) {
        QTest::mouseClick(w_->标签1, Qt::LeftButton); // all ten
        QTest::mouseClick(w_->标签2, Qt::LeftButton); // none
        testing_support::widgetOf<QAbstractButton>(
            *w_, sources::imageType(caption.constData()).importBox)
            ->setChecked(true);
        QTest::mouseClick(w_->标签5, Qt::LeftButton);
        waitForWorkers();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void browserUrls_data();
    void browserUrls();
    void importFromAndConvertIntoGbkFolders();
    void typedImportFolder();
};

void TestFolderNames::initTestCase() {
    QVERIFY(temp_.isValid());
    // encodeName gives the path as the local 8-bit bytes, so the names below can be joined to it
    // byte for byte.
    root_ = QFile::encodeName(temp_.path());
    QVERIFY(fixture::build(
        root_.toStdString(),
        {photosGbk.toStdString() + "/", resultsGbk.toStdString() + "/", "typed/", "typed/t.ppm"}));
    // A 2 × 1 picture, red and blue.
    const QByteArray ppm = QByteArray("P6\n2 1\n255\n") + QByteArray("\xff\0\0\0\0\xff", 6);
    QVERIFY(writeFile(root_ + '/' + photosGbk + "/pic.ppm", ppm));
    QVERIFY(writeFile(root_ + "/typed/t.ppm", ppm));
    program_ = std::make_unique<app::Application>(
        app::Services{browser_, messageBox_, skin_, engine_,
                      [this](std::function<void()> routine) {
                          // Each routine gets its own jthread. Incrementing after the routine
                          // returns lets waitForWorkers tell when every started thread is done.
                          threads_.emplace_back([this, routine = std::move(routine)] {
                              routine();
                              ++finished_;
                          });
                      },
                      [](int) {}});
    program_->load();
    w_ = &program_->window();
}

void TestFolderNames::cleanupTestCase() {
    // Removing the folders only after every worker has ended keeps a running conversion from
    // writing into a folder as it goes.
    waitForWorkers();
    // QTemporaryDir decodes the names it removes, and these are not UTF-8.
    std::filesystem::remove_all((root_ + '/' + photosGbk).toStdString());
    std::filesystem::remove_all((root_ + '/' + resultsGbk).toStdString());
}

void TestFolderNames::browserUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("folder");
    // The expected value is the path as raw bytes. An empty QByteArray means the URL is not taken
    // as a local folder.
    QTest::newRow("GBK name, escaped") << "file:///data/%D5%D5%C6%AC"
                                       << "/data/" + photosGbk;
    QTest::newRow("UTF-8 name") << QStringLiteral("file:///data/照片")
                                << QByteArray("/data/\xe7\x85\xa7\xe7\x89\x87");
    QTest::newRow("escaped space and percent")
        << "file:///my%20disk/100%25" << QByteArray("/my disk/100%");
    QTest::newRow("trailing slash dropped") << "file:///data/pics/" << QByteArray("/data/pics");
    QTest::newRow("the root") << "file:///" << QByteArray("/");
    QTest::newRow("this host named") << "file://localhost/data" << QByteArray("/data");
    QTest::newRow("another host") << "file://server/data" << QByteArray();
    QTest::newRow("not a file URL") << "sftp://host/data" << QByteArray();
    QTest::newRow("nothing chosen") << QString() << QByteArray();
}

void TestFolderNames::browserUrls() {
    QFETCH(QString, url);
    QFETCH(QByteArray, folder);
    QCOMPARE(app::localFolderBytes(QUrl(url)), folder);
}

void TestFolderNames::importFromAndConvertIntoGbkFolders() {
    // `photos` and `results` are the raw byte paths. shownRoot is the decoded form that the edit
    // boxes display.
    const QByteArray photos = root_ + '/' + photosGbk, results = root_ + '/' + resultsGbk;
    const QString shownRoot = QFile::decodeName(root_);

    browser_.answers.push_back(testing_support::folderAnswer(photos));
    QTest::mouseClick(w_->按钮2, Qt::LeftButton);
    // The import box shows a readable form ending in "/", while the list below must still hold the
    // raw bytes.
    QCOMPARE(w_->编辑框2->text(), shownRoot + QStringLiteral("/照片/"));
    importTicked("PPM");
    QCOMPARE(listed(w_->列表框1), Paths{photos + "/pic.ppm"});
    QCOMPARE(w_->标签4->text(), QStringLiteral("已完成导入!共导入1个文件。"));

    browser_.answers.push_back(testing_support::folderAnswer(results));
    QTest::mouseClick(w_->按钮3, Qt::LeftButton);
    // The destination box shows the folder without a trailing "/", unlike the import box.
    QCOMPARE(w_->编辑框1->text(), shownRoot + QStringLiteral("/结果"));
    testing_support::widgetOf<QAbstractButton>(*w_, sources::imageType("BMP").convertRadio)
        ->setChecked(true);
    QTest::mouseClick(w_->按钮4, Qt::LeftButton);
    waitForWorkers();
    QCOMPARE(w_->标签4->text(), QStringLiteral("已完成转换!"));
    struct stat info {};
    // A BMP file header plus its info header take 54 bytes, so a larger file also holds pixel
    // data.
    QVERIFY(::stat((results + "/pic.bmp").constData(), &info) == 0 && info.st_size > 54);
}

void TestFolderNames::typedImportFolder() {
    // Cleared so the file listed by the previous test does not mix into this comparison.
    w_->列表框1->clear();
    browser_.answers.push_back(testing_support::folderAnswer(root_ + '/' + photosGbk));
    QTest::mouseClick(w_->按钮2, Qt::LeftButton);
    // The user replaces the chosen folder by typing another, without the final "/".
    w_->编辑框2->clear();
    QTest::keyClicks(w_->编辑框2, QFile::decodeName(root_ + "/typed"));
    importTicked("PPM");
    // The typed text had no final "/", yet the listed path has exactly one separator before the
    // file name.
    QCOMPARE(listed(w_->列表框1), Paths{root_ + "/typed/t.ppm"});
}

QTEST_MAIN(TestFolderNames)
#include "test_foldernames.moc"
