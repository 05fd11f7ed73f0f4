#pragma once

#include <cstddef>

// Lines that a program hands to the event log besides what the ticks compare (the problems of
// a command line, for one): kept until the next snapshot takes them. Cycle thread only.

inline constexpr size_t kEventNoteSize = 384;
inline constexpr int kMostEventNotes = 8;

struct EventNotes {
    int count = 0;
    int missed = 0;  // notes that found no room
    char lines[kMostEventNotes][kEventNoteSize];
};

// Keeps `text` for the next snapshot; beyond kMostEventNotes only counts it.
void AddEventNote(const char* text);

// Moves the notes kept so far into `notes` and forgets them.
void TakeEventNotes(EventNotes& notes);
