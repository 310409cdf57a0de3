// The program entry of VELDRIN: prepares the application, shows the main window and runs the event loop.
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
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

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption record(QStringLiteral("record"),
                                    QCoreApplication::translate("main", "Record the board's traffic to <file> from the start."),
                                    QStringLiteral("file"));
    options.addOption(record);
    options.process(app);

    Startup::applyPreferredStyle();
    Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts);

    MainWindow window;
    if (options.isSet(record) && !window.drive().startRecording(options.value(record)))
        return 1;
    window.show();
    window.checkVersion();
    return app.exec();
}
