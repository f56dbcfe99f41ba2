// Whole runs with the real engine on real files: outputs that decode to the source pictures,
// deleted sources, folders that cannot be written, and a process killed or closed in the middle
// of a delete-sources run, after which every picture still exists whole.
#include "app/qtservices.h"
#include "convert/files.h"
#include "engine/src/outputfile_posix.h"
#include "pictures.h"
#include "program/engineadapter.h"
#include "runbench.h"
#include "tests/support/fakes.h"
#include "tests/support/plainfilesystem.h"
#include "window/pathlist.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <tiffio.h>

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

// The real engine, with latches: `onPrepared` runs on the preparing thread, given the source,
// once the work for it is done and before it is handed back; `onCommitted` runs once the
// prepared output has its name.
struct LatchedEngine : app::EngineAdapter {
    std::function<void(const QByteArray&source)> onPrepared, onCommitted;

    class Committed : public platform::PreparedConversion {
    public:
        Committed(std::unique_ptr<platform::PreparedConversion> prepared, LatchedEngine& engine,
                  QByteArray source)
            : prepared_(std::move(prepared)), engine_(engine), source_(std::move(source)) {}
        platform::EngineResult commit(const std::string& output) override {
            platform::EngineResult result = prepared_->commit(output);
            if (engine_.onCommitted)
                engine_.onCommitted(source_);
            return result;
        }

    private:
        std::unique_ptr<platform::PreparedConversion> prepared_;
        LatchedEngine& engine_;
        QByteArray source_;
    };

    std::unique_ptr<platform::PreparedConversion>
    prepare(const platform::EngineOperation& operation, const std::string& source,
            const std::string& output, const std::atomic<bool>* stop) override {
        auto prepared = EngineAdapter::prepare(operation, source, output, stop);
        if (onPrepared)
            onPrepared(QByteArray::fromStdString(source));
        return std::make_unique<Committed>(std::move(prepared), *this,
                                           QByteArray::fromStdString(source));
    }
};

