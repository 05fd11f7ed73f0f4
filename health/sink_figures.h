#pragma once

#include <cstdint>

#include "base/sink_ledger.h"
#include "base/text_appender.h"

// The books of both sinks (sink_ledger.h) beside the samples made, as one moment read them.
struct SinkFigures {
    int64_t made = 0;  // decimated samples made since the start, every launch of the acquisition
    SinkLedgerValues handOff;
    SinkLedgerValues archive;
};

SinkFigures ReadSinkFigures();

// "written 120, lost 30 (ring_overwritten 20, stopped 10), off 5": the causes that lost samples,
// and the samples off only when there are.
void AppendSinkBooks(TextAppender& out, const SinkLedgerValues& books);
