#pragma once

#include <QWidget>

// SSTab2 page 2, "Shell": the shell rate labels, the last result, the command
// frame and the Shell log.
class ShellPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ShellPage(QWidget *parent = nullptr);
};
