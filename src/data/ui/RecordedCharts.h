#pragma once

// The charts of the recorded-data window: time charts over a whole file and
// the profile of one measurement, in the on-line display's look. Only
// drawing; the values come from RecordedSeries.

#include "data/RecordedSeries.h"

#include <QString>

#include <span>
#include <vector>

class QCPItemStraightLine;
class QCPRange;
class QCPTextElement;
class QCustomPlot;
class QWidget;

namespace rd::ui {

// A time chart: title row, date-time axis of the instrument's clock, the
// value axis labelled, wheel zoom and drag pan along time only.
QCustomPlot* NewTimeChart(const QString& valueLabel, QWidget* parent);
QCPTextElement* ChartTitle(QCustomPlot& plot);
// The dashed line at the profile's time.
QCPItemStraightLine* TimeCursor(QCustomPlot& plot);

// One series of a time chart; NaN values are left out.
void AddTimeSeries(QCustomPlot& plot, const QString& name, int colorIndex,
                   const RecordedSeries& series, std::span<const float> values);
void AddTimeSeries(QCustomPlot& plot, const QString& name, int colorIndex,
                   const RecordedSeries& series, std::span<const std::uint16_t> values);
// "No values in this file" across an empty chart.
void MarkEmpty(QCustomPlot& plot);

// The value axis fitted to the data inside the time range.
void FitValues(QCustomPlot& plot, const QCPRange& timeRange);

// The profile chart: velocity per component and amplitude per beam against
// the distance of each cell, side by side under one title.
QCustomPlot* NewProfileChart(QWidget* parent);
void DrawProfileChart(QCustomPlot& plot, const RecordedProfile& profile,
                      const std::vector<QString>& componentNames, const QString& title);

} // namespace rd::ui
