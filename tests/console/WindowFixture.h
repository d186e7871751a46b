#pragma once

#include "base/Clock.h"
#include "app/Hub.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "console/ConsoleOperator.h"
#include "console/MainWindow.h"

#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The main window over a real hub in a fresh working directory made as
// --init-config makes it, on screen, not yet started.
class WindowFixture
{
public:
    enum class Operator { Headless, Console };

    explicit WindowFixture(Operator kind = Operator::Headless)
        : clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)))
    {
        headless.setQuiet(true);
        // As --workdir does: the log directory and every relative path are the working directory's.
        QDir::setCurrent(dir.path());
        QString error;
        if (!ConfigFileCreator::create(dir.filePath(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        OperatorInterface &chosen = kind == Operator::Console ? static_cast<OperatorInterface &>(console)
                                                              : static_cast<OperatorInterface &>(headless);
        hub = std::make_unique<Hub>(clock, chosen, dir.path());
        window = std::make_unique<MainWindow>(*hub);
        if (kind == Operator::Console)
            window->bindOperator(console);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the window was not exposed");
    }

    ~WindowFixture()
    {
        // The window goes before the hub it shows.
        window.reset();
        hub.reset();
        QDir::setCurrent(m_previousDir);
    }

    bool start() { return hub->startUp(); }

    template <typename T = QWidget> T *control(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QTabWidget *tabs() const { return control<QTabWidget>(QStringLiteral("SSTab1")); }
    QTabWidget *settingsTabs() const { return control<QTabWidget>(QStringLiteral("SSTab2")); }

    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator headless;
    ConsoleOperator console;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<MainWindow> window;

private:
    QString m_previousDir = QDir::currentPath();
};
