/*
 * Checks how a port number becomes a device name, which results make a port usable, and how the
 * port table in settings_state fills. The table is global state, so tests that add ports clear it
 * first. setup_ports_add returns the new entry's position, which also becomes configured_index
 * when the number equals settings.com_port.
 */
#include "settings/settings.h"
#include "settings/setup_ports.h"
#include "windows/rules/com_port_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SetupPorts, DeviceNamesAboveNineUseTheDeviceNamespace) {
    const struct {
        int n;
        const char* name;
    } cases[] = {{1, "COM1"}, {9, "COM9"}, {10, "\\\\.\\COM10"}, {32, "\\\\.\\COM32"}};
    for (const auto& c : cases) {
        char name[16];
        setup_port_device_name(c.n, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(SetupPorts, BusyPortsAreOfferedMissingOnesNot) {
    EXPECT_TRUE(setup_port_usable(true, 0));
    // A false first argument with code 0 is still refused, so a zero code alone does not make a
    // port usable.
    for (const std::uint32_t busy : {5u, 31u, 32u, 121u}) EXPECT_TRUE(setup_port_usable(false, busy)) << busy;
    // file not found, path not found, invalid name, not ready
    for (const std::uint32_t missing : {2u, 3u, 123u, 21u, 0u}) EXPECT_FALSE(setup_port_usable(false, missing));
}

TEST(SetupPorts, TheTableNotesTheConfiguredPortsPosition) {
    settings.com_port = 12;
    setup_ports_clear();
    EXPECT_EQ(setup_ports_add(2), 0);
    // Port 2 is not the configured 12, so the index stays at -1, meaning none yet.
    EXPECT_EQ(settings_state.setup_ports.configured_index, -1);
    EXPECT_EQ(setup_ports_add(12), 1);
    EXPECT_EQ(setup_ports_add(30), 2);
    EXPECT_EQ(settings_state.setup_ports.count, 3);
    EXPECT_EQ(settings_state.setup_ports.numbers[1], 12);
    EXPECT_EQ(settings_state.setup_ports.configured_index, 1);

    // Rebuilt at every opening.
    setup_ports_clear();
    EXPECT_EQ(settings_state.setup_ports.count, 0);
    EXPECT_EQ(settings_state.setup_ports.configured_index, -1);

    char entry[16];
    setup_port_entry(12, entry, sizeof entry);
    EXPECT_STREQ(entry, "com12");
}

TEST(SetupPorts, TheTableHoldsThirtyTwoPortsAtMost) {
    setup_ports_clear();
    // Port n lands at position n - 1; once the table is full, an add returns -1 and leaves the
    // count alone.
    for (int n = 1; n <= setup_port_max; ++n) EXPECT_EQ(setup_ports_add(n), n - 1);
    EXPECT_EQ(setup_ports_add(33), -1);
    EXPECT_EQ(settings_state.setup_ports.count, setup_port_max);
}

}  // namespace
