#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <functional>

/// The window's run log: one text of time-stamped lines that only the user clears.
class RunLog {
public:
    explicit RunLog(std::function<QTime()> clock) : clock_(std::move(clock)) {}

    const QString& text() const { return text_; }
    void setText(QString text) { text_ = std::move(text); }

    /// Appends "[" + time + "] " + message + line feed.
    void append(const QString& message);

    /// The time as the locale writes it in its short style, with seconds: 14:05:09, 2:05:09 PM.
    static QString timeStamp(const QTime& time, const QLocale& locale);

private:
    std::function<QTime()> clock_;
    QString text_;
};
