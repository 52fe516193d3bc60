/*
 * Builds the application's window. It registers the QML modules and adds image providers for two
 * previews. It hands the model and previews to Main.qml as initial properties, then loads it. The
 * first root object must be a QQuickWindow, or construction fails with the collected QML warnings.
 */
#include "MainWindow.h"

#include "AppModel.h"
#include "DocumentPreview.h"
#include "JobPreview.h"
#include "PaperPreviewImages.h"
#include "ScreenFit.h"

#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

// The QML modules of the model and the window, compiled into their static libraries.
void qml_register_types_QZPrinter_Model();
void qml_register_types_QZPrinter();

const QString MainWindow::mainQml = QStringLiteral("qrc:/QZPrinter/Main.qml");

MainWindow::MainWindow(AppModel* model)
    : jobPreview_(std::make_unique<JobPreview>([model] { return model->language().resolved(); })),
      documentPreview_(std::make_unique<DocumentPreview>(
          model->scriptDrawer(), [model] { return model->language().resolved(); })) {
    // The types must be registered before load(), or Main.qml cannot resolve its imports.
    qml_register_types_QZPrinter_Model();
    qml_register_types_QZPrinter();
    QStringList errors;
    // Collected only while the main file loads; later warnings go to the log as usual.
    const QMetaObject::Connection collecting = QObject::connect(
        &engine_, &QQmlApplicationEngine::warnings, [&errors](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings) {
                errors << warning.toString();
            }
        });
    // The engine takes ownership of each provider; the previews they read from are owned by this
    // object.
    engine_.addImageProvider(QString::fromLatin1(PaperPreviewImages::jobPreviewName),
                             new PaperPreviewImages(*jobPreview_));
    engine_.addImageProvider(QString::fromLatin1(PaperPreviewImages::documentPreviewName),
                             new PaperPreviewImages(*documentPreview_));
    // Initial properties are set before load, so the root object is created with them rather than
    // assigned afterwards.
    engine_.setInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(model)},
         {QStringLiteral("preview"), QVariant::fromValue<QObject*>(jobPreview_.get())},
         {QStringLiteral("documentPreview"),
          QVariant::fromValue<QObject*>(documentPreview_.get())}});
    engine_.load(QUrl(mainQml));
    // Disconnected here, so later warnings no longer append to a list that goes out of scope.
    QObject::disconnect(collecting);
    const QList<QObject*> roots = engine_.rootObjects();
    // An empty root list or a root of another type both count as a failed load.
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (window_ == nullptr) {
        throw std::runtime_error("cannot load " + mainQml.toStdString() + "\n" +
                                 errors.join(QLatin1Char('\n')).toStdString());
    }
    new ScreenFitter(window_); // the window owns it
}

MainWindow::~MainWindow() = default;

void MainWindow::bringToFront() {
    // Only the minimised flag is cleared, so a maximised or full-screen window stays that way.
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->requestActivate();
}
