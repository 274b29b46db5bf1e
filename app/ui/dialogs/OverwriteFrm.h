// The question before a conversion writes over an existing file: overwrite,
// overwrite all, skip, or stop.
#pragma once

#include "BaseUIFrm.h"
#include "Movrel.h"

class TImage;

class TOverwriteForm : public TBaseUIForm {
    Q_OBJECT
public:
    explicit TOverwriteForm(QWidget* Parent = nullptr);

    // Shows the question for FileName (plain text, the dialog grows with
    // the wrapped lines); returns the number of lines.
    int SetFileName(const QString& FileName);
    TOverwriteFlag Answer() const { return FAnswer; }

protected:
    // The four answers keep their own captions: the language's OK and Cancel
    // would make "No" (skip this file) a second "Cancel" beside the one that
    // stops the conversion.
    void ApplyLanguage() override {}
    void btnOkMeClick() override;
    void btnCancelMeClick() override;

private:
    void Choose(TOverwriteFlag Answer);

    TOverwriteFlag FAnswer = owCancel;
    QString FPromptFormat;

public:
    TImage* Image1;
    QLabel* lblPrompt;
    TqelButton* btnAll;
    TqelButton* btnCancel;
};

// Asks whether the existing file may be overwritten. Closing the dialog
// without a choice (close button, Escape) is owCancel.
TOverwriteFlag ConfirmOverwrite(const std::string& FileName);
