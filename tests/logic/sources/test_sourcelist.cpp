// The source list on the real window: drops sent as real drop events with URL lists, the
// Remove and Clear buttons, and the status line when the user selects an entry.
#include "tests/logic/sources/dropevents.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using dropevents::uriList;
using ui::MainWindow;
using Paths = QList<QByteArray>;

namespace {

const QString initialStatus = QStringLiteral("若您有什么建议或发现了BUG,请一定告知我!");

using testing_support::listed;

} // namespace

class TestSourceList : public QObject {
    Q_OBJECT

    testing_support::TestProgram program_;
    MainWindow* w_ = nullptr;

    void fill(const Paths& paths) {
        w_->列表框1->clear();
        for (const QByteArray& path : paths)
            w_->列表框1->append(path);
    }
    void clickEntry(int row) {
        const QRect rect = w_->列表框1->entryRect(row);
        QTest::mouseClick(w_->列表框1->viewport(), Qt::LeftButton, {}, rect.center());
    }

private slots:
    void initTestCase() { w_ = &program_.load(); }
    void init() {
        w_->列表框1->clear();
        w_->标签4->setText(initialStatus);
    }

    void drops_data();
    void drops();
    void dropsAppendAfterExistingEntries();
    void removeWithoutSelection();
    void removeSelected();
    void clear();
    void userSelectionShowsPath();
    void programSelectionShowsNothing();
    void ignoredKeysReachParentOnce();
};

void TestSourceList::drops_data() {
    QTest::addColumn<QByteArray>("uriList");
    QTest::addColumn<Paths>("expected");
    QTest::addColumn<int>("refused"); // items left out, counted on the status line

    QTest::newRow("only accepted extensions, in drop order")
        << uriList({"/d/a.png", "/d/b.txt", "/d/c.JPG"}) << Paths{"/d/a.png", "/d/c.JPG"} << 1;
    QTest::newRow("mixed case refused")
        << uriList({"/d/a.Png", "/d/b.Jpg", "/d/c.Tif", "/d/d.Jpeg", "/d/e.jfif", "/d/f.Pic"})
        << Paths{} << 6;
    QTest::newRow("every accepted form")
        << uriList({"/d/1.jpeg", "/d/2.JPEG", "/d/3.jpg", "/d/4.JPG", "/d/5.tiff", "/d/6.TIF",
                    "/d/7.pics", "/d/8.PIC", "/d/9.bmp", "/d/10.PNG", "/d/11.sgi", "/d/12.PCX",
                    "/d/13.pgm", "/d/14.PBM", "/d/15.ppm"})
        << Paths{"/d/1.jpeg", "/d/2.JPEG", "/d/3.jpg",  "/d/4.JPG",  "/d/5.tiff",
                 "/d/6.TIF",  "/d/7.pics", "/d/8.PIC",  "/d/9.bmp",  "/d/10.PNG",
                 "/d/11.sgi", "/d/12.PCX", "/d/13.pgm", "/d/14.PBM", "/d/15.ppm"}
        << 0;
    QTest::newRow("dot only in a folder name")
        << uriList({"/d/album.old/notes", "/d/shots.png/readme"}) << Paths{} << 2;
    QTest::newRow("no dot at all") << uriList({"/d/png", "/jpg"}) << Paths{} << 2;
    QTest::newRow("a dropped folder named like an image")
        << uriList({"/d/holiday.png"}) << Paths{"/d/holiday.png"} << 0;
    QTest::newRow("duplicates kept")
        << uriList({"/d/a.png", "/d/a.png"}) << Paths{"/d/a.png", "/d/a.png"} << 0;
    QTest::newRow("blank lines, trailing line end, non-local URL")
        << QByteArray("file:///d/a.png\r\n\r\nhttp://example.org/b.png\r\n"
                      "file://otherhost/c.png\r\n\nfile:///d/d.bmp\r\n\r\n")
        << Paths{"/d/a.png", "/d/d.bmp"} << 2;
    QTest::newRow("last line without line end")
        << QByteArray("file:///d/a.png\r\nfile:///d/b.png") << Paths{"/d/a.png", "/d/b.png"} << 0;
    QTest::newRow("empty drop") << QByteArray() << Paths{} << 0;
    QTest::newRow("space, Chinese and GBK bytes")
        << uriList({"/d/my photo.png", "/照片/长城 1.jpg", "/d/\xd5\xd5\xc6\xac.jpg"})
        << Paths{"/d/my photo.png", "/照片/长城 1.jpg", "/d/\xd5\xd5\xc6\xac.jpg"} << 0;
    QTest::newRow("a percent sign and a hash in names")
        << uriList({"/d/100%.png", "/d/#1.png"}) << Paths{"/d/100%.png", "/d/#1.png"} << 0;
    // A NUL byte would end the path early: "thesis\0.png" would be converted and deleted as
    // "thesis".
    QTest::newRow("NUL byte in a name, encoded or raw")
        << QByteArray("file:///d/thesis%00.png\r\nfile:///d%00x/a.png\r\n") +
               QByteArray("file:///d/raw") + '\0' + ".png\r\nfile:///d/kept.png\r\n"
        << Paths{"/d/kept.png"} << 3;
    QTest::newRow("local file URL forms")
        << QByteArray("file:/d/one.png\r\nFILE:/d/two.png\r\nfile://localhost/d/three.png\r\n"
                      "file://LocalHost/d/four.png\r\nfile:d/five.png\r\nfile://d/six.png\r\n"
                      "file:/d%2Fseven.png\r\nfile://\r\nfile:\r\n")
        << Paths{"/d/one.png", "/d/two.png", "/d/three.png", "/d/four.png", "/d/seven.png"} << 4;
    QTest::newRow("query and fragment end the path where they begin")
        << QByteArray("file:///d/a.png?x=1\r\nfile:///d/b.png#frag\r\nfile:///d/c.png#frag?x\r\n"
                      "file:///d/d.png?x#frag\r\nfile:///d/e.txt?.png\r\nfile:/d/f.bmp#\r\n")
        << Paths{"/d/a.png", "/d/b.png", "/d/c.png", "/d/d.png", "/d/f.bmp"} << 1;
}