// The program with the real engine, its workers joined before it goes.
struct RealProgram {
    Threads threads;
    bool restricted = false; // workers run without permission overrides
    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messageBox;
    testing_support::FakeSkinEngine skinEngine;
    LatchedEngine engine;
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

// All the names in `folder`, hidden ones included.
QStringList allNames(const QByteArray& folder) {
    return QDir(QFile::decodeName(folder))
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Holds the threads that wait on it until it is opened, at the latest when it goes.
class Latch {
public:
    ~Latch() { open(); }
    void open() { open_ = true; }
    void wait() const {
        while (!open_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool> open_{false};
};

using testing_support::PlainFileSystem;

QStringList hiddenNames(const QByteArray& folder) {
    return allNames(folder).filter(QRegularExpression(QStringLiteral("^\\.")));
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
    void changedBeforeItsTurn_data();
    void changedBeforeItsTurn();
    void sourceChangedAfterItsOutputIsKept();
    void stopEndsWithoutWaitingForWorkAhead();
    void diskErrors_data();
    void diskErrors();
    void destinationChangedDuringRun();
    void unwritableFolder_data();
    void unwritableFolder();
    void interruptedDeleteRun_data();
    void interruptedDeleteRun();
    void leftoversOfKilledRuns();
    void memoryGoesBackWhenRunEnds();
    void ontoItselfRefused_data();
    void ontoItselfRefused();
    void largePicturesWaitBeforeTheyAreDecoded();
    void multiPageSourceWithDeleteSources_data();
    void multiPageSourceWithDeleteSources();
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

enum class Change {
    sourceReplaced,      // another file renamed over it
    sourceRewritten,     // written again in place
    sourceDeleted,       //
    sourceCreated,       // there only from then on
    selfTargetRewritten, // the source that its output replaces, written again in place
    folderRenamed,       // the destination renamed and a new one made under its name
    folderRemade,        // the destination removed and made again
};

void TestRealRuns::changedBeforeItsTurn_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<int>("expected"); // the picture its output holds, or -1: it fails
    QTest::newRow("replaced") << Change::sourceReplaced << false << 5;
    QTest::newRow("replaced, delete sources") << Change::sourceReplaced << true << 5;
    QTest::newRow("rewritten") << Change::sourceRewritten << false << 5;
    QTest::newRow("rewritten, delete sources") << Change::sourceRewritten << true << 5;
    QTest::newRow("deleted") << Change::sourceDeleted << false << -1;
    QTest::newRow("created") << Change::sourceCreated << true << 5;
    QTest::newRow("converted onto itself, rewritten") << Change::selfTargetRewritten << false << 5;
    QTest::newRow("destination renamed") << Change::folderRenamed << false << 2;
    QTest::newRow("destination removed and made again") << Change::folderRemade << true << 2;
}

// The first entry's file or folder changes after its work ahead was done and before its turn:
// it is converted as it is at its turn, never from what was read before. The entries after it
// were prepared in the same folder meanwhile.
void TestRealRuns::changedBeforeItsTurn() {
    QFETCH(Change, change);
    QFETCH(bool, deleteSources);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    const QByteArray old = QFile::encodeName(dir.path()) + "/old";
    const bool ontoItself = change == Change::selfTargetRewritten;
    // Onto itself: a BMP named file holding a PPM picture, converted to BMP beside itself.
    const QByteArray victim = src + (ontoItself ? "/victim.bmp" : "/victim.ppm");
    const QByteArray victimOutput = ontoItself ? victim : out + "/victim.png";
    if (change != Change::sourceCreated)
        QVERIFY(writeBytes(victim, ppm(picture(2))));
    QVERIFY(writeBytes(src + "/second.ppm", ppm(picture(3))));
    QVERIFY(writeBytes(src + "/third.ppm", ppm(picture(4))));

    RealProgram p;
    std::atomic<int> changes{0};
    p.engine.onPrepared = [&](const QByteArray& source) {
        // Changed once, after its work ahead; its conversion at its turn changes nothing.
        if (source != victim || ++changes != 1)
            return;
        switch (change) {
        case Change::sourceReplaced:
            writeBytes(src + "/new.ppm", ppm(picture(5)));
            ::rename((src + "/new.ppm").constData(), victim.constData());
            break;
        case Change::sourceRewritten:
        case Change::sourceCreated:
        case Change::selfTargetRewritten:
            writeBytes(victim, ppm(picture(5)));
            break;
        case Change::sourceDeleted:
            ::unlink(victim.constData());
            break;
        case Change::folderRenamed:
            ::rename(out.constData(), old.constData());
            ::mkdir(out.constData(), 0755);
            break;
        case Change::folderRemade:
            ::rename(out.constData(), old.constData());
            QDir(QFile::decodeName(old)).removeRecursively();
            ::mkdir(out.constData(), 0755);
            break;
        }
    };
    for (const QByteArray& source : {victim, src + "/second.ppm", src + "/third.ppm"})
        p.add(source);
    p.w().选择框1->setChecked(deleteSources);
    if (ontoItself) {
        p.w().单选框7->setChecked(true);
        p.w().单选框12->click();
    } else {
        p.w().单选框6->setChecked(true);
        p.w().编辑框1->setText(QFile::decodeName(out));
    }
    QVERIFY(p.run());
    QCOMPARE(changes.load(), 2); // its work was done ahead, changed after, and done at its turn

    if (expected < 0) {
        QVERIFY(!exists(victimOutput));
        QCOMPARE(p.w().标签4->text(), QStringLiteral("已完成转换!其中1个文件转换失败。"));
        const int row = int(p.listed().indexOf(victim));
        QVERIFY(row >= 0 && p.failedMark(row));
        QCOMPARE(p.w().列表框1->toolTipAt(row), QStringLiteral("源文件不存在"));
    } else {
        QVERIFY(holdsPicture(victimOutput, picture(expected)));
        QCOMPARE(p.w().标签4->text(), done);
        // A deleted source is one whose picture is in its output.
        QCOMPARE(exists(victim), !deleteSources || ontoItself);
    }
    if (!ontoItself) {
        QVERIFY(holdsPicture(out + "/second.png", picture(3)));
        QVERIFY(holdsPicture(out + "/third.png", picture(4)));
        // Nothing is left in a folder the destination no longer names, nor hidden anywhere.
        QStringList names{"second.png", "third.png"};
        if (expected >= 0)
            names.append("victim.png");
        QCOMPARE(allNames(out), names);
        QCOMPARE(allNames(old), QStringList());
    }
}

// With delete-sources, a source changed between its output's naming and its deletion is kept:
// the output holds the picture as it was, the file now holds another one.
void TestRealRuns::sourceChangedAfterItsOutputIsKept() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    QVERIFY(writeBytes(src + "/a.ppm", ppm(picture(1))));
    QVERIFY(writeBytes(src + "/b.ppm", ppm(picture(2))));
    RealProgram p;
    p.engine.onCommitted = [&](const QByteArray& source) {
        if (source.endsWith("/a.ppm"))
            writeBytes(source, ppm(picture(5)));
    };
    p.add(src + "/a.ppm");
    p.add(src + "/b.ppm");
    p.w().选择框1->setChecked(true);
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());
    QVERIFY(holdsPicture(out + "/a.png", picture(1)));
    QVERIFY(holdsPicture(out + "/b.png", picture(2)));
    QCOMPARE(readBytes(src + "/a.ppm"), ppm(picture(5)));
    QVERIFY(!exists(src + "/b.ppm"));
    QCOMPARE(p.listed(), QList<QByteArray>{src + "/a.ppm"});
    QVERIFY(p.failedMark(0));
    QCOMPARE(p.w().列表框1->toolTipAt(0),
             QStringLiteral("源文件在转换时被其他程序修改,源文件未删除"));
}

// Stop while the first entry is in hand and the next ones are still being prepared: the run
// ends without waiting for any of them, and nothing of their work remains.
void TestRealRuns::stopEndsWithoutWaitingForWorkAhead() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    RealProgram p;
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(writeBytes(src + "/" + QByteArray::number(i) + ".ppm", ppm(picture(i))));
        p.add(src + "/" + QByteArray::number(i) + ".ppm");
    }
    Latch firstGoes, restGo;
    std::atomic<int> held{0};
    p.engine.onPrepared = [&](const QByteArray& source) {
        ++held;
        (source.endsWith("/1.ppm") ? firstGoes : restGo).wait();
    };
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    p.w().按钮4->click();
    QVERIFY(QTest::qWaitFor([&] { return held >= 2; }, 20000)); // both preparing threads
    p.w().按钮4->click();                                       // Stop
    firstGoes.open();
    const bool ended = QTest::qWaitFor(
        [&] {
            return p.w().按钮4->text() == QStringLiteral("开始转换") && p.w().按钮1->isEnabled();
        },
        10000);
    const QStringList whileHeld = allNames(out);
    restGo.open();
    QVERIFY2(ended, "the run waited for work that was thrown away");
    // The file in hand when Stop came gets no output, not even once its work is done.
    QCOMPARE(whileHeld, QStringList{});
    QVERIFY(p.threads.waitFinished(1, 60000));
    QCOMPARE(allNames(out), QStringList{});
    QCOMPARE(p.listed().size(), 4);
}

