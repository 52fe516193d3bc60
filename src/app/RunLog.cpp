#include "RunLog.h"

void RunLog::append(const QString& message) {
    text_ += u'[' + timeStamp(clock_(), QLocale()) + QStringLiteral("] ") + message + u'\n';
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
