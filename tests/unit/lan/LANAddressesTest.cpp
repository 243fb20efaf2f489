/*
 * Checks the LAN address helpers in three ways. isPrivateIPv4 is run against a table of boundary
 * and malformed strings. choose is fed hand-built interface lists whose expected output fixes both
 * which addresses count and their ranking. current is run against the real machine, where only
 * rules that hold for any result can be asserted. Because choose takes InterfaceAddress values
 * instead of reading the system, the first two tests give the same result on every host.
 */
#include "transfer/LANAddress.h"

#include <gtest/gtest.h>

using namespace tessarin;
using LANAddresses::InterfaceAddress;

TEST(LANAddresses, PrivateRanges) {
    struct Case {
        const char* ip;
        bool isPrivate;
    };
    // Each private block is probed just inside and just outside its edges, such as 172.15 and
    // 172.32 around 172.16 to 172.31. Link-local 169.254 and loopback 127 count as private. Three
    // or five parts, letters, an octet too large for any integer, IPv6, a host name and the empty
    // string are all rejected.
    const Case cases[] = {
        {"10.0.0.1", true},     {"10.255.255.255", true},
        {"127.0.0.1", true},    {"172.15.0.1", false},
        {"172.16.0.1", true},   {"172.31.255.255", true},
        {"172.32.0.1", false},  {"192.168.1.5", true},
        {"192.169.1.5", false}, {"169.254.10.1", true},
        {"169.253.1.1", false}, {"8.8.8.8", false},
        {"192.0.2.10", false},  {"100.64.0.1", false},
        {"11.0.0.1", false},    {"10.0.0", false},
        {"10.0.0.1.5", false},  {"", false},
        {"fe80::1", false},     {"localhost", false},
        {"10.a.0.1", false},    {"192.168.99999999999999999999.1", false},
    };
    for (const Case& c : cases) {
        // Streaming c.ip after the check names the failing address in the test output.
        EXPECT_EQ(LANAddresses::isPrivateIPv4(QString::fromLatin1(c.ip)), c.isPrivate) << c.ip;
    }
}

TEST(LANAddresses, RanksInterfacesAndKeepsSystemOrderWithinARank) {
    // The first cases expect every plain entry to be kept, so an InterfaceAddress built from only
    // a name and an IP must default to up, non-loopback and IPv4.
    auto entry = [](const char* name, const char* ip) {
        return InterfaceAddress{QString::fromLatin1(name), QString::fromLatin1(ip)};
    };
    struct Case {
        QList<InterfaceAddress> system;
        QList<LANAddress> expected;
    };
    auto lan = [](const char* name, const char* ip) {
        return LANAddress{QString::fromLatin1(name), QString::fromLatin1(ip)};
    };
    // Each of these entries flips one flag, so the fifth case shows that the flag alone excludes
    // it: down and loopback carry addresses that would otherwise pass isPrivateIPv4.
    InterfaceAddress down = entry("en5", "192.168.7.7");
    down.isUp = false;
    InterfaceAddress loopback = entry("lo", "127.0.0.1");
    loopback.isLoopback = true;
    InterfaceAddress v6 = entry("en0", "fd00::5");
    v6.isIPv4 = false;

    // Card-like names (en0, en1, wlp2s0, eth0, enp3s0) come before tunnels and bridges (utun3,
    // bridge100, docker0, virbr0, br0), and the unlisted x0 comes last. Within a rank the input
    // order is kept. For example, docker0, wlp2s0, virbr0, eth0 becomes wlp2s0, eth0, docker0,
    // virbr0.
    const Case cases[] = {
        // Wi-Fi and a VPN on a Mac.
        {{entry("utun3", "10.8.0.2"), entry("en0", "192.168.1.5")},
         {lan("en0", "192.168.1.5"), lan("utun3", "10.8.0.2")}},
        {{entry("bridge100", "192.168.64.1"), entry("en1", "10.0.0.4")},
         {lan("en1", "10.0.0.4"), lan("bridge100", "192.168.64.1")}},
        // Linux: Docker's bridge listed before the Wi-Fi card still comes after it.
        {{entry("docker0", "172.17.0.1"), entry("wlp2s0", "192.168.0.23"),
          entry("virbr0", "192.168.122.1"), entry("eth0", "10.1.2.3")},
         {lan("wlp2s0", "192.168.0.23"), lan("eth0", "10.1.2.3"), lan("docker0", "172.17.0.1"),
          lan("virbr0", "192.168.122.1")}},
        // Several addresses of one interface each count, in the system's order.
        {{entry("enp3s0", "192.168.1.20"), entry("enp3s0", "10.0.0.20"), entry("x0", "10.9.9.9"),
          entry("br0", "192.168.1.2")},
         {lan("enp3s0", "192.168.1.20"), lan("enp3s0", "10.0.0.20"), lan("br0", "192.168.1.2"),
          lan("x0", "10.9.9.9")}},
        // Down, loopback, IPv6 and public addresses never count.
        {{down, loopback, v6, entry("eth0", "203.0.113.5"), entry("eth1", "192.0.2.44")}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The whole list is compared, so order and count both matter and LANAddress must support
        // equality.
        EXPECT_EQ(LANAddresses::choose(c.system), c.expected);
    }
}

TEST(LANAddresses, CurrentOnlyListsPrivateAddressesOfThisMachine) {
    // This machine's interfaces vary; whatever is listed must pass the same rules.
    for (const LANAddress& a : LANAddresses::current()) {
        EXPECT_TRUE(LANAddresses::isPrivateIPv4(a.ip)) << a.ip.toStdString();
        EXPECT_NE(a.interface, QStringLiteral("lo"));
    }
}
