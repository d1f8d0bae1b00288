#include "tests/support/gui/tray_click.h"

#include <cstdlib>
#include <cstring>

#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>

bool NotificationAreaAvailable() {
    const char* expected = std::getenv("QEV_EXPECT_TRAY");
    if (expected != nullptr && std::strcmp(expected, "1") == 0)
        return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool ClickTrayIcon(QSystemTrayIcon* icon, Qt::MouseButton button) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        emit icon->activated(button == Qt::LeftButton ? QSystemTrayIcon::Trigger : QSystemTrayIcon::Context);
        QTest::qWait(20);
        return true;
    }
    // The panel embeds the icon some time after it is shown.
    if (!QTest::qWaitFor([icon] { return icon->geometry().isValid() && !icon->geometry().isEmpty(); }, 5000))
        return false;
    const QPoint centre = icon->geometry().center();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                   QStringLiteral("click"), button == Qt::LeftButton ? QStringLiteral("1") : QStringLiteral("3")});
    if (!xdotool.waitForFinished(5000) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return false;
    // The press and release are in our connection to the X server by now; let Qt take them.
    QTest::qWait(100);
    return true;
}
