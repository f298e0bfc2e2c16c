/*
 * Builds the "Scaling" dialog from a chart's current Scaling and reads it back. The constructor
 * bounds the span to [minSpan, max(one week, minSpan)] and the bin to [1, cells]. It shows min and
 * max as text, where an empty field means automatic. Values() returns the fields as a Scaling,
 * applying the span floor again. It parses min and max in the C locale, so text that is empty or
 * cannot be parsed gives no value. ApplyToAll() reports the check box, which the dialog itself
 * never applies.
 */
#include "app/ui/CScalingDlg.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// One week in seconds (7 × 86400 = 604800), the span box's upper bound unless the smallest span is
// larger.
constexpr int kMaxSpanSeconds = 7 * 86400;

// Eight significant digits, e.g. -0.5 gives "-0.5"; no value gives empty text, so the "automatic"
// placeholder shows.
QString NumberText(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 8) : QString();
}

// The C locale matches the validator's, so "1.5" parses whatever the user's locale. Empty or
// half-typed text such as "-" fails and yields no value, meaning automatic.
std::optional<double> NumberOf(const QLineEdit& edit) {
    bool ok = false;
    const double value = QLocale::c().toDouble(edit.text().trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}
} // namespace

CScalingDlg::CScalingDlg(const CSweepView::Scaling& scaling, bool usesBin, int cells,
                         int minSpanSeconds, QWidget* parent)
    : QDialog(parent), m_span(new QSpinBox(this)), m_min(new QLineEdit(this)),
      m_max(new QLineEdit(this)), m_bin(new QSpinBox(this)),
      m_applyToAll(new QCheckBox(tr("&Apply to all"), this)),
      m_minSpanSeconds(std::max(1, minSpanSeconds)) {
    setWindowTitle(tr("Scaling"));
    // The upper bound takes the larger of a week and the floor, so the range is never empty: a
    // floor of 700000 gives [700000, 700000].
    m_span->setRange(m_minSpanSeconds, std::max(kMaxSpanSeconds, m_minSpanSeconds));
    m_span->setValue(std::max(scaling.spanSeconds, m_minSpanSeconds));
    for (QLineEdit* edit : {m_min, m_max}) {
        auto* validator = new QDoubleValidator(edit);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
        edit->setPlaceholderText(tr("automatic"));
    }
    m_min->setText(NumberText(scaling.min));
    m_max->setText(NumberText(scaling.max));
    // With zero or negative cells the range collapses to [1, 1]. The clamp keeps, for example, bin
    // 3 of 9 cells, but turns bin 12 into 9.
    m_bin->setRange(1, std::max(1, cells));
    m_bin->setValue(std::clamp(scaling.bin, 1, std::max(1, cells)));
    // A disabled bin box is still read by Values().
    m_bin->setEnabled(usesBin);

    auto* form = new QFormLayout;
    form->addRow(tr("&Time span (s)"), m_span);
    form->addRow(tr("&Min:"), m_min);
    form->addRow(tr("Ma&x:"), m_max);
    form->addRow(tr("&Bin number:"), m_bin);
    form->addRow(QString(), m_applyToAll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CSweepView::Scaling CScalingDlg::Values() const {
    CSweepView::Scaling values;
    // Repeats the floor already kept by the spin box's range.
    values.spanSeconds = std::max(m_span->value(), m_minSpanSeconds);
    values.min = NumberOf(*m_min);
    values.max = NumberOf(*m_max);
    values.bin = m_bin->value();
    return values;
}

bool CScalingDlg::ApplyToAll() const {
    return m_applyToAll->isChecked();
}

// Gallery sample: 600 s span, fixed range -0.5 to 1.5, bin 3 of 9 cells, smallest span 4 s.
RD_GALLERY_ENTRY(CScalingDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    CSweepView::Scaling scaling;
    scaling.spanSeconds = 600;
    scaling.min = -0.5;
    scaling.max = 1.5;
    scaling.bin = 3;
    return new CScalingDlg(scaling, true, 9, 4);
});
