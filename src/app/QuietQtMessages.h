#pragma once

#include <QtGlobal>

/// Keeps Qt's own messages (qt.gui.imageio warnings and the like) off the terminal while a
/// module does a command's work: failures reach the user as the command's one error line.
/// Fatal messages still pass.
class QuietQtMessages {
public:
    QuietQtMessages() : previous_(qInstallMessageHandler(&QuietQtMessages::handle)) {}
    ~QuietQtMessages() { qInstallMessageHandler(previous_); }
    QuietQtMessages(const QuietQtMessages&) = delete;
    QuietQtMessages& operator=(const QuietQtMessages&) = delete;

    /// The handler itself, for a module that keeps Qt quiet for the rest of the command.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            qInstallMessageHandler(nullptr);
            qt_message_output(type, context, text);
        }
    }

private:
    QtMessageHandler previous_;
};
