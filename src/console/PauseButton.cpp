/*
 * Sends clicks to the channel and takes its caption from the channel's signal, not from the click.
 */
#include "console/PauseButton.h"

#include "log/LogChannel.h"

PauseButton::PauseButton(LogChannel &channel, QWidget *parent)
    : QPushButton(channel.pauseCaption(), parent)
{
    connect(&channel, &LogChannel::pauseCaptionChanged, this, &QPushButton::setText);
    connect(this, &QPushButton::clicked, &channel, &LogChannel::clickPause);
}
