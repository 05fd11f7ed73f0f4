#include "output/output_names.h"

#include <cstring>
#include <string>

#include "base/settings.h"
#include "output/leftover_recovery.h"
#include "output/status_codes.h"
#include "platform/name_claim.h"

namespace {

constexpr int64_t kClaimRetryMs = 1000;

NameClaim outputClaim;
NameClaim temporaryClaim;
std::string claimedOutput;
std::string claimedTemporary;
// The names of the latest try, and when it was: a refusal or a failure is tried again once a
// second, names changed by a forwarded option at once.
std::string triedOutput;
std::string triedTemporary;
int64_t triedAtMs = 0;
bool refused = false;

bool ClaimsMatchSettings() {
    return outputClaim.Holds() && temporaryClaim.Holds() && claimedOutput == settings.outputFileName &&
           claimedTemporary == settings.tempFileName;
}

}  // namespace

bool OutputNamesRefused() {
    return refused && triedOutput == settings.outputFileName && triedTemporary == settings.tempFileName;
}

bool OutputNamesClaimed(int64_t nowMs) {
    if (ClaimsMatchSettings()) {
        return true;
    }
    const bool sameNames = triedOutput == settings.outputFileName && triedTemporary == settings.tempFileName;
    if (sameNames && nowMs - triedAtMs < kClaimRetryMs) {
        return !refused;
    }
    triedOutput = settings.outputFileName;
    triedTemporary = settings.tempFileName;
    triedAtMs = nowMs;
    const ClaimResult output = outputClaim.Claim(settings.outputFileName);
    const ClaimResult temporary =
        output == ClaimResult::InUse ? ClaimResult::InUse : temporaryClaim.Claim(settings.tempFileName);
    if (output == ClaimResult::InUse || temporary == ClaimResult::InUse) {
        ReleaseOutputNames();
        SetStatusWithReason(ERR_NAME_IN_USE,
                            output == ClaimResult::InUse ? settings.outputFileName : settings.tempFileName, 0);
        refused = true;
        return false;
    }
    // A claim that could not be made at all (a folder that is missing or read-only) guards
    // nothing: the writes go on, and fail on their own if they must.
    claimedOutput = settings.outputFileName;
    claimedTemporary = settings.tempFileName;
    if (refused) {
        refused = false;
        if (lastStatus == ERR_NAME_IN_USE) {
            lastStatus = 0;
        }
        // The velmar that held the names may have left its temporary file.
        RecoverLeftoverTemporaryFile();
    }
    return true;
}

void ReleaseOutputNames() {
    outputClaim.Release();
    temporaryClaim.Release();
    claimedOutput.clear();
    claimedTemporary.clear();
}
