/*
 * Gathers the port's state line and the current settings into one text, built in stack buffers,
 * and shows it modally.
 */
#include "app/info_box_win32.h"

#include <windows.h>

#include "app/info_text.h"
#include "app/port_status.h"
#include "app/program_win32.h"

void ShowInfo() {
    char portState[kPortStateTextSize];
    DescribePortState(portState);
    const InfoTextValues values = CurrentInfoTextValues(__DATE__, portState);
    char text[kInfoTextSize];
    BuildInfoText(values, text);
    MessageBoxA(mainWindow, text, kWindowCaption, MB_OK | MB_ICONINFORMATION);
}
