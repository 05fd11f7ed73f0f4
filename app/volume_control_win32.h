#pragma once

// Forgets any earlier start of the volume control (the window's creation).
void ClearVolumeControl();

// The Gain button: starts the recording-level view of the volume control, or the recording
// devices of the Sound control panel where that program does not exist.
void StartVolumeControl();

// When the window closes after a successful start: asks the volume control's window to
// close, and releases the start's process handle.
void CloseVolumeControl();
