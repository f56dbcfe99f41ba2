// Whole runs with the real engine on real files: outputs that decode to the source pictures,
// deleted sources, folders that cannot be written, and a process killed or closed in the middle
// of a delete-sources run, after which every picture still exists whole.
#include "app/engineadapter.h"
#include "app/qtservices.h"
#include "pictures.h"
#include "runbench.h"
#include "tests/support/fakes.h"
#include "window/pathlist.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace convert_tests;

namespace {

const QString done = QStringLiteral("已完成转换!");

// Takes from the calling thread the powers that let it ignore file permissions, so that a test
// run as root meets a read-only folder as any user would. Capabilities belong to one thread.
bool dropPermissionOverrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Whether a thread without those powers is refused a file in `folder`.
bool folderRefusesWrites(const QByteArray& folder) {
    bool refused = false;
    std::thread([&] {
        if (!dropPermissionOverrides())
            return;
        const QByteArray probe = folder + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        refused = fd < 0 && errno == EACCES;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
        }
    }).join();
    return refused;
}

// The program with the real engine, its workers joined before it goes.
struct RealProgram {
    Threads threads;
    bool restricted = false; // workers run without permission overrides
    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messageBox;
    testing_support::FakeSkinEngine skinEngine;
    app::EngineAdapter engine;
    app::Application program{app::Services{folderBrowser, messageBox, skinEngine, engine,
                                           [this](std::function<void()> routine) {
                                               threads.start([this, routine = std::move(routine)] {
                                                   if (restricted)
                                                       dropPermissionOverrides();
                                                   routine();
                                               });
                                           },
                                           [](int) {}}};

    RealProgram() { program.load(); }
    ~RealProgram() { threads.joinAll(); }
    ui::MainWindow& w() { return program.window(); }
    void add(const QByteArray& path) { w().列表框1->append(path); }
    bool run() {
        const int before = threads.finished;
        w().按钮4->click();
        return threads.started == before + 1 && threads.waitFinished(before + 1, 60000);
    }
    QList<QByteArray> listed() {
        QList<QByteArray> out;
        for (int i = 0; i < w().列表框1->count(); ++i)
            out << w().列表框1->pathAt(i);
        return out;
    }
    bool failedMark(int row) { return w().列表框1->isFailed(row); }
};

QByteArray folderOf(const QTemporaryDir& dir, const char* name) {
    const QByteArray path = QFile::encodeName(dir.path()) + "/" + name;
    return ::mkdir(path.constData(), 0755) == 0 ? path : QByteArray();
}

// Files in `folder` whose names do not start with "."; names need not be UTF-8.
int visibleFiles(const QByteArray& folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' && entry->d_type == DT_REG;
        ::closedir(dir);
    }
    return count;
}

// Removes the files it was given when it goes: QTemporaryDir cannot remove names that are
// not UTF-8.
struct RemovedAtEnd {
    QList<QByteArray> paths;
    ~RemovedAtEnd() {
        for (const QByteArray& path : paths)
            ::unlink(path.constData());
    }
};

} // namespace

class TestRealRuns : public QObject {
    Q_OBJECT

private slots:
    void intoChosenFolder();
    void deleteSourcesBesideThem();
    void waitsForTheOutputOfTheEntryBefore();
    void destinationChangedDuringRun();
    void unwritableFolder_data();
    void unwritableFolder();
    void interruptedDeleteRun_data();
    void interruptedDeleteRun();
};

void TestRealRuns::intoChosenFolder() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    // A dotted name, and a GBK name that is not UTF-8.
    const QList<QByteArray> names{"cat", "a.b", "\xb2\xe2\xca\xd4"};
    RemovedAtEnd cleanup;
    for (const QByteArray& name : names)
        cleanup.paths << src + "/" + name + ".ppm" << out + "/" + name + ".png";
    RealProgram p;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(writeBytes(src + "/" + names[i] + ".ppm", ppm(picture(i))));
        p.add(src + "/" + names[i] + ".ppm");
    }
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());

    QCOMPARE(p.w().标签4->text(), done);
    QCOMPARE(p.listed().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(holdsPicture(out + "/" + names[i] + ".png", picture(i)), names[i].constData());
        QCOMPARE(readBytes(src + "/" + names[i] + ".ppm"), ppm(picture(i)));
    }
    QCOMPARE(visibleFiles(out), 3);
}

