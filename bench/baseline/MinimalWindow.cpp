// The least a Qt Quick Controls window costs: the baseline of the window's start-up benchmark.
// A QGuiApplication, as a Qt Quick program without widgets has; an ApplicationWindow of the
// desktop window's size with one Label, from QML compiled in as a resource as the window's is.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qz-bench/MinimalWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
