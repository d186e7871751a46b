#pragma once

#include <QString>

// The StartUp keys of the configuration file, for a subsystem that reads or
// writes a few of them and needs nothing else of the file. A key that is
// missing reads as its default; with check, a value that is not a positive
// number reads as the default too.
class StartUpParameters
{
public:
    virtual ~StartUpParameters() = default;
    virtual QString getStartUp(bool check, const QString &key, const QString &defaultValue) = 0;
    virtual void setStartUp(const QString &key, const QString &value) = 0;

protected:
    StartUpParameters() = default;
    StartUpParameters(const StartUpParameters &) = default;
    StartUpParameters &operator=(const StartUpParameters &) = default;
};
