#pragma once

// Multiplies and adds of doubles per second that one core sustains in 256-bit vectors, each a
// separate instruction (never fused), as the product's filters use them: the ceiling against
// which their arithmetic is measured.
double MeasurePeakMultipliesAndAdds();
