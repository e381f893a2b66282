// The demonstration program: one window over the result table.
#include "forms/Application.h"
#include "uMain.h"

int main()
{
    // The program's application lives on this stack and is the global
    // Application while main runs; returning destroys the window, then Qt.
    TApplication program(nullptr);
    Application->Initialize();
    Application->CreateForm(FMain);
    Application->Run();
    return 0;
}
