#pragma once

#include <QObject>
#include <QString>

class ConfigDatabase;

// The process code look-up of the "SQL Database" page: the NoPair1 and NoPair2
// descriptions of a process code (txbProcessCode, txbNoPair1, txbNoPair2).
class ProcessCodeLookUp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString processCode READ processCode WRITE setProcessCode NOTIFY processCodeChanged)
    Q_PROPERTY(QString noPair1Text READ noPair1Text NOTIFY noPair1TextChanged)
    Q_PROPERTY(QString noPair2Text READ noPair2Text NOTIFY noPair2TextChanged)

public:
    static QString illegalNoPair1();
    static QString illegalNoPair2();
    static QString notProcessedNoPair2();

    explicit ProcessCodeLookUp(ConfigDatabase &config, QObject *parent = nullptr);

    // The click of cmdLookUpProcessCode.
    void lookUp();

    QString processCode() const { return m_processCode; }
    void setProcessCode(const QString &text);
    QString noPair1Text() const { return m_noPair1Text; }
    QString noPair2Text() const { return m_noPair2Text; }

signals:
    void processCodeChanged(const QString &text);
    void noPair1TextChanged(const QString &text);
    void noPair2TextChanged(const QString &text);

private:
    void setTexts(const QString &noPair1, const QString &noPair2);

    ConfigDatabase &m_config;
    QString m_processCode = QStringLiteral("1");
    QString m_noPair1Text;
    QString m_noPair2Text;
};
