/*
 * Creates the Qt application object the chosen kind needs, then lets Google Benchmark parse the
 * remaining arguments and run the selected benchmarks while that object is still alive.
 */
#include "support/BenchMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace tessarin::bench {

int runBenchmarks(int argc, char** argv, Application application) {
    // Stays empty for Application::none; otherwise it owns the application until the function
    // returns.
    std::unique_ptr<QCoreApplication> app;
    switch (application) {
    case Application::none:
        break;
    case Application::core:
        app = std::make_unique<QCoreApplication>(argc, argv);
        break;
    case Application::widgets:
        // Without DISPLAY, the offscreen platform lets widgets start with no display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        break;
    }
    // After the application, which takes Qt's own options out of the arguments first.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tessarin::bench
