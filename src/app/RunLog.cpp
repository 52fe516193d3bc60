#include "RunLog.h"

RunLog::RunLog(std::function<QTime()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

void RunLog::append(const QString& message, Outcome outcome) {
    const QString time = timeStamp(clock_(), QLocale());
    text_ += u'[' + time + QStringLiteral("] ") + message + u'\n';
    lastMessage_ = message;
    lastTime_ = time;
    lastOutcome_ = outcome;
    Q_EMIT textChanged();
    Q_EMIT lastLineChanged();
}

void RunLog::clear() {
    if (!text_.isEmpty()) {
        text_.clear();
        Q_EMIT textChanged();
    }
}

QString RunLog::timeStamp(const QTime& time, const QLocale& locale) {
    // The short style is how the region writes a time of day; it leaves out the seconds, which
    // tell apart the lines of one busy minute. The long style would add the time zone.
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    if (!pattern.contains(u's')) {
        const qsizetype minutes = pattern.indexOf(QLatin1String("mm"));
        if (minutes >= 0) {
            pattern.insert(minutes + 2, QLatin1String(":ss"));
        } else {
            pattern = QStringLiteral("HH:mm:ss");
        }
    }
    return locale.toString(time, pattern);
}
