/*
 * Checks how NameClaim reserves a name through a hidden file beside it: where that file lies, who
 * is refused while it is held, and what a failure reports. Two objects in one process play the
 * rival holders, and the tests that touch the disk work in a ScratchDirectory.
 */
#include "platform/name_claim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_directory.h"

namespace {

TEST(NameClaim, TheClaimsFileIsHiddenBesideTheName) {
    struct Case {
        const char* name;
        const char* claimFile;
    };
    // The dot goes in after the last separator and the suffix follows the extension; on Windows a
    // drive colon also ends the folder part, so C:x.dat gives C:.x.dat.velmar-claim.
    const Case cases[] = {
        {"audio.dat", ".audio.dat.velmar-claim"},
        {"run/audio.dat", "run/.audio.dat.velmar-claim"},
        {"/srv/a b/x", "/srv/a b/.x.velmar-claim"},
#ifdef _WIN32
        {"C:\\data\\x.dat", "C:\\data\\.x.dat.velmar-claim"},
        {"C:x.dat", "C:.x.dat.velmar-claim"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameClaim::ClaimFileName(c.name), c.claimFile) << c.name;
    }
}

// One velmar's claim keeps every other off the name until it lets go; its file goes with it.
TEST(NameClaim, AClaimedNameIsRefusedUntilReleased) {
    ScratchDirectory scratch;
    const std::string name = scratch.Path("audio.dat");
    const std::string claimFile = scratch.Path(".audio.dat.velmar-claim");
    NameClaim first;
    NameClaim second;
    ASSERT_EQ(first.Claim(name.c_str()), ClaimResult::Claimed);
    EXPECT_TRUE(std::filesystem::exists(claimFile));
    EXPECT_EQ(second.Claim(name.c_str()), ClaimResult::InUse);
    EXPECT_FALSE(second.Holds());
    EXPECT_EQ(second.Claim(scratch.Path("other.dat").c_str()), ClaimResult::Claimed) << "another name is free";

    first.Release();
    EXPECT_FALSE(std::filesystem::exists(claimFile));
    // second still holds other.dat here, so this claim must also drop that one: an object holds
    // one name at a time.
    EXPECT_EQ(second.Claim(name.c_str()), ClaimResult::Claimed);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path(".other.dat.velmar-claim"))) << "the name before was let go";
    EXPECT_EQ(first.Claim(name.c_str()), ClaimResult::InUse);
}

#ifndef _WIN32
// A velmar that died left its claim's file: the next one takes it over.
TEST(NameClaim, AClaimsFileLeftBehindIsTakenOver) {
    ScratchDirectory scratch;
    // An empty file that nobody holds: its mere existence must not read as InUse.
    WriteWholeFile(scratch.Path(".audio.dat.velmar-claim"), {});
    NameClaim claim;
    EXPECT_EQ(claim.Claim(scratch.Path("audio.dat").c_str()), ClaimResult::Claimed);
}
#endif

TEST(NameClaim, AMissingFolderFailsWithTheSystemsReason) {
    ScratchDirectory scratch;
    NameClaim claim;
    // No claim file can be made in a folder that does not exist, which is Failed, not InUse.
    EXPECT_EQ(claim.Claim(scratch.Path("missing/audio.dat").c_str()), ClaimResult::Failed);
    EXPECT_NE(claim.SystemError(), 0);
    EXPECT_FALSE(claim.Holds());
}

}  // namespace