void TestRealRuns::diskErrors_data() {
    QTest::addColumn<bool>("flushFails"); // the flush of one output before its source goes
    QTest::addColumn<bool>("syncFails");  // the write-back of all outputs at the end
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<QString>("status");
    const QString notOnDisk = QStringLiteral("写入磁盘时出错,结果文件可能未保存到磁盘。");
    QTest::newRow("write-back fails") << false << true << false << done + notOnDisk;
    QTest::newRow("write-back fails, delete sources") << false << true << true << done;
    QTest::newRow("flush fails, delete sources")
        << true << false << true << QStringLiteral("已完成转换!其中2个文件转换失败。");
    QTest::newRow("both fail, delete sources")
        << true << true << true << QStringLiteral("已完成转换!其中2个文件转换失败。") + notOnDisk;
}

// The disk reports an error while outputs are written back: the status says so, and no source
// goes whose output was not flushed without error.
void TestRealRuns::diskErrors() {
    QFETCH(bool, flushFails);
    QFETCH(bool, syncFails);
    QFETCH(bool, deleteSources);
    QFETCH(QString, status);
    struct Restore {
        convert::DurabilityCalls saved = convert::durabilityCalls();
        ~Restore() { convert::durabilityCalls() = saved; }
    } restore;
    const auto ioError = [](int) {
        errno = EIO;
        return -1;
    };
    if (flushFails)
        convert::durabilityCalls().fsync = ioError;
    if (syncFails)
        convert::durabilityCalls().syncfs = ioError;
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    RealProgram p;
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(writeBytes(src + "/" + QByteArray::number(i) + ".ppm", ppm(picture(i))));
        p.add(src + "/" + QByteArray::number(i) + ".ppm");
    }
    p.w().选择框1->setChecked(deleteSources);
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());
    QCOMPARE(p.w().标签4->text(), status);
    for (int i = 1; i <= 2; ++i) {
        const QByteArray name = "/" + QByteArray::number(i);
        QVERIFY(holdsPicture(out + name + ".png", picture(i)));
        QCOMPARE(exists(src + name + ".ppm"), !deleteSources || flushFails);
    }
    if (flushFails) {
        QCOMPARE(p.listed().size(), 2);
        QVERIFY(p.failedMark(0) && p.failedMark(1));
        QCOMPARE(p.w().列表框1->toolTipAt(0),
                 QStringLiteral("无法确认结果文件已写入磁盘,源文件未删除"));
    }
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
    QTest::addColumn<bool>("plain"); // no unnamed temporary files: they have names
    QTest::newRow("killed at the first output") << 1 << false << false;
    QTest::newRow("killed midway") << 25 << false << false;
    QTest::newRow("window closed midway") << 15 << true << false;
    QTest::newRow("killed midway, named temporary files") << 25 << false << true;
    QTest::newRow("window closed midway, named temporary files") << 15 << true << true;
}

