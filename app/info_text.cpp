/*
 * Turns the program's settings and live state into the information text in two steps.
 * CurrentInfoTextValues gathers them from the globals into one struct, and BuildInfoText formats
 * only what that struct holds. The struct carries its strings as pointers, so the buffers behind
 * them must outlive the formatting.
 */
#include "app/info_text.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "base/text_appender.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/stream_health.h"

namespace {

// Null for a code without a name here: 3, for example, makes BuildInfoText print "<unknown, code
// 3>".
const char* FormatName(int32_t code) {
    switch (code) {
        case 1:
            return "8 bit integer";
        case 2:
            return "16 bit integer";
        case 5:
            return "32 bit float";
        case 6:
            return "64 bit float";
        default:
            return nullptr;
    }
}

}  // namespace

InfoTextValues CurrentInfoTextValues(const char* buildDate, const char* portState) {
    // The initialisers are positional and must follow the field order of InfoTextValues:
    // neighbours such as minFileSize and maxFileSize share a type, so a swap would still compile.
    return InfoTextValues{
        buildDate,
        commandLineText,
        settings.channelCount,
        settings.outputFileName,
        settings.minFileSize,
        settings.maxFileSize,
        settings.outputFormat,
        decimatingBuffer.GetComponentsPerSample(),
        decimatingBuffer.GetDecimatedSampleRate(0),
        portState,
        true,
        CurrentHealthSnapshot(),
    };
}

size_t BuildInfoText(const InfoTextValues& values, char (&text)[kInfoTextSize]) {
    TextAppender builder(text, kInfoTextSize);
    builder.Append("Ostrand utility by the Velmar developers\r\n");
    builder.Append("     Experimental software with no warranty of any kind !\r\n");
    builder.Append("Compiled: %s\r\nCmd line: \"%s\"\r\n", values.buildDate, values.commandLine);
    builder.Append("\r\nAudio input: from PIC on serial port, %d channels.",
                   static_cast<int>(values.channelCount));
    builder.Append("\r\nOutput file: \"%s\"", values.outputFileName);
    builder.Append(", min=%ld, max=%ld BYTE\r\n", static_cast<long>(values.minFileSize),
                   static_cast<long>(values.maxFileSize));
    builder.Append("Output: ");
    if (const char* name = FormatName(values.outputFormat)) {
        builder.Append("%s", name);
    } else {
        builder.Append("<unknown, code %d>", static_cast<int>(values.outputFormat));
    }
    builder.Append(", %d component(s)/sample", static_cast<int>(values.componentsPerSample));
    // Tenths by truncation: a rate of 833.33 reads 833.3, never a rounded 833.4.
    const auto tenths = static_cast<int32_t>(values.decimatedRate * 10.0);
    // For 833.33, tenths is 8333: the division gives 833 and the remainder 3.
    builder.Append(", %d.%01d samples/second\r\n", static_cast<int>(tenths / 10),
                   static_cast<int>(tenths % 10));
    builder.Append("%s\r\n", values.portState);
    // Off by default in InfoTextValues; CurrentInfoTextValues turns it on.
    if (values.showHealth) {
        char block[kHealthBlockSize];
        FormatHealthBlock(values.health, "\r\n", block, sizeof block);
        builder.Append("\r\n%s", block);
    }
    return builder.Length();
}
