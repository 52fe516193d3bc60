#pragma once

#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class AppModel;
class DocumentPreview;
class JobPreview;
class QQuickWindow;

/// The one window of the desktop application: the QML view bound to a model, which it does
/// not own, sized to fit the screen it is on. Loading fails with std::runtime_error carrying
/// the QML errors.
class MainWindow {
public:
    explicit MainWindow(AppModel* model);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    QQuickWindow* window() const { return window_; }
    /// The preview of the next print that the window shows.
    JobPreview& jobPreview() const { return *jobPreview_; }
    /// The Document box's picture of the receipt document as it will print.
    DocumentPreview& documentPreview() const { return *documentPreview_; }
    /// Shows the window (restoring it when minimised), raises it and asks for the focus.
    void bringToFront();

    /// Where the window's QML lives among the compiled-in resources.
    static const QString mainQml;

private:
    // Both outlive the engine that shows them.
    std::unique_ptr<JobPreview> jobPreview_;
    std::unique_ptr<DocumentPreview> documentPreview_;
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
};
