#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevalon"));
    QApplication::setOrganizationDomain(QStringLiteral("osmundsoft.com"));
    QLabel window(QStringLiteral("Trevalon"));
    window.resize(640, 420);
    window.show();
    return app.exec();
}
