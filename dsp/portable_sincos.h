#pragma once

struct SineCosine {
    double sine;
    double cosine;
};

// sin and cos of `angle` from plain double arithmetic (reduction by pi/2 and two short
// polynomials), so that every build, whatever its C library, gives the same bits.
// Accurate to within one unit in the last place.
SineCosine PortableSinCos(double angle);
