#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QTime>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

/// The window's run log: one text of time-stamped lines that only the user clears, and the last
/// line apart (its message, time and whether it tells of a success or a failure) for the result
/// line at the top of the window.
class InterfaceLanguage;

class RunLog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model keeps the log")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastLineChanged)
    Q_PROPERTY(QString lastTime READ lastTime NOTIFY lastLineChanged)
    Q_PROPERTY(Outcome lastOutcome READ lastOutcome NOTIFY lastLineChanged)

public:
    /// What a line tells of.
    enum class Outcome { None, Success, Failure, Note };
    Q_ENUM(Outcome)

    explicit RunLog(std::function<QTime()> clock, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    const QString& lastMessage() const { return lastMessage_; }
    const QString& lastTime() const { return lastTime_; }
    Outcome lastOutcome() const { return lastOutcome_; }

    /// Appends "[" + time + "] " + message + line feed.
    void append(const QString& message, Outcome outcome = Outcome::Note);
    /// Appends the error line "错误：…" / "Error: …", the error worded in `language`. A failure
    /// that is no std::exception is only a warning on standard error.
    void appendError(const InterfaceLanguage& language, const std::exception& error);
    void appendError(const InterfaceLanguage& language, const std::exception_ptr& failure);
    /// Empties the log; the result line keeps the last line.
    Q_INVOKABLE void clear();

    /// The time as the locale writes it in its short style, with seconds: 14:05:09, 2:05:09 PM.
    static QString timeStamp(const QTime& time, const QLocale& locale);

Q_SIGNALS:
    void textChanged();
    void lastLineChanged();

private:
    std::function<QTime()> clock_;
    QString text_;
    QString lastMessage_;
    QString lastTime_;
    Outcome lastOutcome_ = Outcome::None;
};
