// Imports a large folder tree through the real window and import worker and reports:
//   - the wall time of the import (from the Import link until the buttons are enabled again),
//   - the time of the same walk alone, without the window,
//   - the gaps of a 1 ms timer on the UI thread while the import runs (the longest is the
//     longest stall the user would feel).
// Usage: bench_import <tree folder> [all|jpeg] [--create]
//   --create builds the tree first: 5,000 folders (50 with 99 subfolders each), 20 files in
//   each, 100,000 files in all, their extensions taken in turn from the 13 import patterns.
#include "app/application.h"
#include "import/importpanel.h"
#include "import/scanner.h"
#include "import/worker.h"
#include "sources/imagetypes.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int topFolders = 50, subFolders = 99, filesPerFolder = 20;

bool createTree(const QByteArray& root) {
    std::vector<QByteArray> extensions;
    for (const sources::ImageType& type : sources::imageTypes)
        for (std::string_view pattern : type.importPatterns)
            if (!pattern.empty())
                extensions.emplace_back(pattern.substr(2).data(), qsizetype(pattern.size() - 2));
    int counter = 0;
    auto fill = [&](const QByteArray& folder) {
        if (mkdir(folder.constData(), 0755) != 0)
            return false;
        for (int i = 0; i < filesPerFolder; ++i, ++counter) {
            QByteArray ext = extensions[counter % extensions.size()];
            if (counter % 2)
                ext = ext.toUpper();
            const QByteArray file = folder + "/img" + QByteArray::number(counter) + ext;
            const int fd = open(file.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return false;
            close(fd);
        }
        return true;
    };
    if (mkdir(root.constData(), 0755) != 0)
        return false;
    for (int t = 0; t < topFolders; ++t) {
        const QByteArray top = root + "/album" + QByteArray::number(t);
        if (!fill(top))
            return false;
        for (int s = 0; s < subFolders; ++s)
            if (!fill(top + "/day" + QByteArray::number(s)))
                return false;
    }
    return true;
}

// The walk of an import alone, without the window: the files it would list.
std::size_t walkOnly(const QByteArray& top, const std::vector<int>& typeIndexes) {
    std::vector<std::string> endings;
    for (int index : typeIndexes)
        for (std::string_view p : sources::imageTypes[index].importPatterns)
            if (!p.empty())
                endings.emplace_back(p.substr(2)); // after "/*"
    return folderimport::gatherFiles(top.toStdString(), true, endings).size();
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_import <tree folder> [all|jpeg] [--create]\n");
        return 2;
    }
    const QByteArray tree = QFile::encodeName(args[1]);
    const bool onlyJpeg = args.contains(QStringLiteral("jpeg"));
    if (args.contains(QStringLiteral("--create")) && !createTree(tree)) {
        std::perror("creating the tree");
        return 1;
    }

    std::vector<int> typeIndexes;
    for (int index : sources::importScanOrder)
        if (!onlyJpeg || sources::imageTypes[index].caption == "JPEG")
            typeIndexes.push_back(index);

    QElapsedTimer clock;
    clock.start();
    const std::size_t walked = walkOnly(tree + '/', typeIndexes);
    const double searchSeconds = clock.nsecsElapsed() / 1e9;

    testing_support::TestProgram program;
    ui::MainWindow& w = program.load();
    w.编辑框2->setText(QFile::decodeName(tree + '/'));
    w.选择框12->setChecked(true);
    for (int index : typeIndexes)
        testing_support::widgetOf<QAbstractButton>(w, sources::imageTypes[index].importBox)
            ->setChecked(true);

    // The probe: a 1 ms timer on the UI thread; a late tick is a stall.
    // Each gap is also timed on the UI thread's CPU clock: on a busy machine a long gap with
    // little CPU time is the thread waiting for a core, not work of the program.
    std::vector<double> gaps;
    double longestGap = 0, longestGapCpu = 0, mostCpuInGap = 0;
    QElapsedTimer probeClock;
    double cpuAtTick = threadCpuMs();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double gap = probeClock.nsecsElapsed() / 1e6;
        const double cpuNow = threadCpuMs(), cpu = cpuNow - cpuAtTick;
        if (gap > longestGap) {
            longestGap = gap;
            longestGapCpu = cpu;
        }
        mostCpuInGap = std::max(mostCpuInGap, cpu);
        gaps.push_back(gap);
        probeClock.restart();
        cpuAtTick = cpuNow;
    });

    double importSeconds = 0;
    QTimer finishedCheck;
    QObject::connect(&finishedCheck, &QTimer::timeout, [&] {
        // The worker writes the completion message, then enables the two buttons.
        if (w.标签4->text().startsWith(QStringLiteral("已完成导入")) && w.按钮2->isEnabled() &&
            w.按钮4->isEnabled()) {
            importSeconds = clock.nsecsElapsed() / 1e9;
            QApplication::quit();
        }
    });

    QTimer::singleShot(200, [&] {
        probeClock.start();
        cpuAtTick = threadCpuMs();
        probe.start();
        clock.restart();
        // What the Import link does.
        folderimport::startImport(program.program->controls(), app::detachedThreads());
        finishedCheck.start(5);
    });
    QApplication::exec();
    probe.stop();

    std::sort(gaps.begin(), gaps.end());
    auto percentile = [&](double p) {
        return gaps.empty() ? 0.0 : gaps[std::size_t(p * double(gaps.size() - 1))];
    };
    const auto over = [&](double ms) {
        return std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; });
    };
    std::printf("types: %s\n", onlyJpeg ? "JPEG" : "all ten");
    std::printf("walk alone: %zu files in %.2f s\n", walked, searchSeconds);
    std::printf("import: %d entries listed in %.2f s\n", w.列表框1->count(), importSeconds);
    std::printf("UI timer probe: %zu ticks, median gap %.2f ms, 99th %.2f ms, longest %.2f ms "
                "(UI thread CPU in it %.2f ms), gaps over 50 ms: %td, over 100 ms: %td, "
                "most UI thread CPU in one gap %.2f ms\n",
                gaps.size(), percentile(0.5), percentile(0.99), gaps.empty() ? 0.0 : gaps.back(),
                longestGapCpu, over(50), over(100), mostCpuInGap);
    app::endProcess(0);
}
