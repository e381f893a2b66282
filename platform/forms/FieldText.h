// How a grid shows field values as text and reads typed text back.
#pragma once

#include "data/DB.h"

#include <QDateTime>
#include <QString>

class TField;

// The default text forms of field values: whole numbers in decimal digits,
// floats in general format with up to 15 significant digits and the decimal
// separator of FormatSettings (FloatToStr), date-times in the locale's short
// date and long time form, null as empty text.
class FieldText {
public:
    // Reads the date and time formats of the default locale.
    FieldText();

    QString Display(TFieldType Type, const TValue& Value) const;
    // Writes typed text into Field: empty text clears it, date-times are read
    // in the display form or as ISO text, everything else as the field
    // converts it (numbers with StrToFloat: only FormatSettings' separator).
    // A two-digit year is the one within 50 years before this year and 49 after.
    // Throws EDatabaseError for text the field cannot take.
    void Write(TField& Field, const QString& Text) const;

private:
    QString FDateTimeFormat; // short date, a blank, long time without a time zone
    bool FTwoDigitYear;      // the short date writes the year with two digits
};

// Days since 1899-12-30 (the fraction is the time of day) and Qt's date-time, to the millisecond.
QDateTime ToQDateTime(TDateTime Value);
TDateTime FromQDateTime(const QDateTime& Value);