void TestSourceList::drops() {
    QFETCH(QByteArray, uriList);
    QFETCH(Paths, expected);
    QFETCH(int, refused);
    QVERIFY(dropevents::dropOn(*w_, uriList));
    QCOMPARE(listed(w_->列表框1), expected);
    // What the filter left out is counted on the status line; a drop that leaves nothing out
    // writes nothing there. A drop selects nothing.
    QCOMPARE(w_->标签4->text(),
             refused == 0 ? initialStatus : QStringLiteral("%1个文件的类型不受支持").arg(refused));
    QCOMPARE(w_->列表框1->selectedPosition(), -1);
}

void TestSourceList::dropsAppendAfterExistingEntries() {
    fill({"/a/first.png"});
    QVERIFY(dropevents::dropOn(*w_, uriList({"/b/second.bmp", "/b/\xd5\xd5\xc6\xac.jpg"})));
    QVERIFY(dropevents::dropOn(*w_, uriList({"/c/third.tif"})));
    QCOMPARE(listed(w_->列表框1),
             (Paths{"/a/first.png", "/b/second.bmp", "/b/\xd5\xd5\xc6\xac.jpg", "/c/third.tif"}));
    // The GBK name is kept as bytes and shown decoded.
    QCOMPARE(w_->列表框1->shownAt(2), QStringLiteral("/b/照片.jpg"));
}