void TestRealRuns::interruptedDeleteRun() {
    QFETCH(int, after);
    QFETCH(bool, closeWindow);
    QFETCH(bool, plain);
    constexpr int count = 120;
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    const auto name = [](int i) { return QByteArray::number(1000 + i); };
    for (int i = 0; i < count; ++i)
        QVERIFY(writeBytes(src + "/" + name(i) + ".ppm", ppm(picture(i, 160, 120))));

    QProcess child;
    QStringList arguments{QFile::decodeName(src), QFile::decodeName(out),
                          QString::number(closeWindow ? after : -1)};
    if (plain)
        arguments << QStringLiteral("plain");
    child.start(QStringLiteral(CONVERT_RUN_CHILD), arguments);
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

    int converted = 0, left = 0, reserved = 0, unmarked = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray source = src + "/" + name(i) + ".ppm";
        const QByteArray output = out + "/" + name(i) + ".bmp";
        const QImage expected = picture(i, 160, 120);
        if (plain && exists(output) && QFileInfo(QFile::decodeName(output)).size() == 0) {
            // Without a rename that refuses to replace, the output's name is held by an empty
            // file until the picture is moved over it; a kill in between leaves it, and its
            // source, for the next run.
            QVERIFY2(exists(source), output.constData());
            ++reserved;
            // A kill between making the reservation and marking it leaves a file the next run
            // cannot tell from a user's: that entry then fails there, its source kept.
            struct stat st {};
            if (::stat(output.constData(), &st) == 0 && st.st_mtim.tv_nsec != 0)
                ++unmarked;
        } else if (exists(output)) {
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
    QVERIFY(converted + reserved >= after);
    QVERIFY(reserved <= 1); // outputs are moved into place one at a time
    QVERIFY(left > 0);
    if (!plain)
        return;
    // A closed window takes its temporary files with it; what a killed one left goes with the
    // next run into the folder.
    if (closeWindow)
        QCOMPARE(hiddenNames(out), QStringList());
    const PlainFileSystem plainCalls;
    RealProgram p;
    for (const QString& name : QDir(QFile::decodeName(src)).entryList(QDir::Files, QDir::Name))
        p.add(src + "/" + QFile::encodeName(name));
    p.w().选择框1->setChecked(true);
    p.w().单选框7->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());
    // Sources whose outputs were made but that were not deleted yet meet their outputs.
    const int both = converted + left - count + unmarked;
    QCOMPARE(p.w().标签4->text(),
             both == 0 ? done : QStringLiteral("已完成转换!其中%1个文件转换失败。").arg(both));
    QCOMPARE(p.listed().size(), both);
    QCOMPARE(hiddenNames(out), QStringList());
    QCOMPARE(visibleFiles(out), count);
}

