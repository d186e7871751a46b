#pragma once

#include <QWidget>

// SSTab2 page 0, "SQL Database": the SQL frame and the process code explanation.
class SqlPage final : public QWidget
{
    Q_OBJECT

public:
    explicit SqlPage(QWidget *parent = nullptr);

private:
    void buildSqlFrame();
    void buildProcessCodeFrame();
};
