// CPdComm: moving a deployment plan into the link's configuration container
// before a start.

#include "link/CPdComm.h"

#include "config/CConfig.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kNoCompassText =
    "No compass installed.\rCannot use ENU coordinates.\r\rCoordinate system set to XYZ.";

// snprintf cuts the text at 255 characters, so large numbers cannot overrun the buffer.
std::string FrequencyMismatchText(int instrumentKHz, int plannedKHz) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "The instrument head frequency is %d kHz\rbut the configuration is "
        "specified for\ra %d kHz instrument.\r\rPlease check your configuration parameters.",
        instrumentKHz, plannedKHz);
    return text;
}

} // namespace

int CPdComm::ApplyPlan(CConfig& plan, int plannedFrequencyKHz) {
    ClearLastMessage();
    // The frequency and compass checks run only when a configuration has been read. Otherwise the
    // plan goes in unchecked.
    if (m_configRead) {
        const int instrumentKHz = m_conf.GetHeadFrequencyKHz();
        if (plannedFrequencyKHz != instrumentKHz) {
            // The mismatch is shown whether m_showMessages is set or not, while the compass notice
            // below respects it.
            SetLastMessage(FrequencyMismatchText(instrumentKHz, plannedFrequencyKHz), 0);
            if (m_owner)
                m_owner->ShowMessage(m_lastMessage, rd::UiButtons::Ok, rd::UiIcon::Warning);
            return 0;
        }
        // Coordinate system 0 needs a compass. Without one the plan is changed to 1 in place, so
        // the caller sees the change.
        if (plan.coordinateSystem == 0 && !m_conf.HasCompass()) {
            if (m_showMessages && m_owner)
                m_owner->ShowMessage(kNoCompassText, rd::UiButtons::Ok, rd::UiIcon::Information);
            plan.coordinateSystem = 1;
        }
    }

    // The plan's records are built on a copy, so that a refused record leaves
    // the container as it was.
    CPdConf planned = m_conf;
    plan.ToConfiguration(planned);
    const bool verify = m_conf.GetVerifyChecksums();
    // Checksum checking is forced on while the records load, and the caller's setting comes back
    // afterwards. The discharge record is loaded only if the user record was taken.
    m_conf.SetVerifyChecksums(true);
    const bool taken = m_conf.LoadUserConfig(planned.FinaliseUserConfig()) &&
                       m_conf.LoadDischargeConfig(planned.FinaliseDischargeConfig());
    m_conf.SetVerifyChecksums(verify);
    if (!taken)
        return 0;

    // At most 4 beams go to the decoders. The velocity scale is 0.1 mm or 1 mm per count, given in
    // metres per second.
    const int beams = std::min<int>(4, m_conf.GetBeamCount());
    const int cells = m_conf.GetCellCount();
    const double velocityScaleMps = m_conf.GetVelocityScaleTenthMm() ? 0.0001 : 0.001;
    ConfigureDecoders(beams, cells, velocityScaleMps, m_conf.GetAnalogInput1(),
                      m_conf.GetAnalogInput2(), m_conf.GetSalinityPpt());
    return 1;
}