// A process killed while it wrote an output, before and after it reserved the output's name,
// left its temporary file and an empty file under the final name: the next run into the folder
// removes both and converts as if they were not there. Look-alike files of a user and the
// temporary file of a conversion still running stay.
void TestRealRuns::leftoversOfKilledRuns() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    for (const char* mode : {"reserved", "writing"}) {
        QProcess child;
        child.start(QStringLiteral(LEFTOVER_CHILD),
                    {QFile::decodeName(out),
                     QString::fromLatin1(mode[0] == 'r' ? "victim.png" : "other.png"),
                     QString::fromLatin1(mode)});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }
    const QStringList left = allNames(out);
    QCOMPARE(left.size(), 3);
    QVERIFY(left.contains("victim.png"));
    const QStringList users{".photo.png.0123456789abcdef.tmp",
                            ".photo.png.0123456789abcdef01234567.tmp", "empty.png"};
    for (const QString& name : users)
        QVERIFY(writeBytes(out + "/" + QFile::encodeName(name), name.startsWith('.') ? "x" : ""));
    const QDateTime old = QDateTime::fromSecsSinceEpoch(347155200, Qt::UTC);
    QFile(QFile::decodeName(out + "/empty.png"))
        .setFileTime(old, QFileDevice::FileModificationTime);
    const engine::Fd outFd(::open(out.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<engine::OutputFile> running;
    {
        const PlainFileSystem plainCalls;
        running.emplace(outFd.get());
        QCOMPARE(running->create("running.png"), 0);
    }
    const QStringList before = allNames(out);

    QVERIFY(writeBytes(src + "/victim.ppm", ppm(picture(1))));
    QVERIFY(writeBytes(src + "/other.ppm", ppm(picture(2))));
    RealProgram p;
    p.add(src + "/victim.ppm");
    p.add(src + "/other.ppm");
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());
    QCOMPARE(p.w().标签4->text(), done);
    QVERIFY(holdsPicture(out + "/victim.png", picture(1)));
    QVERIFY(holdsPicture(out + "/other.png", picture(2)));
    QStringList expected = users;
    expected << before.filter(QStringLiteral(".running.png.")) << "other.png"
             << "victim.png";
    expected.sort();
    QCOMPARE(allNames(out), expected);
}

// What the process occupies in memory now.
long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// After a run of pictures of a few megapixels, the process occupies about what it did before.
void TestRealRuns::memoryGoesBackWhenRunEnds() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    RealProgram p;
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    // A first small run: libraries and the program's own state are in place after it.
    QVERIFY(writeBytes(src + "/small.ppm", ppm(picture(0))));
    p.add(src + "/small.ppm");
    QVERIFY(p.run());
    p.threads.joinAll();
    p.w().列表框1->clear();
    constexpr int count = 6;
    for (int i = 0; i < count; ++i) {
        const QByteArray source = src + "/" + QByteArray::number(i) + ".ppm";
        QVERIFY(writeBytes(source, ppm(picture(i, 2400, 1800))));
        p.add(source);
    }
    const long before = residentBytes();
    QVERIFY(p.run());
    p.threads.joinAll();
    QCOMPARE(p.w().标签4->text(), done);
    const long kept = residentBytes() - before;
    qInfo("%ld MB kept after the run", kept >> 20);
    // One picture's pixels are 13 MB.
    QVERIFY2(kept < (24l << 20), qPrintable(QString::number(kept >> 20) + " MB kept"));
}

