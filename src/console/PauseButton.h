#pragma once

#include <QPushButton>

class LogChannel;

// A log channel's Pause button: its caption is the channel's pause caption
// ("Pause" or "Cont"), and a click is the channel's click.
class PauseButton final : public QPushButton
{
    Q_OBJECT

public:
    PauseButton(LogChannel &channel, QWidget *parent = nullptr);
};
