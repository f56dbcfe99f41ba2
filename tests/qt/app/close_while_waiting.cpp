// Starts the program with stand-in services and a worker that keeps asking the UI thread for
// control state, closes the main window while that worker waits for an answer, and ends the
// way the real program ends after its message loop.
#include "app/application.h"
#include "tests/support/fakes.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {
std::atomic<long> served{0};
std::atomic<bool> waiting{false};
} // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    testing_support::TestProgram test;
    ui::MainWindow& window = test.load();
    const controls::Window& controls = test.program->controls();

    std::thread([&controls] {
        for (;;) {
            waiting = true;
            controls.call([&controls] { return controls.count(controls::Control::列表框1); });
            waiting = false;
            ++served;
        }
    }).detach();

    QTimer::singleShot(100, &window, [&window] {
        while (served.load() < 10)
            QCoreApplication::processEvents();
        // From here on this handler serves no request, so the worker's next one waits.
        while (!waiting.load())
            std::this_thread::yield();
        std::puts("worker waiting");
        window.close();
        std::puts("window closed");
        std::fflush(stdout);
    });

    QApplication::exec();
    test.program->releaseState();
    app::endProcess(0);
}