// Sets or clears file attribute flags (immutable, append-only); false when the file system or
// the test's powers do not allow it.
bool setFileFlags(const QByteArray& path, int set, int clear) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags = (flags | set) & ~clear, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void TestRealRuns::ontoItselfRefused_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another hard link") << "link"
                                       << "源文件还有其他硬链接,无法替换";
    QTest::newRow("read-only") << "read-only"
                               << "源文件为只读文件,无法替换";
    QTest::newRow("immutable") << "immutable"
                               << "源文件被设为不可修改或只能追加,无法替换";
    QTest::newRow("append-only") << "append-only"
                                 << "源文件被设为不可修改或只能追加,无法替换";
}

// A file converted onto itself is not replaced when that would leave its other names with the
// old picture, or when nobody may change it; the reason names the file's state.
void TestRealRuns::ontoItselfRefused() {
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path()), file = d + "/x.bmp";
    const QByteArray before = ppm(picture(1));
    QVERIFY(writeBytes(file, before));
    const int flag = state == "immutable" ? FS_IMMUTABLE_FL : FS_APPEND_FL;
    struct ClearFlags {
        QByteArray path;
        ~ClearFlags() { setFileFlags(path, 0, FS_IMMUTABLE_FL | FS_APPEND_FL); }
    } clearFlags{file};
    if (state == "link")
        QCOMPARE(::link(file.constData(), (d + "/y.ppm").constData()), 0);
    else if (state == "read-only")
        QCOMPARE(::chmod(file.constData(), 0444), 0);
    else if (!setFileFlags(file, flag, 0))
        QSKIP("this file system or user cannot set the file's flags");

    RealProgram p;
    p.add(file);
    p.w().单选框7->setChecked(true);
    p.w().单选框12->click();
    QVERIFY(p.run());
    QCOMPARE(p.w().标签4->text(), QStringLiteral("已完成转换!其中1个文件转换失败。"));
    QVERIFY(p.failedMark(0));
    QCOMPARE(p.w().列表框1->toolTipAt(0), reason);
    QCOMPARE(readBytes(file), before);
    const QStringList names =
        state == "link" ? QStringList{"x.bmp", "y.ppm"} : QStringList{"x.bmp"};
    QCOMPARE(allNames(d), names);
}

// The first output file made waits here until it is let go.
std::atomic<int> outputsHeld{0};
Latch* outputLatch = nullptr;
int heldOpenUnnamed(int dir, int flags, mode_t mode) {
    if (outputsHeld++ == 0)
        outputLatch->wait();
    return ::openat(dir, ".", O_TMPFILE | flags, mode);
}

// Two pictures too large to be in memory together: while the first waits to be written, with
// its pixels in memory, the second is not decoded beside it.
void TestRealRuns::largePicturesWaitBeforeTheyAreDecoded() {
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    constexpr int side = 6000; // 16-bit RGBA: 288 MB each, 576 MB together
    {
        QImage big(side, side, QImage::Format_RGBA64);
        big.fill(QColor(200, 120, 40));
        QVERIFY(big.save(QFile::decodeName(src + "/1.png"), "PNG", 1));
    }
    QVERIFY(QFile::copy(QFile::decodeName(src + "/1.png"), QFile::decodeName(src + "/2.png")));
    Latch latch;
    outputLatch = &latch;
    outputsHeld = 0;
    const engine::FileSystemCalls saved = engine::fileSystemCalls();
    engine::fileSystemCalls().openUnnamed = heldOpenUnnamed;
    struct Restore {
        engine::FileSystemCalls saved;
        ~Restore() { engine::fileSystemCalls() = saved; }
    } restore{saved};

    RealProgram p;
    p.add(src + "/1.png");
    p.add(src + "/2.png");
    p.w().单选框6->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    const long before = residentBytes();
    p.w().按钮4->click();
    QVERIFY(QTest::qWaitFor([] { return outputsHeld > 0; }, 60000));
    // One picture's pixels are in memory now; given the time to decode the second one, the
    // process does not grow by it.
    const long picture = long(side) * side * 8;
    long most = residentBytes();
    const bool grew = QTest::qWaitFor(
        [&] {
            most = std::max(most, residentBytes());
            return most - before > picture + picture / 2;
        },
        5000);
    latch.open();
    QVERIFY(p.threads.waitFinished(1, 120000));
    qInfo("%ld MB more at most while the first picture was held", (most - before) >> 20);
    QVERIFY2(!grew, "the second picture was decoded beside the first");
    QCOMPARE(p.w().标签4->text(), done);
}

