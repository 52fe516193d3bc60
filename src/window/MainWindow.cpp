#include "MainWindow.h"

#include "JobPreview.h"
#include "JobPreviewImages.h"

#include <QQuickWindow>

#include <stdexcept>

const QString MainWindow::mainQml = QStringLiteral("qrc:/qz-printer/Main.qml");

MainWindow::MainWindow(QObject* model) : jobPreview_(std::make_unique<JobPreview>()) {
    QStringList errors;
    QObject::connect(&engine_, &QQmlApplicationEngine::warnings,
                     [&errors](const QList<QQmlError>& warnings) {
                         for (const QQmlError& warning : warnings) {
                             errors << warning.toString();
                         }
                     });
    engine_.addImageProvider(QString::fromLatin1(JobPreviewImages::providerName),
                             new JobPreviewImages(*jobPreview_));
    engine_.setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(model)},
         {QStringLiteral("preview"), QVariant::fromValue<QObject*>(jobPreview_.get())}});
    engine_.load(QUrl(mainQml));
    const QList<QObject*> roots = engine_.rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (window_ == nullptr) {
        throw std::runtime_error("cannot load " + mainQml.toStdString() + "\n" +
                                 errors.join(QLatin1Char('\n')).toStdString());
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::bringToFront() {
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->requestActivate();
}
