#include "app/info_box_win32.h"

#include <windows.h>

#include "app/info_text.h"
#include "app/program_win32.h"

void ShowInfo() {
    const InfoTextValues values = CurrentInfoTextValues(__DATE__);
    char text[kInfoTextSize];
    BuildInfoText(values, text);
    MessageBoxA(mainWindow, text, kWindowCaption, MB_OK | MB_ICONINFORMATION);
}
