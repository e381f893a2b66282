#include "forms/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>

namespace {

struct DialogKind {
    QMessageBox::Icon Icon;
    const char* Title;
};

DialogKind kindOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning: return {QMessageBox::Warning, "Warnung"};
    case mtError: return {QMessageBox::Critical, "Fehler"};
    case mtInformation: return {QMessageBox::Information, "Information"};
    case mtConfirmation: return {QMessageBox::Question, "Bestätigen"};
    case mtCustom: break;
    }
    return {QMessageBox::NoIcon, ""};
}

struct ButtonKind {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    TModalResult Result;
};

constexpr std::array<ButtonKind, 4> buttonKinds{{
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
}};

} // namespace

TModalResult QtMessageDlg(const std::string& Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long)
{
    const DialogKind kind = kindOf(DlgType);
    QMessageBox box(kind.Icon, QString::fromUtf8(kind.Title), QString::fromStdString(Message));
    QPushButton* first = nullptr;
    QPushButton* escape = nullptr;
    for (const ButtonKind& button : buttonKinds)
        if (Buttons & button.Button) {
            QPushButton* added = box.addButton(button.Standard);
            if (!first)
                first = added;
            if (button.Button == mbCancel || (button.Button == mbNo && !(Buttons & mbCancel)))
                escape = added;
        }
    if (!first)
        first = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(first);
    box.setEscapeButton(escape ? escape : box.buttons().size() == 1 ? first : nullptr);
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonKind& button : buttonKinds)
        if (button.Standard == pressed)
            return button.Result;
    return mrCancel;
}

void ShowErrorBox(const std::string& Title, const std::string& Message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title), QString::fromStdString(Message),
                    QMessageBox::Ok);
    box.exec();
}
