#include "AppModel.h"
#include "MainWindow.h"

#include <QApplication>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QApplication& application() {
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "qz-bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// From creating the model to the window's first drawn frame on the offscreen platform: the
// QML load, the first refresh of the device lists and the first render. The application
// object and the shared libraries exist already, as they would after the module is loaded.
void windowFirstFrame(benchmark::State& state) {
    application();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        AppModel model;
        MainWindow window(&model);
        bool drawn = false;
        QObject::connect(window.window(), &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
        window.bringToFront();
        const auto deadline = start + std::chrono::seconds(30);
        while (!drawn && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (!drawn) {
            state.SkipWithError("no frame within 30 s");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}

BENCHMARK(windowFirstFrame)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
