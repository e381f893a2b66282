#include "Dialogs.h"

#include <cstdio>
#include <utility>

namespace {

TModalResult writeToStandardError(const std::string& Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long)
{
    const char* kind = DlgType == mtError ? "Error" : DlgType == mtWarning ? "Warning" : "Message";
    std::fprintf(stderr, "%s: %s\n", kind, Message.c_str());
    return (Buttons & mbOK) ? mrOk : (Buttons & mbYes) ? mrYes : mrCancel;
}

TDialogService& currentService()
{
    static TDialogService service = writeToStandardError;
    return service;
}

} // namespace

TModalResult MessageDlg(const std::string& Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx)
{
    // Through a copy: a service may install another while its dialog is up.
    const TDialogService service = currentService();
    return service(Message, DlgType, Buttons, HelpCtx);
}

TDialogService SetDialogService(TDialogService Service)
{
    if (!Service)
        Service = writeToStandardError;
    return std::exchange(currentService(), std::move(Service));
}
