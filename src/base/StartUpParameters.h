#pragma once

#include <QString>
#include <QtGlobal>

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

    // Typed StartUp numbers: every number the hub takes from StartUp is read
    // through one of these.
    //  - Positive (the default): the text is read as getStartUp(true, key, ...)
    //    reads it, so a value that is not a positive number logs its GetStartUp
    //    line and gives the default.
    //  - None: a value that is not a number gives the default, with no line.
    // The number is then rounded to a whole number, halves to the even
    // neighbour (2.5 -> 2, 3.5 -> 4, 0.5 -> 0), and must fit the result's type;
    // one that does not gives the default, logged with the "numeric field"
    // line under the Positive check, silently under None.
    // A missing row, an empty Key_Data, a closed file or a failed read (event
    // 309) give the default too. The stored text is never changed.
    enum class NumberCheck { Positive, None };
    // A 32-bit whole number: periods in seconds or hours, sizes in twips, ports.
    virtual qint32 getStartUpLong(const QString &key, qint32 defaultValue,
                                  NumberCheck check = NumberCheck::Positive) = 0;
    // A 16-bit whole number: counts and the error-event periods.
    virtual qint16 getStartUpShort(const QString &key, qint16 defaultValue,
                                   NumberCheck check = NumberCheck::Positive) = 0;
    // A period in whole seconds: getStartUpLong with the positive-number check.
    qint32 getStartUpSeconds(const QString &key, qint32 defaultSeconds)
    {
        return getStartUpLong(key, defaultSeconds);
    }
    // A number with its fraction kept (SQLRetryPeriod); the same checks, no rounding.
    virtual double getStartUpNumber(const QString &key, double defaultValue,
                                    NumberCheck check = NumberCheck::Positive) = 0;

protected:
    StartUpParameters() = default;
    StartUpParameters(const StartUpParameters &) = default;
    StartUpParameters &operator=(const StartUpParameters &) = default;
};
