#pragma once

// A link opened on a fake instrument's pseudo-terminal, with a scripted host.

#include "link/CPdComm.h"
#include "link/FakeInstrument.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

namespace test {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetOwner(&host);
        ASSERT_TRUE(link.Open(fake.DevicePath())) << "errno " << link.LastError();
    }

    // The state the link believes the instrument is in, set like a QueryState would.
    void Believe(int state) {
        fake.SetState(state);
        link.SetState(state);
    }

    FakeInstrument fake;
    rd::ScriptedUiHost host;
    CPdComm link;
};

} // namespace test
