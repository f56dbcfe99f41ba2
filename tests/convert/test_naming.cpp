// Output names, and when an output is the source file itself.
#include "convert/files.h"
#include "convert/naming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestNaming : public QObject {
    Q_OBJECT

private slots:
    void outputPath_data();
    void outputPath();
    void sameFile_data();
    void sameFile();
};

void TestNaming::outputPath_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("specified");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("output");
    const auto row = [](const char* name, const char* source, bool specified, const char* folder,
                        const char* extension, const char* output) {
        QTest::newRow(name) << QByteArray(source) << specified << QByteArray(folder)
                            << QByteArray(extension) << QByteArray(output);
    };
    row("plain", "/pics/cat.jpg", true, "/out", ".png", "/out/cat.png");
    // Only the extension goes; the other dots of a name stay.
    row("dots kept", "/pics/a.b.jpg", true, "/out", ".png", "/out/a.b.png");
    row("dots kept, source folder", "/pics/a.b.c.jpg", false, "", ".png", "/pics/a.b.c.png");
    // The output goes into the source's own folder, whatever dots that folder's name has.
    row("dotted folder", "/my.pics/cat.tif", false, "", ".bmp", "/my.pics/cat.bmp");
    row("dotted folder, no dot in name", "/my.pics/cat", false, "", ".bmp", "/my.pics/.bmp");
    row("the source itself", "/pics/cat.png", false, "", ".png", "/pics/cat.png");
    row("case differs", "/pics/cat.PNG", false, "", ".png", "/pics/cat.png");
    // A name whose only dot starts it, or that has none, has an empty base name.
    row("only an extension", "/pics/.png", true, "/out", ".bmp", "/out/.bmp");
    row("no dot", "/pics/README", true, "/out", ".jpg", "/out/.jpg");
    // The folder text is used unchanged: after the root that makes a doubled "/".
    row("root folder", "/pics/cat.jpg", true, "/", ".tif", "//cat.tif");
    row("folder with dots", "/pics/cat.jpg", true, "/data/v1.2", ".pic", "/data/v1.2/cat.pic");
    // Names are bytes; ones that are not UTF-8 pass through untouched.
    row("GBK name", "/pics/\xb2\xe2\xca\xd4.jpg", true, "/\xca\xe4\xb3\xf6", ".png",
        "/\xca\xe4\xb3\xf6/\xb2\xe2\xca\xd4.png");
}

void TestNaming::outputPath() {
    QFETCH(QByteArray, source);
    QFETCH(bool, specified);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, output);
    QCOMPARE(convert::outputPath(source, specified, folder, extension.toStdString()), output);
}

void TestNaming::sameFile_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("same path") << "cat.png" << true;
    QTest::newRow("another way to it") << "sub/../cat.png" << true;
    QTest::newRow("hard link") << "hard.png" << true;
    QTest::newRow("symbolic link") << "soft.png" << true;
    QTest::newRow("other letter case") << "cat.PNG" << false; // two files on this system
    QTest::newRow("not there") << "dog.png" << false;
}

void TestNaming::sameFile() {
    QFETCH(QString, other);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    for (const char* name : {"/cat.png", "/cat.PNG"}) {
        QFile file(dir.path() + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QCOMPARE(::link(d + "/cat.png", d + "/hard.png"), 0);
    QCOMPARE(::symlink(d + "/cat.png", d + "/soft.png"), 0);
    QCOMPARE(convert::sameFile(d + "/cat.png", d + "/" + QFile::encodeName(other)), same);
}

QTEST_MAIN(TestNaming)
#include "test_naming.moc"
