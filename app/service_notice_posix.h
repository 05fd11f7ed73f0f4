#pragma once

// What velmar tells systemd when a unit of Type=notify runs it: ready once its instance
// socket listens and the port is set up; alive, from the 100 ms cycle, only as long as that
// cycle runs (the transfer of samples is done within it, so a transfer that hangs in the
// system stops the messages, and the watchdog restarts the service); the status text
// whenever it changes; and stopping as it ends. Without a service manager nothing is sent.

// READY=1 with the status text. Reads the watchdog's interval.
void NoticeServiceReady();

// Called at the end of each tick, after the transfer has returned: the watchdog's "alive"
// at its cadence, and the status text when it has changed.
void NoticeServiceTick();

// STOPPING=1: the capture is ending.
void NoticeServiceStopping();
