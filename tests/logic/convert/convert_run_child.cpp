// A program for test_realruns to run and interrupt: the whole program with the real engine,
// started on a delete-sources run to BMP of every file in a folder.
//   convert_run_child <source folder> <destination folder> <close at> [plain]
// With <close at> >= 0 it closes its window once that many outputs exist, and then ends the
// way the real program does. It prints "finished" when the run ends first. With "plain" the
// engine writes as on a file system without unnamed temporary files, hard links or
// RENAME_NOREPLACE.
#include "app/application.h"
#include "app/qtservices.h"
#include "engine/src/outputfile_posix.h"
#include "program/engineadapter.h"
#include "tests/support/fakes.h"
#include "tests/support/plainfilesystem.h"
#include "window/pathlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    if (argc == 5 && std::strcmp(argv[4], "plain") == 0)
        testing_support::makePlain(engine::fileSystemCalls());
    const QString sourceFolder = QString::fromLocal8Bit(argv[1]);
    const QString destination = QString::fromLocal8Bit(argv[2]);
    const int closeAt = std::atoi(argv[3]);

    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messageBox;
    testing_support::FakeSkinEngine skinEngine;
    app::EngineAdapter engine;
    app::Application program({folderBrowser, messageBox, skinEngine, engine, app::detachedThreads(),
                              [](int code) { app::endProcess(code); }});
    program.load();
    ui::MainWindow& w = program.window();

    const QDir folder(sourceFolder);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        w.列表框1->append(QFile::encodeName(folder.filePath(name)));
    w.选择框1->setChecked(true);
    w.单选框7->setChecked(true);
    w.编辑框1->setText(destination);
    w.按钮4->click();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.按钮4->text() == QStringLiteral("开始转换")) {
            std::puts("finished");
            QApplication::quit();
        } else if (closeAt >= 0 &&
                   int(QDir(destination).entryList(QDir::Files).size()) >= closeAt) {
            w.close();
        }
    });
    watch.start(1);
    QApplication::exec();
    program.releaseState();
    app::endProcess(0);
}
