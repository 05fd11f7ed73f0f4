/*
 * Reads both sinks' ledgers beside the count of samples made, and renders one ledger as a line of
 * text.
 */
#include "health/sink_figures.h"

#include "dsp/sound_decimating_buffer.h"

SinkFigures ReadSinkFigures() {
    SinkFigures figures;
    figures.handOff = handOffLedger.Read();
    figures.archive = archiveLedger.Read();
    // After the books: a sample made meanwhile shows as waiting, never as written twice.
    figures.made = decimatingBuffer.GetSamplesMadeBefore() + decimatingBuffer.GetTotalSampleCount();
    return figures;
}

void AppendSinkBooks(TextAppender& out, const SinkLedgerValues& books) {
    out.Append("written %lld, lost %lld", static_cast<long long>(books.written), static_cast<long long>(books.Lost()));
    // Doubles as a flag: it becomes a comma after the first cause with losses, and the closing
    // bracket is written only if it did, so a ledger without losses shows no brackets.
    const char* separator = " (";
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        if (books.lost[cause] == 0) continue;
        out.Append("%s%s %lld", separator, SinkLossCauseName(static_cast<SinkLossCause>(cause)),
                   static_cast<long long>(books.lost[cause]));
        separator = ", ";
    }
    if (separator[0] == ',') out.Append(")");
    if (books.off != 0) out.Append(", off %lld", static_cast<long long>(books.off));
}
