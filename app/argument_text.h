#pragma once

#include <string>

#include "base/settings.h"

// What a start's own arguments ask for before any option is parsed: "--help" (or "-h") and
// "--version", anywhere among them, are answered at once and start nothing; "--status" asks
// the running velmar of the port that the other arguments name, and starts nothing either.
enum class StartRequest { Run, Help, Version, Status };

StartRequest ClassifyArguments(int argc, const char* const* argv);

// Joins the arguments (argv[1] on) into the one option text that the parser reads, as a
// Win32 start receives its command line: separated by single blanks, a leading "--" or "-"
// written as "/" (--dec=96 is /dec=96), and a value that holds a blank or a control
// character put in double quotes (/of=a b becomes /of="a b") so that it stays one value. An
// option that reads a value, given alone with dashes, takes the next argument as its value
// whatever it begins with ("--dec 6" is /dec=6, "--archive /srv" is /archive=/srv, "--of 'my
// run.dat'" is /of="my run.dat"); given alone as "/dec", only when that is not another option
// ("/port /dev/ttyUSB0", but "/of /quit" stays two options). "/dc_reject", "/fs" and "/quit"
// take none.
// Of any length: the Linux program reads all of it (StoreCommandLine keeps the 255 characters
// that are shown and forwarded).
std::string JoinArguments(int argc, const char* const* argv);
