#pragma once

// What "velmar --help" prints: the options in the order in which the parser tests them.
extern const char* const kUsageText;
