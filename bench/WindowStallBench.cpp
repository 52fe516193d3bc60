// How long the window's thread goes without handling events while the window does heavy work:
// a 10000 x 10000 picture printed, a key typed into 230,000 characters (receipt lines, or one
// line without breaks), a key typed into a receipt document of 230,000 characters until its
// paper is drawn and shown, the status asked of a printer that never answers. The window runs in
// this process on the offscreen platform and a 1 ms heartbeat timer on its thread records the
// longest gap between beats. The baseline is the same heartbeat over the same window left idle for
// as long, in the same run.
//
// Counters: longest_stall_ms (median over the runs of the longest gap), idle_longest_ms (the
// baseline's), ratio_to_idle; for the picture also peak_MiB (the growth of the process's peak
// resident memory while it printed). The goal is no stall over 100 ms.

#include "AppModel.h"
#include "BenchApplication.h"
#include "DocumentPreview.h"
#include "JobForm.h"
#include "MainWindow.h"
#include "Median.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

/// A loopback printer that takes every byte and answers nothing.
class SilentPrinter {
public:
    SilentPrinter() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0 || stopping_) {
                    return;
                }
                char buffer[65536];
                while (::read(connection, buffer, sizeof buffer) > 0) {
                }
                ::close(connection);
            }
        });
    }
    ~SilentPrinter() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// The window over a model that prints to `printer`, shown and drawn.
struct ShownWindow {
    explicit ShownWindow(const SilentPrinter& printer, std::optional<QString> picture = {}) {
        AppEnvironment environment;
        environment.chooseImageFile = [picture] { return picture; };
        model = std::make_unique<AppModel>(std::move(environment));
        model->connection().setKind(Connection::TransportKind::Network);
        model->connection().setNetworkHost(printer.host());
        window = std::make_unique<MainWindow>(model.get());
        window->bringToFront();
        settle([&] { return window->window()->isExposed() && !model->connection().refreshing(); });
        model->connection().connect();
        settle([&] { return model->connection().isConnected(); });
    }
    ~ShownWindow() {
        settle([&] { return !model->progress().busy(); });
        window.reset();
        model->finishJobs();
    }

