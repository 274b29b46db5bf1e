/*
 * Keeps a duration as masked text and converts it to and from time units through StrToPTS and
 * FormatPTS.
 */
#include "MaskEdit.h"

#include "Movrel.h"

#include <QStringList>

TMaskEdit::TMaskEdit(QWidget* Parent) : QLineEdit(Parent)
{
    // A "0" in the mask allows a digit without requiring one, so Duration has to cope with blanks
    // anywhere.
    setInputMask(QStringLiteral("00:00:00.000;_"));
    setMaxLength(12);
}

int64_t TMaskEdit::Duration() const
{
    // displayText keeps every place of the mask ("_" for a blank).
    QString text = displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    const int dot = text.indexOf(QLatin1Char('.'));
    const QStringList clock = text.left(dot < 0 ? text.size() : dot).split(QLatin1Char(':'));
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Blanks become zeros in place, so digits keep their weight: "_5_" gives "050", while a clock
    // field "1_" is read as 1.
    fraction.replace(QLatin1Char(' '), QLatin1Char('0'));
    QStringList fields;
    for (const QString& field : clock) {
        QString digits = field;
        digits.remove(QLatin1Char(' '));
        fields << (digits.isEmpty() ? QStringLiteral("0") : digits);
    }
    const QString canonical = fields.join(QLatin1Char(':')) + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    const int64_t value = StrToPTS(canonical.toStdString());
    return value < 0 ? 0 : value;
}

void TMaskEdit::SetDuration(int64_t Duration)
{
    setText(QString::fromStdString(FormatPTS(Duration, 3)));
}
