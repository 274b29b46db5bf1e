/*
 * Limits typing to an optional minus and at most ten digits, and leaves the conversion to
 * StrToIntDef.
 */
#include "QelEdit.h"

#include "UIUtils.h"

#include <QRegularExpressionValidator>

TqelEdit::TqelEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), this));
}

int TqelEdit::Value(int Default) const
{
    return StrToIntDef(text(), Default);
}
