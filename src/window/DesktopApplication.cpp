#include "DesktopApplication.h"

#include "FirstUseDrawer.h"

#include "AppModel.h"
#include "DocumentFileChooser.h"
#include "ImageFileChooser.h"
#include "MainWindow.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace {

QtMessageHandler qtHandler = nullptr;

/// While the application connects to the display: Qt ends the program with a fatal message
/// when it finds none; the user gets one line in both languages and status 1 instead of an
/// abort, without the platform plugin's own warnings before it.
void refuseWithoutDisplay(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type != QtFatalMsg && context.category != nullptr &&
        QLatin1String(context.category).startsWith(QLatin1String("qt.qpa"))) {
        return;
    }
    if (type == QtFatalMsg && (message.contains(QLatin1String("platform plugin")) ||
                               message.contains(QLatin1String("connect to display")))) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        std::fprintf(stderr,
                     "错误：找不到可以显示窗口的图形界面（%s），请在桌面中启动或设置 DISPLAY / "
                     "Error: no display to show the window on (%s); start it from a desktop or "
                     "set DISPLAY\n",
                     platform.isEmpty() ? "xcb" : platform.constData(),
                     platform.isEmpty() ? "xcb" : platform.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, message);
    }
}

} // namespace

int DesktopApplication::run(int argc, char** argv) {
    // The settings store of the model (the language choice) is named by these two.
    QApplication::setOrganizationName(QStringLiteral("qz-printer"));
    QApplication::setApplicationName(QStringLiteral("qz-printer"));
    // Holds false after every start: a later start never brings back windows of an earlier
    // session. Written only when it does not already (writing means syncing to the disk).
    QSettings settings;
    const QString keepWindows = QStringLiteral("NSQuitAlwaysKeepsWindows");
    if (!settings.contains(keepWindows) || settings.value(keepWindows).toBool()) {
        settings.setValue(keepWindows, false);
    }

    // A window already open is raised, before anything of the display is touched.
    SingleInstance instance;
    if (instance.askRunningInstanceToRaise()) {
        return 0;
    }

    qtHandler = qInstallMessageHandler(refuseWithoutDisplay);
    // QApplication rather than QGuiApplication: the image file dialog is a widget.
    QApplication application(argc, argv);
    qInstallMessageHandler(qtHandler);
    QApplication::setDesktopFileName(QStringLiteral("qz-printer"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qz-printer")));

    // The image action's dialog is titled with the button's label, without its ellipsis.
    AppModel* labels = nullptr;
    AppEnvironment environment;
    // Text of a document the printer's font cannot show; outlives the model.
    FirstUseDrawer drawer;
    environment.scriptDrawer = &drawer;
    environment.chooseImageFile = [&labels] {
        QString title = labels->language().text(L10nKey::image);
        title.remove(QChar(0x2026));
        return chooseImageFile(title.trimmed());
    };
    // The document dialogs are titled with their buttons' labels, without the ellipsis.
    environment.chooseDocumentFile = [&labels](DocumentFileAction action, const QString& start) {
        const InterfaceLanguage& language = labels->language();
        QString title = language.text(action == DocumentFileAction::open ? L10nKey::openDocument
                                                                         : L10nKey::saveDocumentAs);
        title.remove(QChar(0x2026));
        return chooseDocumentFile(action, start,
                                  {title.trimmed(), language.text(L10nKey::documentFileType),
                                   language.text(L10nKey::allFiles)});
    };
    AppModel model(std::move(environment));
    labels = &model;

    try {
        MainWindow window(&model);
        if (!instance.listen([&window] { window.bringToFront(); })) {
            std::cerr << "qz-printer: " << instance.errorString().toStdString() << std::endl;
        }
        window.bringToFront();
        const int status = QApplication::exec();
        // A job under way when the window closed still reaches the printer.
        model.finishJobs();
        return status;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
