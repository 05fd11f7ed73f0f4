#pragma once

#include <cstdint>

#include "base/sink_ledger.h"

// A sink's cursor into the decimated ring (decimatingBuffer): the one way each sink (the
// hand-off, the archive) takes samples, so that every sample the cursor passes is either handed
// to the sink or settled in the sink's ledger here, by construction. The sink settles what it
// was handed (written, or lost where its own write fails); the cursor settles the rest:
// - samples the ring overwrote before the cursor reached them: lost to what held the cursor (the
//   sink says what, whenever it stands still with samples waiting), or off while the sink is;
// - at a new launch, what the cursor had not reached of the launch before: ended (or off);
// - at the end, what still waits ahead of it: lost to what held it, to the end itself when
//   nothing did, or off.
class RingCursor {
public:
    // `position` is the sink's cursor, the number of the next sample it takes.
    RingCursor(int64_t& position, SinkLedger& ledger) : position(position), ledger(ledger) {}

    struct Read {
        int32_t samples = 0;      // read into the values; 0: none waits; -1: a new launch began
        int64_t first = 0;        // the number of the first of them
        int64_t passedOver = 0;   // overwritten before the cursor reached them, and settled
        SinkLossCause cause = SinkLossCause::RingOverwritten;  // what they were lost to
        bool off = false;         // they were passed while the sink was off
    };

    // Reads up to `limit` samples at the cursor into `values` (ReadSamples' layout, before the
    // gain). At a new launch the cursor stands at its newest sample, and what it had not reached
    // is settled, but for `inHand` samples the sink took and has not settled yet.
    Read Take(int32_t limit, double* values, int64_t inHand = 0);
    // The last `samples` read were not taken: they wait in the ring again.
    void Return(int64_t samples) { position -= samples; }

    // Why the cursor stands still while samples wait; a read after a stop ends it, and a sample
    // taken ends any other.
    void HoldBy(SinkLossCause cause) { heldBy = cause; }
    SinkLossCause HeldBy() const { return heldBy; }
    void Taken() { heldBy = SinkLossCause::RingOverwritten; }
    // The sink switched off (what the cursor passes is off, not lost) or on again.
    void SwitchOff(bool isOff) { off = isOff; }
    bool Off() const { return off; }

    // Moves on to the oldest sample the ring still holds, settling what it passes (as a lap
    // does); returns how many.
    int64_t FollowOldest();
    // At the end, once nothing enters the ring any more: settles what waits ahead of the cursor
    // and moves past it; returns how many.
    int64_t SettleRest();

    // made = settled + `inHand` + what waits ahead of the cursor.
    bool Balances(int64_t inHand) const;

private:
    void Settle(int64_t samples);

    int64_t& position;
    SinkLedger& ledger;
    SinkLossCause heldBy = SinkLossCause::RingOverwritten;
    bool off = false;
};
