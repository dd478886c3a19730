// The floor the programs' start-up and boxes are measured against: one Qt
// Widgets window with one button, whose click shows QMessageBox::information.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(320, 240);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Button1"), &window);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, &window, [&window] {
        QMessageBox::information(&window, QStringLiteral("Form1"), QStringLiteral("Button1"));
    });
    window.show();
    return app.exec();
}
