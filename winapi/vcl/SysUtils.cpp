#include "winapi/vcl/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <limits>

namespace velmora::vcl {

int StrToInt(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(R"(^\s*([+-]?)(\$|0[xX])?([0-9A-Fa-f]+)$)"));
    const auto match = form.match(text);
    bool ok = false;
    qlonglong value = 0;
    if (match.hasMatch()) {
        const bool hex = !match.captured(2).isEmpty();
        const QString digits = match.captured(3);
        if (digits.size() <= 16)
            value = digits.toLongLong(&ok, hex ? 16 : 10);
        if (match.captured(1) == QStringLiteral("-"))
            value = -value;
    }
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(value);
}

TDateTime Now()
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime now = QDateTime::currentDateTime();
    // Local wall time, counted as if the local zone were UTC.
    const QDateTime local(now.date(), now.time(), Qt::UTC);
    return static_cast<double>(QDateTime(epoch.date(), epoch.time(), Qt::UTC).msecsTo(local)) / 86'400'000.0;
}

QString TimeToStr(TDateTime value)
{
    double days = value - std::floor(value);
    auto ms = static_cast<int>(std::llround(days * 86'400'000.0)) % 86'400'000;
    // The system's long format, less its time-zone part: a duration has none.
    // The window shows times several times a second; the pattern is compiled once.
    static const QRegularExpression zonePart(QStringLiteral(R"(\s*t+\s*)"));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(zonePart);
    return QLocale::system().toString(QTime::fromMSecsSinceStartOfDay(ms), format.trimmed());
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString ParamStr0()
{
    return QCoreApplication::applicationFilePath();
}

}

namespace velmora::vcl {

void Halt(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

}

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

namespace velmora::vcl {

void WaitResponsive(const std::function<TDateTime()>& now, std::int64_t milliseconds, const std::function<bool()>& cut)
{
    const TDateTime end = now() + static_cast<double>(milliseconds) / 86'400'000.0;
    const auto over = [&] { return now() >= end || (cut && cut()); };
    QEventLoop loop;
    const auto checkClock = [&] {
        if (over())
            loop.quit();
    };
    // `now` may run on another clock than the wall's, so it is asked each
    // time the loop wakes and at least every 10 ms, rather than trusted to
    // match a single timer.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, checkClock);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &loop, checkClock);
    check.start(10);
    if (!over())
        loop.exec();
}

}
