// What every benchmark program's main does: makes the Qt application its benchmarks need and
// runs the benchmarks chosen on the command line (Google Benchmark's flags).
#pragma once

namespace tessarin::bench {

enum class Application {
    none,    // nothing measured needs an application object
    core,    // QCoreApplication: an event loop, no windows
    widgets, // QApplication, drawn offscreen when no display is set
};

int runBenchmarks(int argc, char** argv, Application application);

} // namespace tessarin::bench
