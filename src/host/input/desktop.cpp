#include "host/input/desktop.h"

#include <windows.h>

void switch_to_input_desktop()
{
    if (HDESK desktop = OpenInputDesktop(DF_ALLOWOTHERACCOUNTHOOK, FALSE, GENERIC_ALL)) {
        SetThreadDesktop(desktop);
        CloseDesktop(desktop);
    }
}
