#pragma once

class EmailSender;
class QWidget;

// Binds the Email frame (its text boxes, the enable tick, the state label and
// the Test and Update buttons) and txbEmailLog to the e-mail sender's state.
void bindEmailFrame(QWidget &window, EmailSender &sender);
