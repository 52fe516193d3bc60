#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class InterfaceLanguage;

/// The job under way: whether one runs, how much of it the printer has acknowledged, and a way
/// to stop it.
class JobProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model runs the jobs")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(qint64 taken READ taken NOTIFY progressChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
    /// 0...1 of the job taken, or -1 while its size is not known yet.
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    /// "1.5 MB of 4.0 MB (37%)", in the window's language.
    Q_PROPERTY(QString text READ text NOTIFY progressChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)

public:
    JobProgress(InterfaceLanguage& language, std::function<void()> cancelJob,
                QObject* parent = nullptr);

    bool busy() const { return busy_; }
    qint64 taken() const { return taken_; }
    qint64 total() const { return total_; }
    double fraction() const;
    QString text() const;
    bool cancelling() const { return cancelling_; }

    /// Stops the job under way: it ends within a second and the log says how much the printer
    /// had taken. Nothing happens when no job runs.
    Q_INVOKABLE void cancel();

    void start();
    void update(qint64 taken, qint64 total);
    void finish();

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void cancellingChanged();

private:
    InterfaceLanguage& language_;
    std::function<void()> cancelJob_;
    bool busy_ = false;
    bool cancelling_ = false;
    qint64 taken_ = 0;
    qint64 total_ = 0;
};
