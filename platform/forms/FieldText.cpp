#include "forms/FieldText.h"

#include "core/SysUtils.h"
#include "data/Field.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

const QDate dayZero(1899, 12, 30);
constexpr double millisecondsPerDay = 86400000.0;

// The locale's long time form without its time zone part.
QString longTimeFormat(const QLocale& Locale)
{
    QString format = Locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return format.trimmed();
}

// True when Format writes the year with two digits only ("dd.MM.yy").
bool hasTwoDigitYear(const QString& Format)
{
    return Format.contains(QRegularExpression(QStringLiteral("(?<!y)yy(?!y)")));
}

// Qt reads a two-digit year as 19yy. The user means the year with those last
// two digits that lies within 50 years before this year and 49 after it, so
// that a date edited as it is shown ("18.12.26 10:00:00") keeps its century.
QDateTime inCenturyWindow(const QDateTime& Typed)
{
    const int base = QDate::currentDate().year() - 50;
    int year = base - base % 100 + Typed.date().year() % 100;
    if (year < base)
        year += 100;
    const QDate date(year, Typed.date().month(), Typed.date().day());
    return date.isValid() ? QDateTime(date, Typed.time()) : QDateTime();
}

} // namespace

QDateTime ToQDateTime(TDateTime Value)
{
    const auto total = static_cast<qint64>(std::llround(Value * millisecondsPerDay));
    const qint64 days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    const qint64 milliseconds = total - days * 86400000;
    return QDateTime(dayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds)));
}

TDateTime FromQDateTime(const QDateTime& Value)
{
    const qint64 days = dayZero.daysTo(Value.date());
    return static_cast<double>(days) + Value.time().msecsSinceStartOfDay() / millisecondsPerDay;
}

FieldText::FieldText()
{
    const QLocale locale;
    FDateTimeFormat = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + longTimeFormat(locale);
    FTwoDigitYear = hasTwoDigitYear(FDateTimeFormat);
}

QString FieldText::Display(TFieldType Type, const TValue& Value) const
{
    switch (Value.index()) {
    case 1:
        if (Type == ftFloat || Type == ftCurrency)
            return QString::fromStdString(FloatToStr(static_cast<Extended>(std::get<std::int64_t>(Value))));
        return QString::number(std::get<std::int64_t>(Value));
    case 2: {
        const double number = std::get<double>(Value);
        if (Type == ftDateTime)
            return QLocale().toString(ToQDateTime(number), FDateTimeFormat);
        return QString::fromStdString(FloatToStr(number));
    }
    case 3: return QString::fromStdString(std::get<std::string>(Value));
    default: return {};
    }
}

void FieldText::Write(TField& Field, const QString& Text) const
{
    if (Field.DataType() == ftDateTime && !Text.trimmed().isEmpty()) {
        QDateTime typed = QLocale().toDateTime(Text.trimmed(), FDateTimeFormat);
        if (typed.isValid() && FTwoDigitYear)
            typed = inCenturyWindow(typed);
        if (typed.isValid())
            return Field.SetAsDateTime(FromQDateTime(typed));
    }
    Field.SetAsString(Field.DataType() == ftString ? Text.toStdString() : Text.trimmed().toStdString());
}
