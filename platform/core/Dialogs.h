// Message dialogs, shown through a replaceable service so that code which asks
// for one builds and runs without a display. The forms layer installs the
// windowed service; until then a dialog is written to standard error.
#pragma once

#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

// What the user chose: the button pressed.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows a modal dialog and returns when the user dismisses it.
using TDialogService = std::function<TModalResult(const std::string& Message, TMsgDlgType DlgType,
                                                  TMsgDlgButtons Buttons, long HelpCtx)>;

TModalResult MessageDlg(const std::string& Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx);

// Installs the service MessageDlg uses and returns the one it replaces; an empty one restores the default.
TDialogService SetDialogService(TDialogService Service);
