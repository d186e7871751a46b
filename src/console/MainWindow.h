#pragma once

#include <QMainWindow>

class Hub;
class QLabel;

// frmZENTHub: the operator's window over the hub.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Hub &hub, QWidget *parent = nullptr);

    void showLoadInfo(const QString &text, bool visible);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenus();
    void applyHubSize();

    Hub &m_hub;
    QLabel *m_loadInfo = nullptr;
};
