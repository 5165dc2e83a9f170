#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kelvanite");
    QCoreApplication::setApplicationName("Halvora");

    QMainWindow window;
    window.setWindowTitle("Halvora");
    auto* label = new QLabel("Halvora", &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.showMaximized();
    return app.exec();
}
