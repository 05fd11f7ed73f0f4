/*
 * Checks the values a default-constructed CaptureSettings starts with, the size of its text
 * arrays, and that the store and load functions for signedSamples work on the shared global named
 * settings.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

TEST(Settings, DefaultsOfAFirstStart) {
    const CaptureSettings fresh;
    EXPECT_EQ(fresh.windowRect.left, 100);
    EXPECT_EQ(fresh.windowRect.top, 100);
    EXPECT_EQ(fresh.windowRect.right - fresh.windowRect.left, 200);
    EXPECT_EQ(fresh.windowRect.bottom - fresh.windowRect.top, 120);
    EXPECT_EQ(fresh.showMode, 5);
    EXPECT_STREQ(fresh.outputFileName, "audio.dat");
    EXPECT_STREQ(fresh.tempFileName, "audio.tmp");
    EXPECT_EQ(fresh.outputFormat, 2);
    EXPECT_EQ(fresh.minFileSize, 1024);
    EXPECT_EQ(fresh.maxFileSize, 65536);
    EXPECT_EQ(fresh.displayMode, 0);
    EXPECT_EQ(fresh.channelCount, 2);
    EXPECT_EQ(fresh.outputGain, 1.0);
    EXPECT_EQ(fresh.signedSamples, 0);
    EXPECT_EQ(fresh.decimationFactor, 1);
    EXPECT_EQ(fresh.centerFrequency, 0.0);
    EXPECT_STREQ(fresh.portName, "COM1");
    EXPECT_STREQ(fresh.logFileName, "");
}

TEST(Settings, TextFieldsHoldTheirLimitsAndATerminator) {
    // sizeof counts the whole array, so 256 leaves room for 255 characters and the terminating
    // null, and the 81 of portName for 80.
    EXPECT_EQ(sizeof CaptureSettings{}.outputFileName, 256u);
    EXPECT_EQ(sizeof CaptureSettings{}.tempFileName, 256u);
    EXPECT_EQ(sizeof CaptureSettings{}.portName, 81u);
    EXPECT_EQ(sizeof CaptureSettings{}.logFileName, 256u);
}

TEST(Settings, SignedSamplesGoesThroughItsAtomicAccess) {
    settings = CaptureSettings{};
    StoreSignedSamples(7);
    EXPECT_EQ(LoadSignedSamples(), 7);
    EXPECT_EQ(settings.signedSamples, 7);
    // The global outlives this test, so the 7 is cleared again for whatever runs next.
    settings = CaptureSettings{};
}
