// The demonstration program: one window over the result table.
#include "forms/Application.h"
#include "uMain.h"

int main()
{
    Application->Initialize();
    Application->CreateForm(FMain);
    Application->Run();
    return 0;
}
