#pragma once

// "Data Conversion" from the menu: the conversion dialog, modal.

class CDeployDoc;
class QWidget;

void OpenDataConversion(QWidget* parent, CDeployDoc& doc);
