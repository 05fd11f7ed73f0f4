#pragma once

// std::fmod(angle, 6.283185307179586), the oscillator's turn, computed exactly like it but in
// a time that does not grow with the angle's exponent (the C library's fmod takes microseconds
// for the largest doubles, once per sample when the oscillator runs far above the input rate).
double TurnRemainder(double angle);
