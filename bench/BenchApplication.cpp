#include "BenchApplication.h"

#include <unistd.h>

#include <filesystem>
#include <string>

QApplication& benchApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A settings folder of its own, so the bench neither reads nor changes the user's.
        static const std::string config =
            (std::filesystem::temp_directory_path() / ("qz-bench-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(config);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
        static int argc = 1;
        static char name[] = "qz-bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv); // lives as long as the process
    }();
    return *app;
}
