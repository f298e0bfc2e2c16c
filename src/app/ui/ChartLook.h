#pragma once

// The common look of the on-line charts (dark plot area, light axes) and
// the context menu entries every chart offers: save as PNG or PDF.

#include <QColor>

#include <cstdint>

class QCPAxis;
class QCPLegend;
class QCustomPlot;
class QMenu;
class QString;

namespace rd::ui {

// A colour given as 0x00BBGGRR.
QColor ColorFromRef(std::uint32_t colorref);
// The i-th series colour (white, yellow, green, magenta, cyan, ...).
QColor SeriesColor(int index);

void ApplyChartLook(QCustomPlot& plot);
// The same look for the parts of a plot with more than one axis rect.
void ApplyAxisLook(QCPAxis& axis);
void ApplyLegendLook(QCPLegend& legend);
QColor ChartTextColor();
// Adds "Save as PNG..." and "Save as PDF..." for the plot to the menu.
void AddSaveActions(QMenu& menu, QCustomPlot& plot);
// Saves by the extension (".pdf" as PDF, else PNG); false on failure.
bool SaveChart(QCustomPlot& plot, const QString& path);

} // namespace rd::ui
