#pragma once

// "Hardware" and "Hardware - Level": the timing counts the instrument runs
// with, beside their lengths in cm, and the beam, ping and cell numbers.
// Applying writes the counts into the plan and recomputes it.

#include "config/ui/CPlanPage.h"

#include <array>

class QLabel;
class QRadioButton;

namespace rd::ui {
class IntegerField;
}

class CTarnXilinxPpg : public CPlanPage {
    Q_OBJECT
public:
    CTarnXilinxPpg(CPlanModel& model, CUiHost& host, QWidget* parent = nullptr);
    void Load() override;
    bool Leave() override;

private:
    void Apply();

    std::array<rd::ui::IntegerField*, 5> m_counts{};
    std::array<QLabel*, 5> m_lengths{};
    QRadioButton* m_single = nullptr;
    QRadioButton* m_continuous = nullptr;
    rd::ui::IntegerField* m_beams = nullptr;
    rd::ui::IntegerField* m_pings = nullptr;
    rd::ui::IntegerField* m_cells = nullptr;
    rd::ui::IntegerField* m_diagnosticsBeams = nullptr;
    rd::ui::IntegerField* m_diagnosticsPings = nullptr;
    rd::ui::IntegerField* m_duration = nullptr;
};

class CTarnStageHWPpg : public CPlanPage {
    Q_OBJECT
public:
    CTarnStageHWPpg(CPlanModel& model, CUiHost& host, QWidget* parent = nullptr);
    void Load() override;
    bool Leave() override;

private:
    void Apply();

    std::array<rd::ui::IntegerField*, 4> m_counts{};
    std::array<QLabel*, 4> m_lengths{};
    rd::ui::IntegerField* m_pings = nullptr;
    rd::ui::IntegerField* m_cells = nullptr;
    rd::ui::IntegerField* m_duration = nullptr;
};
