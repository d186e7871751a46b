#pragma once

class ShellCommand;
class ShellPolicy;
class QWidget;

// Binds the Shell page (the rate labels, the last result, the command text with
// its Update and Test buttons, the Shell log) to the shell command and policy.
void bindShellFrame(QWidget &window, ShellCommand &shell, ShellPolicy &policy);
