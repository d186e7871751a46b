#pragma once

#include <QString>

// Texts that several controls of the window share.
class ConsoleTexts final
{
public:
    // The edit-mode notice of the servers, outputs and StartUp grids.
    static QString editNotice()
    {
        return QStringLiteral(
            "Only one record can be changed in Edit mode.  Hit the Commit button to update each record change.");
    }
    // The tool tip of every log list.
    static QString logListToolTip()
    {
        return QStringLiteral("Double click any line and a Log Highlight will display the full line.");
    }
    static QString loadInfoInitial() { return QStringLiteral("Loading Databases"); }
    static QString pause() { return QStringLiteral("Pause"); }
    static QString edit() { return QStringLiteral("Edit"); }
    static QString update() { return QStringLiteral("Update"); }
    static QString test() { return QStringLiteral("Test"); }
};
