// Message dialogs shown as modal Qt message boxes.
#pragma once

#include "core/Dialogs.h"

#include <string>

// The windowed MessageDlg service: a modal box with the type's icon and title
// ("Fehler" for mtError) and one button per requested button, the first of
// them the default. Closing the box without a button gives Cancel or No when
// offered, otherwise the only button.
TModalResult QtMessageDlg(const std::string& Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx);

// A modal error box with Title, Message and an OK button.
void ShowErrorBox(const std::string& Title, const std::string& Message);
