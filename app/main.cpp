// The program entry of VELDRIN: prepares the application, shows the main window and runs the event loop.
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    // The resources live in a static library; this keeps them in the program.
    Q_INIT_RESOURCE(resources);

    QApplication app(argc, argv);
    qDebug() << "";
    qDebug() << "Welcome.";

    QCoreApplication::setOrganizationName(Startup::organizationName);
    QCoreApplication::setOrganizationDomain(Startup::organizationDomain);
    QCoreApplication::setApplicationName(Startup::applicationName);

    Startup::applyPreferredStyle();
    Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts);

    MainWindow window;
    window.show();
    window.checkVersion();
    return app.exec();
}
