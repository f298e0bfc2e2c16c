/*
 * Gives the on-line charts one dark look and puts the save entries in their context menus.
 * ApplyChartLook sets the background and passes the default x and y axes and the legend to
 * ApplyAxisLook and ApplyLegendLook, which plots with several axis rects can also call for each
 * extra axis. AddSaveActions adds two menu entries that ask for a path through SaveWithDialog and
 * write the file with SaveChart, which picks PDF or PNG from the path's extension.
 */
#include "app/ui/ChartLook.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <qcustomplot.h>

#include <array>

namespace rd::ui {

// The low byte is red, the next byte green and the third blue; the top byte is ignored. Example:
// 0x0080FF00 gives red 0, green 255, blue 128.
QColor ColorFromRef(std::uint32_t colorref) {
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

QColor SeriesColor(int index) {
    static const std::array<QColor, 6> kColors = {QColor(Qt::white), QColor(Qt::yellow),
                                                  QColor(Qt::green), QColor(Qt::magenta),
                                                  QColor(Qt::cyan),  QColor(255, 128, 0)};
    // The index wraps around the six colours, so index 7 gives yellow again.
    return kColors[static_cast<std::size_t>(index) % kColors.size()];
}

namespace {
const QColor kBackground(16, 16, 16);
const QColor kAxis(200, 200, 200);
const QColor kGrid(70, 70, 70);
} // namespace

void ApplyAxisLook(QCPAxis& axis) {
    axis.setBasePen(QPen(kAxis));
    axis.setTickPen(QPen(kAxis));
    axis.setSubTickPen(QPen(kAxis));
    axis.setTickLabelColor(kAxis);
    axis.setLabelColor(kAxis);
    // A pen width of 0 is a cosmetic pen, one pixel wide at any zoom.
    axis.grid()->setPen(QPen(kGrid, 0, Qt::DotLine));
}

void ApplyLegendLook(QCPLegend& legend) {
    // An alpha of 220 out of 255 lets the plot show faintly through the legend.
    legend.setBrush(QColor(32, 32, 32, 220));
    legend.setBorderPen(QPen(kGrid));
    legend.setTextColor(kAxis);
}

QColor ChartTextColor() {
    return kAxis;
}

void ApplyChartLook(QCustomPlot& plot) {
    plot.setBackground(kBackground);
    for (QCPAxis* a : {plot.xAxis, plot.yAxis})
        ApplyAxisLook(*a);
    ApplyLegendLook(*plot.legend);
    // The plot is drawn without antialiasing while it is dragged, which keeps dragging fast.
    plot.setNoAntialiasingOnDrag(true);
}

bool SaveChart(QCustomPlot& plot, const QString& path) {
    // The test ignores case, so "run.PDF" is written as PDF; any other extension, or none, is
    // written as PNG.
    if (path.endsWith(".pdf", Qt::CaseInsensitive))
        return plot.savePdf(path);
    return plot.savePng(path);
}

namespace {
void SaveWithDialog(QCustomPlot& plot, const QString& title, const QString& filter,
                    const QString& extension) {
    QString path = QFileDialog::getSaveFileName(&plot, title, QString(), filter);
    if (path.isEmpty())
        return;
    // SaveChart chooses the format by extension, so the chosen entry's extension is added when it
    // is missing: "run" from the PDF entry becomes "run.pdf".
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    if (!SaveChart(plot, path))
        QMessageBox::warning(&plot, title, QObject::tr("Unable to write %1").arg(path));
}
} // namespace

void AddSaveActions(QMenu& menu, QCustomPlot& plot) {
    // The plot is the connection's context object, so Qt drops the connection when the plot is
    // destroyed and the lambda never uses a dangling reference.
    QObject::connect(menu.addAction(QObject::tr("Save as &PNG...")), &QAction::triggered, &plot,
                     [&plot] {
                         SaveWithDialog(plot, QObject::tr("Save chart as PNG"),
                                        QObject::tr("PNG images (*.png)"), ".png");
                     });
    QObject::connect(menu.addAction(QObject::tr("Save as P&DF...")), &QAction::triggered, &plot,
                     [&plot] {
                         SaveWithDialog(plot, QObject::tr("Save chart as PDF"),
                                        QObject::tr("PDF documents (*.pdf)"), ".pdf");
                     });
}

} // namespace rd::ui
