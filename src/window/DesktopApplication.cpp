#include "DesktopApplication.h"

#include "AppModel.h"
#include "ImageFileChooser.h"
#include "MainWindow.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

#include <iostream>
#include <stdexcept>

int DesktopApplication::run(int argc, char** argv) {
    // The settings store of the model (the language choice) is named by these two.
    QApplication::setOrganizationName(QStringLiteral("qz-printer"));
    QApplication::setApplicationName(QStringLiteral("qz-printer"));
    // QApplication rather than QGuiApplication: the image file dialog is a widget.
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("qz-printer"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qz-printer")));

    // Written at every start: a later start never brings back windows of an earlier session.
    QSettings().setValue(QStringLiteral("NSQuitAlwaysKeepsWindows"), false);

    SingleInstance instance;
    if (instance.askRunningInstanceToRaise()) {
        return 0;
    }

    // The image action's dialog is titled with the button's label, without its ellipsis.
    AppModel* labels = nullptr;
    AppEnvironment environment;
    environment.chooseImageFile = [&labels] {
        QString title = labels->language().text(L10nKey::image);
        title.remove(QChar(0x2026));
        return chooseImageFile(title.trimmed());
    };
    AppModel model(std::move(environment));
    labels = &model;

    try {
        MainWindow window(&model);
        if (!instance.listen([&window] { window.bringToFront(); })) {
            std::cerr << "qz-printer: " << instance.errorString().toStdString() << std::endl;
        }
        window.bringToFront();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
