#pragma once

class QString;

// Where the server links hand what they receive: every complete record
// (AcceptRecord), and the rule pass each tick of tmrWskServers runs.
class RecordIntake
{
public:
    // False when it could not take the record: the link answers with the
    // reject frame in place of the acknowledgement.
    virtual bool acceptRecord(int link, const QString &record) = 0;
    // True when the next record will be taken without a line written or an
    // event raised: the link then answers first and writes the arrival's own
    // lines after. False (the default) has them written before the record.
    virtual bool takesQuietly() const { return false; }
    // A failure raises the rule pass's error event and the next tick runs again.
    virtual void rulePass() = 0;

protected:
    ~RecordIntake() = default;
};