void TestSourceList::removeWithoutSelection() {
    fill({"/d/one.png", "/d/two.png"});
    // A long path on the status line first, from the user's selection.
    clickEntry(1);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/two.png"));
    w_->列表框1->selectPosition(-1);

    QTest::mouseClick(w_->按钮1, Qt::LeftButton);
    QCOMPARE(w_->标签4->text(), QStringLiteral("未选择待删除项！"));
    QCOMPARE(listed(w_->列表框1), (Paths{"/d/one.png", "/d/two.png"}));
}

void TestSourceList::removeSelected() {
    fill({"/d/0.png", "/d/1.png", "/d/2.png", "/d/3.png", "/d/4.png"});
    clickEntry(2);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/2.png"));

    QTest::mouseClick(w_->按钮1, Qt::LeftButton);
    QCOMPARE(listed(w_->列表框1), (Paths{"/d/0.png", "/d/1.png", "/d/3.png", "/d/4.png"}));
    QCOMPARE(w_->列表框1->pathAt(2), QByteArray("/d/3.png"));
    // Neither the removal nor Qt moving its current item to the next entry writes the status.
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/2.png"));

    // The entry now at the selected position goes with a second press only when selected.
    w_->列表框1->selectPosition(0);
    QTest::mouseClick(w_->按钮1, Qt::LeftButton);
    QCOMPARE(listed(w_->列表框1), (Paths{"/d/1.png", "/d/3.png", "/d/4.png"}));
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/2.png"));
}

void TestSourceList::clear() {
    QTest::mouseClick(w_->按钮5, Qt::LeftButton);
    QCOMPARE(w_->列表框1->count(), 0);
    QCOMPARE(w_->标签4->text(), initialStatus);

    fill({"/d/a.png", "/d/b.png"});
    clickEntry(0);
    QTest::mouseClick(w_->按钮5, Qt::LeftButton);
    QCOMPARE(w_->列表框1->count(), 0);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/a.png"));
}

void TestSourceList::userSelectionShowsPath() {
    fill({"/d/a.png", "/d/\xd5\xd5\xc6\xac.jpg", "/d/c.bmp"});
    w_->标签4->setText(QStringLiteral("已完成导入!共导入3个文件。"));

    clickEntry(1);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/照片.jpg"));
    // The keyboard selects too.
    QTest::keyClick(w_->列表框1, Qt::Key_Down);
    QCOMPARE(w_->列表框1->selectedPosition(), 2);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/c.bmp"));
    // A click on the entry already selected shows it again over another text.
    w_->标签4->setText(QStringLiteral("已完成转换!"));
    clickEntry(2);
    QCOMPARE(w_->标签4->text(), QStringLiteral("/d/c.bmp"));
    // A click below the last entry selects nothing and shows nothing.
    w_->标签4->setText(initialStatus);
    QTest::mouseClick(w_->列表框1->viewport(), Qt::LeftButton, {},
                      QPoint(5, w_->列表框1->viewport()->height() - 2));
    QCOMPARE(w_->标签4->text(), initialStatus);
}

void TestSourceList::programSelectionShowsNothing() {
    fill({"/d/a.png", "/d/b.png", "/d/c.png"});
    w_->列表框1->selectPosition(1);
    QCOMPARE(w_->列表框1->selectedPosition(), 1);
    w_->列表框1->selectPosition(2);
    w_->列表框1->removeAt(0);
    w_->列表框1->clear();
    QCOMPARE(w_->标签4->text(), initialStatus);
}

void TestSourceList::ignoredKeysReachParentOnce() {
    // Watching the user's input must not change where input goes: a key the list does not
    // use goes on to its parent once.
    struct KeyCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            presses += event->type() == QEvent::KeyPress;
            return false;
        }
    } counter;
    fill({"/d/a.png"});
    w_->分组框1->installEventFilter(&counter);
    QTest::keyClick(w_->列表框1, Qt::Key_Return);
    w_->分组框1->removeEventFilter(&counter);
    QCOMPARE(counter.presses, 1);
}

QTEST_MAIN(TestSourceList)
#include "test_sourcelist.moc"
