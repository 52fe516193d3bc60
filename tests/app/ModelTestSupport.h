#pragma once

// What the application model tests share: a settings store in memory, a pseudo-terminal for
// serial lines, the model's environment around a simulated USB bus, and waiting for the event
// loop without sleeps.

#include "AppModel.h"
#include "MemorySettings.h"
#include "PseudoTerminal.h"
#include "SimulatedUSB.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

/// Everything a model test drives: the bus, the settings, the serial ports listed and the
/// environment built from them. English and the time 14:05:09 unless a test says otherwise.
struct ModelRig {
    SimulatedUSBBus bus;
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::vector<std::string> serialPorts;
    QStringList preferredLanguages{"en-US"};
    std::vector<std::pair<std::string, std::string>> documentsPrinted;
    std::optional<QString> chosenFile;
    /// The document file dialog's answer, and what each dialog was asked: its action and where
    /// it started.
    std::optional<QString> chosenDocument;
    std::vector<std::pair<DocumentFileAction, QString>> documentDialogs;
    ScriptDrawing::Drawer* scriptDrawer = nullptr;

    AppEnvironment environment() {
        AppEnvironment environment;
        environment.channels.usbPlatform = &bus;
        environment.channels.listSerialPorts = [this] { return serialPorts; };
        // No scheduler unless a test starts one: the tools then fail like a stopped CUPS.
        environment.channels.lpstatPath = "/nonexistent/lpstat";
        environment.channels.lpPath = "/nonexistent/lp";
        environment.settings = settings;
        environment.clock = [] { return QTime(14, 5, 9); };
        environment.preferredLanguages = [this] { return preferredLanguages; };
        environment.printDocument = [this](const std::string& text, const std::string& printer) {
            documentsPrinted.emplace_back(text, printer);
        };
        environment.chooseImageFile = [this] { return chosenFile; };
        environment.chooseDocumentFile = [this](DocumentFileAction action, const QString& start) {
            documentDialogs.emplace_back(action, start);
            return chosenDocument;
        };
        environment.scriptDrawer = scriptDrawer;
        return environment;
    }

    /// The same, with the real CUPS tools, for a test that runs the private scheduler.
    AppEnvironment environmentWithScheduler() {
        AppEnvironment environment = this->environment();
        environment.channels.lpstatPath = "/usr/bin/lpstat";
        environment.channels.lpPath = "/usr/bin/lp";
        return environment;
    }
};

/// Runs the event loop until `condition` holds; false after a generous timeout.
template <typename Condition> bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 20000);
}

using Kind = Connection::TransportKind;

/// Lists the devices and waits until the lists are there.
inline void refreshAndWait(AppModel& model) {
    model.connection().refresh();
    model.waitUntilIdle();
}

/// Connects and waits until the channel is open or its error is logged.
inline void connectAndWait(AppModel& model) {
    model.connection().connect();
    model.waitUntilIdle();
}

/// Runs a button and waits until everything it started has ended.
inline void triggerAndWait(AppModel& model, const QString& key) {
    model.trigger(key);
    model.waitUntilIdle();
}

/// Lists the devices and connects over USB to the one listed first.
inline void connectUSB(AppModel& model) {
    refreshAndWait(model);
    model.connection().setKind(Kind::USB);
    connectAndWait(model);
}

/// The log's lines without their time stamps ("[14:05:09] ").
inline QStringList logMessages(const AppModel& model) {
    QStringList messages;
    for (const QString& line : model.log().text().split(u'\n', Qt::SkipEmptyParts)) {
        messages.append(line.mid(line.indexOf(QLatin1String("] ")) + 2));
    }
    return messages;
}

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

inline Bytes sequence(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}
