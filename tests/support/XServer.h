#pragma once

#include "ProgramRun.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

/// A private X server (Xvfb) on a display number it picks itself, optionally with a window
/// manager (openbox) that places, decorates and maximises windows as a desktop does.
class XServer {
public:
    explicit XServer(const std::string& screen = "1280x1024x24", bool windowManager = false) {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // The write end reaches Xvfb as it is: it was made without close-on-exec.
        server_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp"});
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number;
        if (windowManager) {
            manager_ =
                std::make_unique<BackgroundProgram>(std::vector<std::string>{"/usr/bin/openbox"},
                                                    EnvironmentChanges{{"DISPLAY", display_}});
            // openbox owns the screen's window manager selection once it is ready.
            for (int i = 0; i < 300 && !managed(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    const std::string& display() const { return display_; }

private:
    bool managed() const {
        const ProgramRun owner = runProgram("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"},
                                            {{"DISPLAY", display_}});
        return owner.status == 0 && owner.out.find("window id") != std::string::npos;
    }

    std::unique_ptr<BackgroundProgram> server_;
    std::unique_ptr<BackgroundProgram> manager_;
    std::string display_;
};
