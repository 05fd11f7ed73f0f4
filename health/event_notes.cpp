/*
 * Holds notes in one buffer between snapshots: adding fills it in order, taking copies it out and
 * empties it, with no lock, so both must stay on one thread.
 */
#include "health/event_notes.h"

#include <cstdio>

namespace {

EventNotes waiting;

}  // namespace

void AddEventNote(const char* text) {
    if (waiting.count == kMostEventNotes) {
        ++waiting.missed;
        return;
    }
    std::snprintf(waiting.lines[waiting.count++], kEventNoteSize, "%s", text);
}

void TakeEventNotes(EventNotes& notes) {
    notes.count = waiting.count;
    notes.missed = waiting.missed;
    for (int i = 0; i < waiting.count; ++i) {
        std::snprintf(notes.lines[i], kEventNoteSize, "%s", waiting.lines[i]);
    }
    waiting.count = 0;
    waiting.missed = 0;
}
