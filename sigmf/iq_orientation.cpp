/*
 * Conjugates interleaved I/Q values in place, negating the odd-indexed ones.
 */
#include "sigmf/iq_orientation.h"

void ConjugateIqValues(double* values, int32_t valueCount) {
    for (int32_t at = 1; at < valueCount; at += 2) {
        values[at] = -values[at];
    }
}
