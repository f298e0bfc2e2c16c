// Every window, dialog, page and view of the gallery opens offscreen, lays
// out to a usable size and can be drawn.

#include "app/ui/Gallery.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QWidget>

class GalleryTest : public QObject {
    Q_OBJECT
private slots:
    void everyEntryDraws() {
        rd::ui::GalleryContext context;
        for (const auto& entry : rd::ui::GalleryEntries()) {
            QWidget* widget = entry.factory(context);
            QVERIFY2(widget != nullptr, entry.name.c_str());
            widget->adjustSize();
            widget->show();
            QApplication::processEvents();
            QVERIFY2(widget->width() >= 100 && widget->height() >= 50, entry.name.c_str());
            QVERIFY2(!widget->grab().isNull(), entry.name.c_str());
            delete widget;
        }
    }
};

QTEST_MAIN(GalleryTest)
#include "GalleryTest.moc"