void TestRealRuns::deleteSourcesBesideThem() {
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    QVERIFY(writeBytes(d + "/a.ppm", ppm(picture(1))));
    QVERIFY(picture(2).save(dir.path() + "/x.BMP", "BMP"));    // its output x.bmp is another file
    QVERIFY(picture(3).save(dir.path() + "/same.bmp", "BMP")); // its output is itself
    RealProgram p;
    for (const char* name : {"/a.ppm", "/x.BMP", "/same.bmp", "/a.ppm"})
        p.add(d + name);
    p.w().选择框1->setChecked(true);
    p.w().单选框7->setChecked(true);
    p.w().单选框12->click();
    QVERIFY(p.run());

    QVERIFY(!exists(d + "/a.ppm"));
    QVERIFY(holdsPicture(d + "/a.bmp", picture(1)));
    QVERIFY(!exists(d + "/x.BMP"));
    QVERIFY(holdsPicture(d + "/x.bmp", picture(2)));
    QVERIFY(holdsPicture(d + "/same.bmp", picture(3)));
    // The second a.ppm is gone by then: it fails and stays, marked.
    QCOMPARE(p.listed(), QList<QByteArray>{d + "/a.ppm"});
    QVERIFY(p.failedMark(0));
    QVERIFY(!p.w().列表框1->toolTipAt(0).isEmpty());
    QCOMPARE(p.w().标签4->text(), QStringLiteral("已完成转换!其中1个文件转换失败。"));
    QCOMPARE(visibleFiles(d), 3);
}

// The second entry's source is written by the first: it is read only after that.
void TestRealRuns::waitsForTheOutputOfTheEntryBefore() {
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    QVERIFY(writeBytes(d + "/a.ppm", ppm(picture(1))));
    QVERIFY(writeBytes(d + "/b.ppm", ppm(picture(2))));
    RealProgram p;
    for (const char* name : {"/a.ppm", "/a.png", "/b.ppm"})
        p.add(d + name);
    p.w().单选框6->setChecked(true);
    p.w().单选框12->click();
    QVERIFY(p.run());
    QCOMPARE(p.w().标签4->text(), done);
    QVERIFY(holdsPicture(d + "/a.png", picture(1)));
    QVERIFY(holdsPicture(d + "/b.png", picture(2)));
    QCOMPARE(visibleFiles(d), 4);
}

// Entries prepared for one folder and named for another when their turn comes are written
// there; the first folder keeps only what was named in it, and nothing hidden stays anywhere.
void TestRealRuns::destinationChangedDuringRun() {
    constexpr int count = 40;
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), one = folderOf(dir, "one"),
                     two = folderOf(dir, "two");
    for (int i = 0; i < count; ++i)
        QVERIFY(writeBytes(src + "/" + QByteArray::number(100 + i) + ".ppm",
                           ppm(picture(i, 200, 150))));
    RealProgram p;
    for (int i = 0; i < count; ++i)
        p.add(src + "/" + QByteArray::number(100 + i) + ".ppm");
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(one));
    QTimer switcher;
    QObject::connect(&switcher, &QTimer::timeout, [&] {
        if (visibleFiles(one) >= 3) {
            p.w().编辑框1->setText(QFile::decodeName(two));
            switcher.stop();
        }
    });
    switcher.start(1);
    QVERIFY(p.run());
    QCOMPARE(p.w().标签4->text(), done);
    const int inOne = visibleFiles(one), inTwo = visibleFiles(two);
    QCOMPARE(inOne + inTwo, count);
    QVERIFY(inOne >= 3 && inTwo > 0);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "/" + QByteArray::number(100 + i) + ".png";
        QVERIFY(holdsPicture((exists(one + name) ? one : two) + name, picture(i, 200, 150)));
    }
    QCOMPARE(QDir(QFile::decodeName(one)).entryList(QDir::Files | QDir::Hidden).size(), inOne);
    QCOMPARE(QDir(QFile::decodeName(two)).entryList(QDir::Files | QDir::Hidden).size(), inTwo);
}