    /// Runs the event loop until `done` (at most `limit`).
    static void settle(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = Clock::now() + limit;
        while (!done() && Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};

/// Runs `action` on the window's thread, then the event loop until `done` and for at least
/// `least`; the longest time between two heartbeats, the action's own time included.
double longestStall(const std::function<void()>& action, const std::function<bool()>& done,
                    std::chrono::milliseconds least) {
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    auto last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    const auto start = Clock::now();
    last = start;
    action();
    const auto end = start + std::chrono::seconds(30);
    while ((!done() || Clock::now() < start + least) && Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    beat.stop();
    longest = std::max(longest, Clock::now() - last);
    return std::chrono::duration<double, std::milli>(longest).count();
}

const QString& hugePicture() {
    static const QString path = [] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("qz-bench-huge-" + std::to_string(getpid()) + ".png"))
                                     .string();
        QImage picture(10000, 10000, QImage::Format_Grayscale8);
        for (int y = 0; y < picture.height(); ++y) {
            std::fill_n(picture.scanLine(y), picture.width(), static_cast<uchar>(y % 256));
        }
        picture.save(QString::fromStdString(file), "png", 90);
        return QString::fromStdString(file);
    }();
    return path;
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

enum class Work { picture, typingLines, typingOneLine, typingDocument, status };

/// 230,000 characters as pasted: receipt lines of 32 characters, or one line without breaks.
QString pastedText(bool oneLine) {
    if (oneLine) {
        return QString(230000, QLatin1Char('x'));
    }
    QString text;
    for (int line = 0; text.size() < 230000; ++line) {
        text += QStringLiteral("%1 Coffee, large      12.00\n")
                    .arg(line % 10000, 4, 10, QLatin1Char('0'));
    }
    text.truncate(230000);
    return text;
}

/// 230,000 characters of receipt documents: a title, items in columns, a rule, a total, a QR
/// code and a cut, again and again.
QString pastedDocument() {
    QString text;
    for (int receipt = 0; text.size() < 230000; ++receipt) {
        text += QStringLiteral("^^QZ 小店 %1\n{width: * 10}\n").arg(receipt);
        for (int item = 0; item < 20; ++item) {
            text += QStringLiteral("Coffee 咖啡 %1 | 12.00\n").arg(item);
        }
        text += QStringLiteral("-\n\"TOTAL 合计\" | ^240.00\n{width: *}\n"
                               "{code: https://example.com/r/%1; option: qrcode, 4}\n=\n")
                    .arg(receipt);
    }
    return text;
}

/// A key typed into the item with the focus.
void typeKey(QQuickWindow* window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
}

void windowStall(benchmark::State& state, Work work) {
    benchApplication();
    SilentPrinter printer;
    const QString picture = work == Work::picture ? hugePicture() : QString();
    std::vector<double> stalls;
    std::vector<double> idle;
    std::vector<double> peaks;
    for (auto _ : state) {
        ShownWindow shown(printer, picture.isEmpty() ? std::nullopt : std::optional(picture));
        AppModel& model = *shown.model;
        const bool typing = work == Work::typingLines || work == Work::typingOneLine;
        if (typing) {
            model.form().setText(pastedText(work == Work::typingOneLine));
            // The editor lays the text out and the preview draws it once.
            ShownWindow::settle([] { return false; }, std::chrono::seconds(2));
        }
        DocumentPreview& documentPreview = shown.window->documentPreview();
        if (work == Work::typingDocument) {
            // The Document box is made once the first frame is shown.
            ShownWindow::settle(
                [&] { return shown.window->window()->property("complete").toBool(); });
            model.document().setText(pastedDocument());
            ShownWindow::settle([&] { return documentPreview.revision() > 0; });
            ShownWindow::settle([&] { return !documentPreview.drawing(); });
            ShownWindow::settle([] { return false; }, std::chrono::seconds(1));
        }
        // The baseline first: the same window, idle, for about as long as the work takes.
        idle.push_back(longestStall([] {}, [] { return true; }, std::chrono::milliseconds(500)));
        const auto began = Clock::now();
        switch (work) {
        case Work::picture: {
            resetPeak();
            const double before = peakMiB();
            stalls.push_back(longestStall([&] { model.trigger(QStringLiteral("image")); },
                                          [&] { return !model.progress().busy(); },
                                          std::chrono::milliseconds(0)));
            peaks.push_back(peakMiB() - before);
            break;
        }
        case Work::typingLines:
        case Work::typingOneLine:
        case Work::typingDocument: {
            const bool document = work == Work::typingDocument;
            QQuickItem* editor = findItem(shown.window->window()->contentItem(),
                                          document ? QStringLiteral("documentEditor")
                                                   : QStringLiteral("textEditor"));
            editor->forceActiveFocus();
            double longest = 0;
            for (int key = 0; key < 10; ++key) {
                longest = std::max(longest, longestStall([&] { typeKey(shown.window->window()); },
                                                         [] { return true; },
                                                         std::chrono::milliseconds(50)));
            }
            if (document) {
                // Then until the newest text's paper is drawn on the worker and shown.
                const int revision = documentPreview.revision();
                longest = std::max(longest, longestStall([] {},
                                                         [&] {
                                                             return documentPreview.revision() >
                                                                        revision &&
                                                                    !documentPreview.drawing();
                                                         },
                                                         std::chrono::milliseconds(0)));
            }
            stalls.push_back(longest);
            break;
        }
        case Work::status:
            stalls.push_back(
                longestStall([&] { model.trigger(QStringLiteral("printerStatus")); },
                             [&] { return model.log().lastOutcome() == RunLog::Outcome::Failure; },
                             std::chrono::milliseconds(0)));
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    }
    state.counters["longest_stall_ms"] = median(stalls);
    state.counters["idle_longest_ms"] = median(idle);
    state.counters["ratio_to_idle"] = median(stalls) / std::max(median(idle), 1e-3);
    if (!peaks.empty()) {
        state.counters["peak_MiB"] = median(peaks);
    }
}

BENCHMARK_CAPTURE(windowStall, picture10000, Work::picture)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowStall, typing230000Lines, Work::typingLines)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowStall, typing230000OneLine, Work::typingOneLine)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowStall, typingDocument, Work::typingDocument)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowStall, silentStatus, Work::status)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
