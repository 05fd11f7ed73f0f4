#pragma once

#include <cstdint>

// Two velmars must never write under one name (two boards started in one folder would hand one
// consumer their files in turn): before the hand-off writes, it claims its output and temporary
// names (platform/name_claim.h). While another live velmar holds either, it writes nothing
// there, the status says so and stays, and the claim is tried again once a second; once it is
// this velmar's, a temporary file left under the name is recovered as at a start.

// Whether the names now configured are this velmar's, claiming them if not (at most once a
// second after a refusal; `nowMs` on the transfer's clock).
bool OutputNamesClaimed(int64_t nowMs);
// Whether the latest try for the names now configured found another velmar holding them.
bool OutputNamesRefused();
// Lets go of them, at the end.
void ReleaseOutputNames();