void TestRealRuns::unwritableFolder_data() {
    QTest::addColumn<bool>("destinationReadOnly"); // otherwise the sources' folder is
    QTest::newRow("read-only destination") << true;
    QTest::newRow("read-only source folder") << false;
}

void TestRealRuns::unwritableFolder() {
    QFETCH(bool, destinationReadOnly);
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    QVERIFY(writeBytes(src + "/one.ppm", ppm(picture(1))));
    QVERIFY(writeBytes(src + "/two.ppm", ppm(picture(2))));
    const QByteArray readOnly = destinationReadOnly ? out : src;
    QCOMPARE(::chmod(readOnly.constData(), 0555), 0);
    if (!folderRefusesWrites(readOnly)) {
        ::chmod(readOnly.constData(), 0755);
        QSKIP("this system lets the test write into a read-only folder");
    }

    RealProgram p;
    p.restricted = true;
    p.add(src + "/one.ppm");
    p.add(src + "/two.ppm");
    p.w().选择框1->setChecked(true);
    p.w().单选框7->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());
    ::chmod(readOnly.constData(), 0755);

    QCOMPARE(readBytes(src + "/one.ppm"), ppm(picture(1)));
    QCOMPARE(readBytes(src + "/two.ppm"), ppm(picture(2)));
    if (destinationReadOnly) {
        // Nothing could be written: both fail, stay listed and marked, and are counted.
        QCOMPARE(visibleFiles(out), 0);
        QCOMPARE(p.listed().size(), 2);
        QVERIFY(p.failedMark(0) && p.failedMark(1));
        QCOMPARE(p.w().标签4->text(), QStringLiteral("已完成转换!其中2个文件转换失败。"));
    } else {
        // Converted, but the sources cannot be deleted: that is no failure, the entries go.
        QVERIFY(holdsPicture(out + "/one.bmp", picture(1)));
        QVERIFY(holdsPicture(out + "/two.bmp", picture(2)));
        QCOMPARE(p.listed().size(), 0);
        QCOMPARE(p.w().标签4->text(), done);
    }
}

void TestRealRuns::interruptedDeleteRun_data() {
    QTest::addColumn<int>("after"); // outputs written before the interruption
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("killed at the first output") << 1 << false;
    QTest::newRow("killed midway") << 25 << false;
    QTest::newRow("window closed midway") << 15 << true;
}

void TestRealRuns::interruptedDeleteRun() {
    QFETCH(int, after);
    QFETCH(bool, closeWindow);
    constexpr int count = 120;
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    const auto name = [](int i) { return QByteArray::number(1000 + i); };
    for (int i = 0; i < count; ++i)
        QVERIFY(writeBytes(src + "/" + name(i) + ".ppm", ppm(picture(i, 160, 120))));

    QProcess child;
    child.start(QStringLiteral(CONVERT_RUN_CHILD), {QFile::decodeName(src), QFile::decodeName(out),
                                                    QString::number(closeWindow ? after : -1)});
    QVERIFY(child.waitForStarted());
    if (closeWindow) {
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] { return visibleFiles(out) >= after || child.state() == QProcess::NotRunning; },
            60000));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
    }
    QVERIFY2(!child.readAllStandardOutput().contains("finished"),
             "the run ended before it was interrupted");

    int converted = 0, left = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray source = src + "/" + name(i) + ".ppm";
        const QByteArray output = out + "/" + name(i) + ".bmp";
        const QImage expected = picture(i, 160, 120);
        if (exists(output)) {
            // A file at an output name is always complete.
            QVERIFY2(holdsPicture(output, expected), output.constData());
            ++converted;
        }
        if (exists(source)) {
            QCOMPARE(readBytes(source), ppm(expected));
            ++left;
        } else {
            QVERIFY2(exists(output),
                     ("a source is gone without its output: " + source).constData());
        }
    }
    qInfo("%d of %d pictures converted, %d sources left", converted, count, left);
    QVERIFY(converted >= after);
    QVERIFY(left > 0);
}

QTEST_MAIN(TestRealRuns)
#include "test_realruns.moc"
