// The console session's logon process, of which only the name and the token matter.
#include <windows.h>

#include <cstdio>

int main()
{
    puts("ready");
    fflush(stdout);
    Sleep(INFINITE);
}
