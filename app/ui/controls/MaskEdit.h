// The masked edit of a duration "hh:mm:ss.zzz": digits in fixed places, the
// separators kept, blanks shown as "_".
#pragma once

#include <QLineEdit>

#include <cstdint>

class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* Parent = nullptr);

    // The duration in the kit's time units: blanks count as 0 (a digit
    // missing at the end of the fraction counts as 0 too: ".5" is half a
    // second).
    int64_t Duration() const;
    // Shows the duration as "hh:mm:ss.zzz".
    void SetDuration(int64_t Duration);
};
