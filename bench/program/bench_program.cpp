// Converts every file of a folder through the whole program, as a user would: the files are
// put in the source list, the target type and the destination folder are chosen and Start is
// pressed. Prints the wall time from the press until the run has ended (the caption reads
// "开始转换" again and the worker has returned), the outputs written, the process's minor
// page faults and its CPU time (all threads, user and system) during the run.
// Usage: bench_program <source folder> <target: bmp|png|jpeg|...> <destination folder>
#include "app/application.h"
#include "app/qtservices.h"
#include "program/engineadapter.h"
#include "tests/support/fakes.h"
#include "window/pathlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_program <source folder> <target> <destination>\n");
        return 2;
    }
    const QString sourceFolder = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]).toLower();
    const QString destination = QString::fromLocal8Bit(argv[3]);

    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messageBox;
    testing_support::FakeSkinEngine skinEngine;
    app::EngineAdapter engine;
    app::Application program({folderBrowser, messageBox, skinEngine, engine, app::detachedThreads(),
                              [](int code) { app::endProcess(code); }});
    program.load();
    ui::MainWindow& w = program.window();

    const std::map<QString, QRadioButton*> radios{
        {"sgi", w.单选框1},  {"pcx", w.单选框2},  {"pbm", w.单选框3}, {"pgm", w.单选框4},
        {"ppm", w.单选框5},  {"png", w.单选框6},  {"bmp", w.单选框7}, {"pics", w.单选框8},
        {"tiff", w.单选框9}, {"jpeg", w.单选框10}};
    const auto radio = radios.find(target);
    if (radio == radios.end()) {
        std::fprintf(stderr, "unknown target %s\n", argv[2]);
        return 2;
    }
    radio->second->setChecked(true);
    const QDir folder(sourceFolder);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        w.列表框1->append(QFile::encodeName(folder.filePath(name)));
    const int files = w.列表框1->count();
    w.编辑框1->setText(destination);

    QElapsedTimer clock;
    const long faultsBefore = minorFaults();
    const double cpuBefore = cpuSeconds();
    clock.start();
    w.按钮4->click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto& run = program.currentRun();
        if (w.按钮4->text() == QStringLiteral("开始转换") && run && run.use_count() == 1)
            QApplication::quit();
    });
    // Every 10 ms: a timer much faster than that costs the UI thread a good part of a core in
    // wake-ups on a virtual machine, which the conversion then lacks.
    watch.start(10);
    QApplication::exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const long faults = minorFaults() - faultsBefore;
    const double cpu = cpuSeconds() - cpuBefore;
    const int written = int(QDir(destination).entryList(QDir::Files).size());
    std::printf("files %d written %d seconds %.3f minor_faults %ld cpu %.3f status %s\n", files,
                written, seconds, faults, cpu, w.标签4->text().toUtf8().constData());
    std::fflush(stdout);
    app::endProcess(0);
}
