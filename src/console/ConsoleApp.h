#pragma once

class QApplication;

// Runs the hub with its main window until the window has closed; the exit status.
int runConsole(QApplication &app);
