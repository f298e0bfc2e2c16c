// What the simulated instrument does for a deployment: it waits for the
// deployment's start time before its first measurement, and takes the
// configuration a test or demo gives it.

#include "CSimInstrument.h"

#include "platform/CalendarTime.h"

void CSimInstrument::SetConfig(const CPdConf& config) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_config = config;
}

void CSimInstrument::ScheduleDeploymentStart(Clock::time_point now) {
    const rd::CalendarTime start = m_config.GetDeploymentStartTime();
    if (!rd::IsValidCalendarTime(start))
        return;
    const double aheadSeconds = (rd::ToDayCount(start) - InstrumentDayCountLocked()) * 86400.0;
    if (aheadSeconds <= 0.0)
        return; // already due: the first record follows one interval from now
    m_nextMeasurement = now + ScaledSeconds(aheadSeconds);
    m_nextDiagnostics = m_nextMeasurement;
}
