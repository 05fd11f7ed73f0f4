#include "app/info_box_win32.h"

#include <windows.h>

#include "app/info_text.h"
#include "app/port_status.h"
#include "app/program_win32.h"
#include "base/settings.h"
#include "base/run_state.h"
#include "dsp/sound_decimating_buffer.h"

void ShowInfo() {
    char portState[kPortStateTextSize];
    DescribePortState(portState);
    const InfoTextValues values{
        __DATE__,
        commandLineText,
        settings.channelCount,
        settings.outputFileName,
        settings.minFileSize,
        settings.maxFileSize,
        settings.outputFormat,
        decimatingBuffer.GetComponentsPerSample(),
        decimatingBuffer.GetDecimatedSampleRate(0),
        portState,
    };
    char text[kInfoTextSize];
    BuildInfoText(values, text);
    MessageBoxA(mainWindow, text, kWindowCaption, MB_OK | MB_ICONINFORMATION);
}
