#include "RunLog.h"

#include "InterfaceLanguage.h"
#include "Localization.h"

RunLog::RunLog(std::function<QTime()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

void RunLog::appendError(const InterfaceLanguage& language, const std::exception& error) {
    append(language.format(L10nKey::logErrorFormat, {language.describe(error)}), Outcome::Failure);
}

void RunLog::appendError(const InterfaceLanguage& language, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        appendError(language, error);
    } catch (...) {
        qWarning("an action failed with an unknown error");
    }
}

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
