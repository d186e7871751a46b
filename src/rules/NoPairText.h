#pragma once

#include <QString>

// The explanation of a process code: the line of its NoPair1 part (code AND
// 15) and, when its NoPair2 part (code AND 496) has one, CR LF and that line.
namespace NoPairText {

QString noPair1Line(int code);
QString noPair2Line(int code);
QString text(int code);

}
