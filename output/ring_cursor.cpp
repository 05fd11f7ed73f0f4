/*
 * Charges to the ledger the samples the cursor passes without handing them to the sink, so that
 * the books can be balanced against the samples made. Take, FollowOldest and SettleRest each work
 * out how far the cursor jumped and give that count to Settle. The held cause and the off switch
 * choose where it is booked, so both must be set before the cursor moves.
 */
#include "output/ring_cursor.h"

#include "dsp/sound_decimating_buffer.h"

void RingCursor::Settle(int64_t samples) {
    if (samples <= 0) return;
    if (off) {
        ledger.PassOff(samples);
    } else {
        ledger.Lose(heldBy, samples);
    }
}

RingCursor::Read RingCursor::Take(int32_t limit, double* values, int64_t inHand) {
    Read result;
    result.cause = heldBy;
    result.off = off;
    const int64_t remembered = position;
    result.samples = decimatingBuffer.ReadSamples(limit, position, values);
    if (result.samples < 0) {
        // The position already counts in the new launch, so the shortfall comes from totals: 1000
        // made before, position 50, 10 in hand and 900 accounted leave 140.
        const int64_t behind = decimatingBuffer.GetSamplesMadeBefore() + position - inHand - ledger.Read().Accounted();
        result.passedOver = behind > 0 ? behind : 0;
        result.cause = SinkLossCause::Ended;
        const SinkLossCause held = heldBy;
        // Settle takes its cause from heldBy, hence the swap around this one call.
        heldBy = SinkLossCause::Ended;
        Settle(result.passedOver);
        heldBy = held;
        return result;
    }
    result.first = position - result.samples;
    // A cursor at 100 that stands at 150 after reading 20 samples has first 130, so 30 were passed
    // over.
    result.passedOver = result.first - remembered;
    Settle(result.passedOver);
    // A stop lasts until the next read.
    if (heldBy == SinkLossCause::Stopped) heldBy = SinkLossCause::RingOverwritten;
    return result;
}

int64_t RingCursor::FollowOldest() {
    const int64_t oldest = decimatingBuffer.GetTotalSampleCount() - decimatingBuffer.GetSamplesAvailable(position);
    if (oldest <= position) return 0;
    const int64_t passed = oldest - position;
    Settle(passed);
    position = oldest;
    return passed;
}

int64_t RingCursor::SettleRest() {
    const int64_t made = decimatingBuffer.GetTotalSampleCount();
    if (made <= position) return 0;
    // Only the default cause turns into Ended; a sink that was held keeps its own reason.
    if (heldBy == SinkLossCause::RingOverwritten) heldBy = SinkLossCause::Ended;
    const int64_t rest = made - position;
    Settle(rest);
    position = made;
    return rest;
}

bool RingCursor::Balances(int64_t inHand) const {
    const int64_t ringCount = decimatingBuffer.GetTotalSampleCount();
    return LedgerBalances(ledger.Read(), decimatingBuffer.GetSamplesMadeBefore() + ringCount,
                          ringCount - position + inHand);
}
