#pragma once

class frmMain;

// The entry routine: reads the switches, tells a new process from a new object thread of the
// running one by the main window's caption, and loads the main window. Returns the window it
// loaded, or nullptr when one already exists in this process.
frmMain* Main();