// A TIFF file of one RGB page for each picture.
bool writeTiffPages(const QByteArray& path, const QList<QImage>& pictures) {
    TIFF* t = TIFFOpen(path.constData(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (const QImage& picture : pictures) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, picture.width());
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, picture.height());
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        for (int y = 0; y < picture.height(); ++y)
            ok = ok && TIFFWriteScanline(t, const_cast<uchar*>(picture.constScanLine(y)),
                                         std::uint32_t(y)) >= 0;
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

// The pages of a TIFF file as RGB pictures; none when it cannot be read.
QList<QImage> tiffPages(const QByteArray& path) {
    QList<QImage> pages;
    TIFF* t = TIFFOpen(path.constData(), "r");
    if (!t)
        return pages;
    do {
        std::uint32_t width = 0, height = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        std::vector<std::uint32_t> raster(std::size_t(width) * height);
        if (!TIFFReadRGBAImageOriented(t, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
            break;
        QImage page(int(width), int(height), QImage::Format_RGB888);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t px = raster[y * width + x];
                page.setPixel(int(x), int(y), qRgb(TIFFGetR(px), TIFFGetG(px), TIFFGetB(px)));
            }
        pages << page;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

void TestRealRuns::multiPageSourceWithDeleteSources_data() {
    QTest::addColumn<bool>("tiff");
    QTest::newRow("png") << false;
    QTest::newRow("tiff") << true;
}

// A three-page TIFF with delete-sources on: a TIFF output holds every page and stands in for
// the source, with its modification time; a PNG output holds the first page, so the source
// stays and its entry says why, and so does the ending.
void TestRealRuns::multiPageSourceWithDeleteSources() {
    QFETCH(bool, tiff);
    QTemporaryDir dir;
    const QByteArray src = folderOf(dir, "src"), out = folderOf(dir, "out");
    const QList<QImage> pictures{picture(1), picture(2, 20, 30), picture(3)};
    QVERIFY(writeTiffPages(src + "/pages.tif", pictures));
    QVERIFY(writeBytes(src + "/one.ppm", ppm(picture(4))));
    const timespec old{1'000'000'000, 0};
    const timespec times[2] = {old, old};
    QCOMPARE(::utimensat(AT_FDCWD, (src + "/pages.tif").constData(), times, 0), 0);
    RealProgram p;
    p.add(src + "/pages.tif");
    p.add(src + "/one.ppm");
    p.w().选择框1->setChecked(true);
    (tiff ? p.w().单选框9 : p.w().单选框6)->setChecked(true);
    p.w().编辑框1->setText(QFile::decodeName(out));
    QVERIFY(p.run());

    QVERIFY(!exists(src + "/one.ppm"));
    if (tiff) {
        QCOMPARE(p.w().标签4->text(), done);
        QVERIFY(!exists(src + "/pages.tif"));
        QCOMPARE(tiffPages(out + "/pages.tif"), pictures);
        struct stat st {};
        QCOMPARE(::stat((out + "/pages.tif").constData(), &st), 0);
        QCOMPARE(st.st_mtim.tv_sec, old.tv_sec);
        QVERIFY(p.listed().isEmpty());
        return;
    }
    QCOMPARE(p.w().标签4->text(), QStringLiteral("已完成转换!其中1个文件只转换了第1页。"));
    QVERIFY(exists(src + "/pages.tif"));
    QVERIFY(holdsPicture(out + "/pages.png", picture(1)));
    QCOMPARE(p.listed(), QList<QByteArray>{src + "/pages.tif"});
    QVERIFY(p.failedMark(0));
    const QString why = p.w().列表框1->toolTipAt(0);
    QVERIFY2(why.contains(QStringLiteral("第2-3页未转换")) &&
                 why.contains(QStringLiteral("源文件未删除")),
             qPrintable(why));
}

QTEST_MAIN(TestRealRuns)
#include "test_realruns.moc"
