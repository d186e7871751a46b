#pragma once

#include <QMainWindow>

class ConfigPage;
class ConsoleOperator;
class Hub;
class InfoBoxFrame;
class QLineEdit;
class QTabWidget;

// frmZENTHub: the operator's window over the hub. Its controls show the hub's
// state; the hub runs the same without it.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // The pages of SSTab1, in tab order.
    enum Tab { ServersTab, OutputsTab, NotifyLogTab, ConfigTab, SystemLogTab, StatusTab };

    explicit MainWindow(Hub &hub, QWidget *parent = nullptr);

    // The operator's loading box, message boxes and hourglass belong to this window.
    void bindOperator(ConsoleOperator &operatorInterface);
    void showLoadInfo(const QString &text, bool visible);

    // Lays out the tab set after the window size, then the selected page only.
    void resizeForm();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createMenus();
    void createTabs(QWidget *form);
    void createLoadInfo(QWidget *form);
    void bindHubParts();
    void bindLogLists();
    void applyHubSize();
    void reportSize();

    Hub &m_hub;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_loadInfo = nullptr;
    InfoBoxFrame *m_infoBox = nullptr;
    // Set while the window tells the hub its size, so the hub's echo is not applied back.
    bool m_reportingSize = false;
};
