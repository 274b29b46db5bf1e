// The numeric edit: a right-aligned line edit that takes an optional minus
// sign and digits.
#pragma once

#include <QLineEdit>

class TqelEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TqelEdit(QWidget* Parent = nullptr);
    // The text as a number, Default when it is none.
    int Value(int Default = 0) const;
};
